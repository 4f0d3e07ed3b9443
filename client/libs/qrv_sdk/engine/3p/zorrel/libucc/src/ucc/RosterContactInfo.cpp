/*
 * Copies one contact's entries from a server packet into a RosterContactInfo, moving the caller's
 * cursor as it goes.
 */
#include "ucc/RosterContactInfo.h"

#include "common/Logger.h"

namespace UCC {

void readContactInfo(RosterContactInfo& contact, UCP::PKT::KVPacket::Cursor& c) {
  using UCP::PKT::KVPacket;
  // A field whose key is absent keeps its old value, and a repeated key leaves the last one read.
  for (; KVPacket::hasEntry(c) && c.key() != 0; KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 4: contact.uid = KVPacket::getU64(c); break;
      case 5: contact.number = KVPacket::getU32(c); break;
      case 3: contact.displayName = KVPacket::readString(c); break;
      case 8: contact.firstName = KVPacket::readString(c); break;
      case 9: contact.lastName = KVPacket::readString(c); break;
      case 10: contact.email = KVPacket::readString(c); break;
      case 67: contact.profile = KVPacket::readString(c); break;
      case 117: contact.value117 = KVPacket::getU64(c); break;
      default: LOG_PNC("UCC:: skip entry 0x%08x in contact info", c.key()); break;
    }
  }
}

}  // namespace UCC
