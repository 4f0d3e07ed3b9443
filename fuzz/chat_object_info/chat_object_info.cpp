// What other users and the server put into contact and chat informations:
// contact records of key/value entries, their phone-number groups, profile
// JSON texts and chat app metas.
//
// Input: the first byte picks the reader, the rest is its input.
//   0  contact entries: contacts read one after another, each put on a card;
//   1  a phone-number group, then a social-id group from what is left;
//   2  a profile JSON text, applied to a contact and written back;
//   3  a chat app meta, read, given a description and merged.
// Checks that every reader moves forward, that a profile written back reads
// the same, and that a merged description reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/RefObj.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/ChatProfile.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/PhoneNumberInfo.h"
#include "ucc/ui/UserProfile.h"

namespace fuzz_chat_object_info {

using UCP::PKT::KVPacket;

using Fuzz::fail;

void samePhoneFields(const UCC::UI::PhoneNumberInfo& a, const UCC::UI::PhoneNumberInfo& b) {
  if (a.country != b.country || a.e164 != b.e164 || a.global != b.global || a.local != b.local || a.name != b.name)
    fail("a phone number changed through its profile text");
}

// The profile text of the contact reads back as the same fields.
void checkProfileRoundTrip(const UCC::UI::ContactInfo& contact) {
  const std::string text = UCC::UI::profileToJSON(contact);
  RefObj::Ptr keep = RefObj::Ptr::adopt(new UCC::UI::ContactInfo);
  auto& back = *keep.as<UCC::UI::ContactInfo>();
  back.applyProfile(text);
  if (back.bio != contact.bio || back.avatar != contact.avatar)
    fail("bio or avatar changed through the profile text");
  if ((back.flags & UCC::UI::ContactInfo::kVerified) != (contact.flags & UCC::UI::ContactInfo::kVerified))
    fail("the verified mark changed through the profile text");
  if (back.phoneNumbers.size() != contact.phoneNumbers.size())
    fail("phone numbers lost through the profile text");
  for (size_t i = 0; i < back.phoneNumbers.size(); ++i)
    samePhoneFields(back.phoneNumbers[i], contact.phoneNumbers[i]);
}

void readContacts(const uint8_t* data, size_t size) {
  KVPacket::Cursor c{data, static_cast<uint32_t>(size)};
  RefObj::Ptr card = RefObj::Ptr::adopt(new UCC::UI::AContact(1));
  try {
    while (KVPacket::hasEntry(c)) {
      const uint32_t before = c.remain;
      RefObj::Ptr keep = RefObj::Ptr::adopt(new UCC::UI::ContactInfo);
      auto& contact = *keep.as<UCC::UI::ContactInfo>();
      contact.readFrom(c, true);
      if (c.remain >= before)
        KVPacket::skipEntry(c);  // an end marker alone: the next record
      card.as<UCC::UI::AContact>()->setRosterInfo(contact);
      card.as<UCC::UI::AContact>()->setBookInfo(contact);
      checkProfileRoundTrip(contact);
    }
  } catch (const std::exception&) {
    // A malformed entry ends the record with the reader's error.
  }
}

void readGroups(const uint8_t* data, size_t size) {
  KVPacket::Cursor c{data, static_cast<uint32_t>(size)};
  try {
    UCC::UI::PhoneNumberInfo number;
    number.readEntries(c, true);
    (void)number.displayText();
    UCC::UI::SocialIdInfo id;
    id.readEntries(c, false);
  } catch (const std::exception&) {
  }
}

void readProfile(const std::string& text) {
  UCC::UI::UserProfile profile(text);
  RefObj::Ptr keep = RefObj::Ptr::adopt(new UCC::UI::ContactInfo);
  auto& contact = *keep.as<UCC::UI::ContactInfo>();
  contact.applyProfile(text);
  if (contact.phoneNumbers.size() != profile.phoneNumbers.size() || contact.bio != profile.bio)
    fail("a contact and a profile read one text differently");
  contact.firstName = profile.wall;
  contact.lastName = profile.virtualPhone;
  RefObj::Ptr card = RefObj::Ptr::adopt(new UCC::UI::AContact(1));
  card.as<UCC::UI::AContact>()->setBookInfo(contact);
  checkProfileRoundTrip(contact);
}

void mergeAppMeta(const std::string& text) {
  UCC::UI::ChatProfile profile;
  profile.setTitle("t", text);
  const std::string before = profile.appMeta;
  profile.description = "merged \"description\"";
  profile.buildAppMeta();
  if (profile.appMeta == before)
    return;  // not JSON: kept as it came
  UCC::UI::ChatProfile back;
  back.setTitle("t", profile.appMeta);
  if (back.description != profile.description)
    fail("a merged description does not read back");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 4) {
    case 0: readContacts(rest, length); break;
    case 1: readGroups(rest, length); break;
    case 2: readProfile(std::string(reinterpret_cast<const char*>(rest), length)); break;
    default: mergeAppMeta(std::string(reinterpret_cast<const char*>(rest), length)); break;
  }
  return 0;
}

}  // namespace fuzz_chat_object_info
