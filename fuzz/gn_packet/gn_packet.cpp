// Screen-sharing signalling packets as attendees send them: the packet
// reader, its typed field accessors and the text helpers of the real-time
// parser. A packet that reads must write back as many bytes as it was read
// from, and what it writes must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Exception.h"
#include "meetingclient/src/GNPacket.h"
#include "meetingclient/src/TextHelpers.h"
#include "support/Fail.h"
#include "support/QuietLog.h"

namespace fuzz_gn_packet {

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size > (1u << 20)) return 0;
  tb::Buffer buffer;
  buffer.assign(data, static_cast<uint32_t>(size), size % 2 == 0);
  try {
    auto packet = tb::deserialize(buffer);
    auto written = packet->bytes();
    // A flag byte other than 0 and 1 reads as set and is written as 1, so the
    // bytes written are the packet's own form: they must be as long as what
    // was read, and read back to the very same bytes.
    if (written.size() != buffer.readPos()) fail("a packet writes back another length than it was read from");
    tb::Buffer again;
    again.assign(written.data(), static_cast<uint32_t>(written.size()), true);
    auto reread = tb::deserialize(again);
    auto rewritten = reread->bytes();
    if (rewritten.size() != written.size() || std::memcmp(rewritten.data(), written.data(), written.size()) != 0)
      fail("a packet written does not read back to the same bytes");
    for (size_t i = 0; i < packet->entryCount(); ++i) {
      try {
        (void)packet->getInt(i);
      } catch (const Exception&) {
        (void)packet->getText(i);
      }
    }
  } catch (const Exception&) {
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string joined;
  for (auto& piece : tb::splitText(text, " ", size % 3 == 0, true)) joined += piece;
  tb::trimText(text, "\t\n\v\f\r ");
  return 0;
}

}  // namespace fuzz_gn_packet
