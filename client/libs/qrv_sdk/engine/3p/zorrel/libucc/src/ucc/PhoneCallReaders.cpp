/*
 * Fills call records from the entries of a packet, with one reader for each record type. Each
 * reader walks the entries once and stores a known key in the field named after it. Nothing is
 * reset beforehand, so a field whose key is absent keeps its earlier value, and a key that comes
 * twice leaves the last one.
 */
#include "ucc/PhoneCallReaders.h"

#include "common/Logger.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP {

using PKT::KVPacket;

// Keys 48, 132, 133 and 139 are 64-bit numbers, the others strings. The cases only read; the loop
// header alone moves the cursor, so known and unknown keys both advance by one entry.
void readPhoneCallInfo(UCC::UI::PhoneCallRecord& info, const KVPacket& packet) {
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 48: info.key48 = KVPacket::getU64(c); break;
      case 120: info.key120 = KVPacket::readString(c); break;
      case 131: info.key131 = KVPacket::readString(c); break;
      case 132: info.key132 = KVPacket::getU64(c); break;
      case 133: info.key133 = KVPacket::getU64(c); break;
      case 134: info.key134 = KVPacket::readString(c); break;
      case 135: info.key135 = KVPacket::readString(c); break;
      case 136: info.key136 = KVPacket::readString(c); break;
      case 137: info.key137 = KVPacket::readString(c); break;
      case 138: info.key138 = KVPacket::readString(c); break;
      case 139: info.key139 = KVPacket::getU64(c); break;
      case 140: info.key140 = KVPacket::readString(c); break;
      default: LOG_PNC("UCC::UI unsuported key %08X in phone call info", c.key()); break;
    }
  }
}

// Takes five of the keys of readPhoneCallInfo, with the same types. The others, such as 48 or 120,
// count as unknown here and are logged.
void readPhoneCallInfoEntries(UCC::UI::PhoneCallMoveRecord& info, const KVPacket& packet) {
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 131: info.key131 = KVPacket::readString(c); break;
      case 132: info.key132 = KVPacket::getU64(c); break;
      case 136: info.key136 = KVPacket::readString(c); break;
      case 137: info.key137 = KVPacket::readString(c); break;
      case 140: info.key140 = KVPacket::readString(c); break;
      default: LOG_PNC("UCC::UI unsuported key %08X in phone call info", c.key()); break;
    }
  }
}

// Shares no key with the two call readers, so the record type must match the packet.
void readMemberCallInfo(UCC::UI::PCMemberRecord& member, const KVPacket& packet) {
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 65: member.key65 = KVPacket::getU64(c); break;
      case 71: member.key71 = KVPacket::readString(c); break;
      case 3: member.key3 = KVPacket::readString(c); break;
      default: LOG_PNC("UCC::UI unsuported key %08X in member call info", c.key()); break;
    }
  }
}

}  // namespace UCP
