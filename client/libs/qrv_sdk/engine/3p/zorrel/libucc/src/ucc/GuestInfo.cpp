#include "ucc/GuestInfo.h"

#include "common/Logger.h"
#include "ucp/pkt/ChatPackets.h"

namespace UCC {

using UCP::PKT::KVPacket;

namespace {

// The two texts and two values that both guest readers take; false for a
// key that is not one of them.
bool takeGuestEntry(GuestInfo& guest, const KVPacket::Cursor& c) {
  switch (c.number()) {
    case 26:
    case 31:
    case 33: guest.firstText = KVPacket::readString(c); return true;
    case 3:
    case 32:
    case 34: guest.secondText = KVPacket::readString(c); return true;
    case 65: guest.value65 = KVPacket::getU64(c); return true;
    case 66: guest.value66 = KVPacket::getU64(c); return true;
    default: return false;
  }
}

}  // namespace

void readGuestInfo(KVPacket::Cursor& c, GuestInfo& guest) {
  while (KVPacket::hasEntry(c)) {
    if (c.isMarker()) {
      KVPacket::skipEntry(c);
      return;
    }
    if (c.number() == 4)
      guest.guestId = KVPacket::getU64(c);
    else if (c.number() != 5 && c.number() != 11 && !takeGuestEntry(guest, c))
      LOG_PNC("UCC:: Skip KV attribute %08X in guest info", c.key());
    KVPacket::skipEntry(c);
  }
}

void readGuestList(KVPacket::Cursor& c, std::vector<GuestInfo>& guests) {
  if (!KVPacket::hasEntry(c)) return;
  if (KVPacket::isGroupStart(c)) {
    KVPacket::skipItem(c);
    return;
  }
  const uint32_t count = KVPacket::getU32(c);
  KVPacket::skipEntry(c);
  // The count is the peer's: records are read while entries remain, and
  // nothing is reserved for it up front.
  for (uint32_t i = 0; i < count && KVPacket::hasEntry(c); ++i) {
    GuestInfo guest;
    readGuestInfo(c, guest);
    guests.push_back(std::move(guest));
  }
}

}  // namespace UCC

namespace UCP {

void readGuestInfoEntries(UCC::GuestInfo& guest, const PKT::GuestJoined& packet) {
  guest.guestId = packet.guestId();
  for (PKT::KVPacket::Cursor c = packet.cursor(); PKT::KVPacket::hasEntry(c); PKT::KVPacket::skipEntry(c))
    if (!UCC::takeGuestEntry(guest, c)) LOG_PNC("Ignore KV Entry 0x%08X in guest info", c.key());
}

}  // namespace UCP
