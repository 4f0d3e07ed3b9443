// A user's public profile: the parsed form of the JSON text a user
// information keeps, and the writer of its editable part. Plain values; any
// thread.
#pragma once

#include <string>
#include <vector>

#include "ucc/ui/PhoneNumberInfo.h"

namespace UCC::UI {

class AUserInfo;
class ContactInfo;

class UserProfile {
 public:
  UserProfile() = default;
  explicit UserProfile(const std::string& json) { parse(json); }
  // The names of the information, then its profile text.
  explicit UserProfile(const AUserInfo& user);

  // Adds what the text holds: the texts, the verified mark and the phone
  // numbers and social ids appended to those held. A text that is not JSON
  // is logged; whatever was read before the fault stays.
  void parse(const std::string& json);

  std::string firstName;
  std::string lastName;
  std::string wall;
  std::string virtualPhone;
  std::string bio;
  std::string avatar;
  std::vector<PhoneNumberInfo> phoneNumbers;
  std::vector<SocialIdInfo> socialIds;
  bool verified = false;
};

// The profile text of a contact: "bio", "avatar", "verified" (flag bit
// value 2) and "phone_numbers", in that order; nothing else.
std::string profileToJSON(const ContactInfo& contact);

}  // namespace UCC::UI
