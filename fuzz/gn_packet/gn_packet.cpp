// Screen-sharing signalling packets as attendees send them: the packet
// reader, its typed field accessors and the text helpers of the real-time
// parser. A packet that reads back must write the very bytes it was read
// from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Exception.h"
#include "meetingclient/src/GNPacket.h"
#include "meetingclient/src/TextHelpers.h"
#include "support/QuietLog.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size > (1u << 20)) return 0;
  tb::Buffer buffer;
  buffer.assign(data, static_cast<uint32_t>(size), size % 2 == 0);
  try {
    auto packet = tb::deserialize(buffer);
    auto written = packet->bytes();
    if (written.size() != buffer.readPos() || std::memcmp(written.data(), data, written.size()) != 0)
      fail("a packet does not write back the bytes it was read from");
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
