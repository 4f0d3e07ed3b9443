// What a media gateway answers, into the gateway transport over a stream
// without a socket: the upgrade answer, then frames, in reads of varying
// size. The first byte picks the kind (1, 2 or 3), whether the driver itself
// answers the upgrade correctly first (its key is random), and the read size.
// Once the tunnel is open the protocol above sends a few buffers.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "qrv_test/StreamFakes.h"
#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "support/QuietLog.h"
#include "support/UpgradeAnswer.h"
#include "voip/src/GWTransport.h"

namespace fuzz_gw_transport {

using qrv_test::feed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0) return 0;
  static ASIO::EventLoop loop;
  const uint8_t control = data[0];
  const uint32_t kind = control % 3 + 1;
  const size_t chunk = ((control >> 2) & 0x1F) + 1;
  auto events = qrv_test::makeEvents();
  auto* above = new qrv_test::RecordingProtocol(events, "", 64);
  auto* gateway = new gn::GWTransport(loop, above, "10.1.2.3:4000", "/media/", "gw.example:443", kind);
  auto lower = std::make_shared<qrv_test::FakeStream>(loop, gateway);
  lower->connect();
  lower->completeWrites();
  if (control & 0x80) Fuzz::answerUpgrade(*lower, loop);
  for (size_t at = 1; at < size && lower->getState() <= ASIO::IOStream::StateFlushing; at += chunk) {
    feed(*lower, loop, std::string(reinterpret_cast<const char*>(data) + at, std::min(chunk, size - at)));
    if (gateway->isConnected()) {
      gateway->sendBuffer(new Utils::Buffer(3, "abc"));
      lower->completeWrites();
    }
  }
  lower->close();
  qrv_test::drain(loop);
  return 0;
}

}  // namespace fuzz_gw_transport
