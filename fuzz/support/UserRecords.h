// The user records of the chat server's replies, as key/value entries, read
// one after another for the chat fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "support/Fail.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/KVPacket.h"

namespace Fuzz {

inline UCP::PKT::KVPacket::Cursor cursorOf(const uint8_t* data, size_t size) {
  return {data, static_cast<uint32_t>(size)};
}

// Reads records until the entries end or a reader throws, handing each to
// seen; every record must move the cursor forward.
template <class Seen>
void readUserRecords(const uint8_t* data, size_t size, Seen seen) {
  UCP::PKT::KVPacket::Cursor c = cursorOf(data, size);
  try {
    while (UCP::PKT::KVPacket::hasEntry(c)) {
      const uint32_t before = c.remain;
      UCC::UI::ResolveUserRecord record;
      UCC::UI::readResolveUserRecord(c, record);
      seen(record);
      if (c.remain >= before)
        fail("a user record did not move forward");
    }
  } catch (const std::exception&) {
  }
}

}  // namespace Fuzz
