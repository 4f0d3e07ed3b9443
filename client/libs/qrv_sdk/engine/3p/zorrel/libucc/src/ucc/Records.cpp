/*
 * Copies the entries of two packet kinds into plain records, walking each packet once and choosing
 * the field by the entry's key number.
 */
#include "ucc/Records.h"

#include "common/Logger.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

using UCP::PKT::KVPacket;

// The two ids come from the packet's body, the rest from its entries, in whatever order they
// arrive. A field whose key is missing keeps its earlier value, so the caller should pass a fresh
// record.
void readPersonalInvite(PersonalInviteInfo& invite, const UCP::PKT::PersonalNotification& packet) {
  invite.firstId = packet.firstId();
  invite.secondId = packet.secondId();
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 40: invite.inviteText = KVPacket::readString(c); break;
      case 48: invite.secondText = KVPacket::readString(c); break;
      case 47: invite.value47 = KVPacket::getU32(c); break;
      case 49: invite.value49 = KVPacket::getU32(c); break;
      default: LOG_PNC("UCC skip KV entry 0x%08X in PersonalNotification (invite)", c.key()); break;
    }
  }
}

void readLookupResponse(PhoneNumberLookupResponse& response, const UCP::PKT::LookupRequest& packet) {
  // A repeated key overwrites the earlier value. Without key 65 the uid stays 0 in a fresh record.
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 65: response.uid = KVPacket::getU64(c); break;
      case 71: response.number = KVPacket::readString(c); break;
      case 72: response.text72 = KVPacket::readString(c); break;
      case 73: response.text73 = KVPacket::readString(c); break;
      case 74: response.text74 = KVPacket::readString(c); break;
      default: LOG_PNC("UCC:: unknown entry 0x%08X in LookupRequest", c.key()); break;
    }
  }
}

}  // namespace UCC
