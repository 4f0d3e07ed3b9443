// Small plain records of the chat protocol and their readers.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/MessageTS.h"

namespace UCP::PKT {
class LookupRequest;
class PersonalNotification;
}  // namespace UCP::PKT

namespace UCC {

// A read mark: the two stamps as the MessageReadStatus packet carries them.
struct MRSInfo {
  MessageTS first;
  MessageTS second;
};

// One personal invitation (a PersonalNotification of type 1).
struct PersonalInviteInfo {
  uint64_t firstId = 0;
  uint64_t secondId = 0;
  std::string inviteText;  // key 40; the text that identifies the invitation
  std::string secondText;  // key 48
  uint32_t value47 = 0;
  uint32_t value49 = 0;
};

// The answer to a phone-number lookup.
struct PhoneNumberLookupResponse {
  std::string number;  // key 71, the number asked for
  std::string text72;
  std::string text73;
  std::string text74;
  uint64_t uid = 0;  // key 65; 0 when none was found
};

// The ids from the body and the invite entries; other keys are logged and
// skipped.
void readPersonalInvite(PersonalInviteInfo& invite, const UCP::PKT::PersonalNotification& packet);
// The lookup answer's entries; other keys are logged and skipped.
void readLookupResponse(PhoneNumberLookupResponse& response, const UCP::PKT::LookupRequest& packet);

}  // namespace UCC
