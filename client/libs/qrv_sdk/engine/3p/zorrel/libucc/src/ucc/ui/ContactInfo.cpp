/*
 * Fills a contact record from three sources: a packet, another contact, or a user's info. The
 * packet and the user's info both go through applyProfile, which unpacks the profile text into
 * avatar, bio, phone numbers, social ids and the verified flag.
 */
#include "ucc/ui/ContactInfo.h"

#include "common/Logger.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/UserProfile.h"

namespace UCC::UI {

using UCP::PKT::KVPacket;

// Reads entries until the packet ends or a zero key closes the group; an opening group start is
// optional. Phone numbers and social ids are appended to those already present, and fields without
// an entry keep their values.
void ContactInfo::readFrom(KVPacket::Cursor& c, bool consumeEnd) {
  if (KVPacket::hasEntry(c) && KVPacket::isGroupStart(c))
    KVPacket::skipEntry(c);
  while (KVPacket::hasEntry(c)) {
    const uint32_t key = c.key();
    if (key == 0)
      break;
    // Phone numbers and social ids come only as groups: any other entry
    // under their keys read as one would take the rest of the contact as
    // their fields.
    const bool group = KVPacket::isGroupStart(c);
    const uint32_t number = c.number();
    if (group && number == 0x47) {
      // readEntries is told to consume the group's end itself, so the common skip at the bottom of
      // the loop must be passed over.
      phoneNumbers.emplace_back().readEntries(c, true);
      continue;
    }
    if (group && number == 0x6B) {
      socialIds.emplace_back().readEntries(c, true);
      continue;
    }
    switch (number) {
      case 0x08: firstName = KVPacket::readString(c); break;
      case 0x09: lastName = KVPacket::readString(c); break;
      case 0x16: chatId = KVPacket::getChatId(c); break;
      case 0x1A: contactId = KVPacket::getU64(c); break;
      case 0x38: flags = KVPacket::getU32(c); break;
      case 0x41: userId = KVPacket::getU64(c); break;
      // Order in the packet counts: an avatar, bio or flags entry after the profile overrides what
      // the profile set, one before it is overwritten.
      case 0x43: applyProfile(KVPacket::readString(c)); break;
      case 0x4C: value76 = KVPacket::getU64(c); break;
      case 0x59: bio = KVPacket::readString(c); break;
      case 0x5A: avatar = KVPacket::readString(c); break;
      case 0x5F: value95 = KVPacket::getU64(c); break;
      case 0x6E: value110 = KVPacket::getU32(c); break;
      case 0x74: value116 = KVPacket::getU32(c); break;
      case 0x75: value117 = KVPacket::getU64(c); break;
      default:
        LOG_PNC("UCC::UI skip entry 0x%08X in contact info", key);
        KVPacket::skipItem(c);
        // The item is already skipped; falling through to skipEntry would lose the entry after it.
        continue;
    }
    KVPacket::skipEntry(c);
  }
  if (consumeEnd && KVPacket::hasEntry(c))
    KVPacket::skipEntry(c);
}

void ContactInfo::copyFrom(const ContactInfo& other, bool withId) {
  if (this == &other)
    return;
  // Without withId the target keeps its own contact id and takes over the rest.
  if (withId)
    contactId = other.contactId;
  userId = other.userId;
  firstName = other.firstName;
  lastName = other.lastName;
  avatar = other.avatar;
  bio = other.bio;
  value95 = other.value95;
  phoneNumbers = other.phoneNumbers;
  socialIds = other.socialIds;
  value117 = other.value117;
  value76 = other.value76;
  flags = other.flags;
  value110 = other.value110;
  chatId = other.chatId;
  value116 = other.value116;
  value130 = other.value130;
}

// Leaves contactId, chatId, value95, value110, value116 and the flags other than kVerified as they
// were.
void ContactInfo::assignFromUserInfo(const AUserInfo& info) {
  userId = info.userId;
  firstName = info.firstName;
  lastName = info.lastName;
  value117 = info.value117;
  value130 = info.value130;
  value76 = info.value76;
  applyProfile(info.profile);
}

void ContactInfo::assignFromUser(const AUser& user) { assignFromUserInfo(user.info()); }

void ContactInfo::applyProfile(const std::string& text) {
  // The profile replaces these fields whole, so whatever it lacks ends up empty here.
  UserProfile profile(text);
  avatar = std::move(profile.avatar);
  bio = std::move(profile.bio);
  phoneNumbers = std::move(profile.phoneNumbers);
  socialIds = std::move(profile.socialIds);
  if (profile.verified)
    flags |= kVerified;
  else
    flags &= ~kVerified;
}

void ContactInfo::clear() {
  contactId = 0;
  userId = 0;
  value95 = 0;
  value76 = 0;
  flags = 0;
  value110 = 0;
  value116 = 0;
  value130 = 0;
  firstName.clear();
  lastName.clear();
  avatar.clear();
  bio.clear();
  phoneNumbers.clear();
  socialIds.clear();
}

}  // namespace UCC::UI
