// A guest of a chat (a participant without an account) and its readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ucp/pkt/KVPacket.h"

namespace UCP::PKT {
class GuestJoined;
}

namespace UCC {

struct GuestInfo {
  uint64_t guestId = 0;
  std::string firstText;   // keys 26, 31, 33 (the last one read wins)
  std::string secondText;  // keys 3, 32, 34
  uint64_t value65 = 0;
  uint64_t value66 = 0;
};

// One guest record: entries up to and including the first marker (type 0),
// or to the end. Keys 5 and 11 are passed over silently, unknown keys with a
// PNC line.
void readGuestInfo(UCP::PKT::KVPacket::Cursor& c, GuestInfo& guest);

// A guest list at its key-30 entry. In a launch reply the entry is a U32
// count followed by that many guest records: they are read, and the cursor
// is left on the first entry after the last record, or at the end when
// fewer records came. A type-0 group opener (the form of resolve replies) is
// stepped over as a whole and gives no guests here. Another type raises.
void readGuestList(UCP::PKT::KVPacket::Cursor& c, std::vector<GuestInfo>& guests);

}  // namespace UCC

namespace UCP {

// The guest entries of a GuestJoined packet (keys 26/31/33, 3/32/34, 65, 66;
// other keys are logged and skipped); the guest id is the body's.
void readGuestInfoEntries(UCC::GuestInfo& guest, const PKT::GuestJoined& packet);

}  // namespace UCP
