// What comes back to the echo test's engine from the network: any datagram,
// after one packet of its own was sent. The input is the datagram; its
// first byte, when the input is long enough, also says whether to start
// from the engine's own packet with some bytes changed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "support/QuietLog.h"
#include "voip/src/MediaEchoEngine.h"

namespace fuzz_echo_packets {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  auto engine = std::make_shared<gn::MediaEchoEngine>();
  engine->onTick();  // no transport, no session: counts one sent packet
  if (size > 0 && (data[0] & 1)) {
    // The engine's own packet with the input laid over it from byte 12 on.
    std::vector<uint8_t> packet(engine->packet().begin(), engine->packet().end());
    for (size_t i = 1; i < size && i + 11 < packet.size(); ++i) packet[i + 11] ^= data[i];
    engine->onRTPPacket(packet.data(), packet.size());
  }
  engine->onRTPPacket(data, size);
  engine->close();
  return 0;
}

}  // namespace fuzz_echo_packets
