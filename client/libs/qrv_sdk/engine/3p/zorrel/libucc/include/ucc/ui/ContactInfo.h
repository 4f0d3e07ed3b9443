// One contact or roster group as the contact and group packets carry it,
// completed from the user's profile text. Reference counted; a master is
// touched by one thread at a time (the network worker, or the chat client's
// loop for the copies cards hold) and passes between them by counted
// reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/ui/PhoneNumberInfo.h"
#include "ucp/pkt/KVPacket.h"
#include "ucp/pkt/Wire.h"

namespace UCC::UI {

class AUser;
class AUserInfo;

class ContactInfo : public RefObj {
 public:
  // Flag bit value set or cleared from the profile's "verified".
  static constexpr uint32_t kVerified = 0x2;

  ContactInfo() = default;
  ~ContactInfo() override = default;

  // Reads the entries of one contact group at the cursor (stepping into the
  // group when the cursor is on its opening entry) up to its end marker,
  // which is stepped over only with consumeEnd. Entries act in packet order.
  // Unknown keys are logged and skipped, groups whole; an entry whose type
  // does not fit its key throws the reader's exception, with the fields read
  // before it kept.
  void readFrom(UCP::PKT::KVPacket::Cursor& c, bool consumeEnd);
  // Copies every field of other, contactId only withId.
  void copyFrom(const ContactInfo& other, bool withId);
  // The names and numbers of a user information, then its profile text.
  void assignFromUserInfo(const AUserInfo& info);
  // assignFromUserInfo with the information the user object holds.
  void assignFromUser(const AUser& user);
  // Avatar, biography, phone numbers, social ids and the verified bit from
  // a profile JSON text; a text that does not parse gives an empty profile.
  void applyProfile(const std::string& text);
  // Everything back to zero or empty but chatId and value117.
  void clear();

  uint64_t contactId = 0;  // 0x1A
  uint64_t userId = 0;     // 0x41
  std::string firstName;   // 0x08
  std::string lastName;    // 0x09
  std::string avatar;      // 0x5A or the profile's
  std::string bio;         // 0x59 or the profile's
  uint64_t value95 = 0;    // 0x5F
  std::vector<PhoneNumberInfo> phoneNumbers;  // 0x47 groups or the profile's
  std::vector<SocialIdInfo> socialIds;        // 0x6B groups or the profile's
  uint64_t value117 = 0;   // 0x75
  uint64_t value76 = 0;    // 0x4C
  uint32_t flags = 0;      // 0x38
  uint32_t value110 = 0;   // 0x6E
  UCP::WireChatId chatId;  // 0x16: the contact's chat, a group's own chat
  uint32_t value116 = 0;   // 0x74
  uint32_t value130 = 0;   // from the user information only
};

}  // namespace UCC::UI
