// What the bandwidth-measurement service sends, into the measurement
// protocol as the gateway transport hands it over: frames of an opcode and a
// payload. The first byte picks the phases; then each frame is one byte of
// opcode, one of length, and that many payload bytes, with the clock moving
// a little before each. A malformed command throws, which closes the
// connection in the program; here the run simply ends.
#include <cstdint>
#include <exception>
#include <string>

#include "support/QuietLog.h"
#include "voip/src/BWMProtocol.h"

namespace fuzz_bwm_protocol {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0) return 0;
  gn::BWMProtocol protocol(data[0] & 7);
  int64_t now = 1000;
  protocol.clock = [&now] { return now; };
  protocol.uploadMs = 50;
  try {
    protocol.advance();
    size_t at = 1;
    while (at + 2 <= size) {
      const uint8_t opcode = data[at] & 0x0F;
      const size_t length = data[at + 1];
      at += 2;
      const size_t n = length < size - at ? length : size - at;
      now += data[at - 1] & 7;
      protocol.onFrame(opcode, data + at, static_cast<uint32_t>(n));
      protocol.onAllBuffersWriten(nullptr);
      at += n;
    }
  } catch (const std::exception&) {
  }
  protocol.onDisconnected(nullptr);
  (void)gn::BWMProtocol::toKbitPerSecond(protocol.downloadSpeed());
  (void)gn::BWMProtocol::toKbitPerSecond(protocol.uploadSpeed());
  return 0;
}

}  // namespace fuzz_bwm_protocol
