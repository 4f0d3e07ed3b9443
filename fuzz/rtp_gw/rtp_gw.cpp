// What a client gateway sends on an RTP tunnel, into the gateway channel's
// protocol over a stream without a socket: the upgrade answer, then frames
// (texts, packets of opcodes 3 and 4, control frames), in reads of varying
// size. The first byte picks the read size and whether the driver itself
// answers the upgrade correctly first (its key is random).
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "qrv_test/StreamFakes.h"
#include "common/EventLoop.h"
#include "support/QuietLog.h"
#include "support/UpgradeAnswer.h"
#include "voip/mte/RTPAgent.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2b/GWRTPChannel.h"
#include "voip/mte/p2b/RTPGWProtocol.h"
#include "voip/src/VoIPSession.h"

namespace fuzz_rtp_gw {

class Agent : public gn::MTE::RTPAgent {
 public:
  void onP2PStarted() override {}
  void onP2PStopped() override {}
  void onTransportSelected(int32_t, bool) override {}
  void onActiveChannelChanged(uint32_t, uint32_t) override {}
  void onRTP(const uint8_t*, size_t) override {}
  void onRTCP(const uint8_t*, size_t) override {}
};

using qrv_test::feed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0) return 0;
  static ASIO::EventLoop loop;
  static Agent agent;
  // One transport for every input, without sockets of its own: only its
  // proxy gateway channel, which never connects without a proxy.
  static const auto transport = [] {
    setenv("ZV_FORCE_USE_GW", "YES", 1);
    setenv("ZV_FORCE_USE_PROXY", "YES", 1);
    auto t = gn::MTE::makeRef<gn::MTE::P2B::BridgeRTPTransport>(&loop, std::make_shared<gn::VoIPSession>(), &agent, 1);
    t->setDST("127.0.0.1", 9);
    return t;
  }();
  const uint8_t control = data[0];
  const size_t chunk = (control & 0x3F) + 1;
  auto channel = gn::MTE::makeRef<gn::MTE::P2B::GWRTPChannel>(transport.get(), false);
  auto* protocol = new gn::MTE::P2B::RTPGWProtocol(channel.get(), "/rtp.gw?ses=1&strm=1&ch=1", "gw.example");
  auto lower = std::make_shared<qrv_test::FakeStream>(loop, protocol);
  lower->connect();
  lower->completeWrites();
  if (control & 0x80) Fuzz::answerUpgrade(*lower, loop);
  for (size_t at = 1; at < size && lower->getState() <= ASIO::IOStream::StateFlushing; at += chunk)
    feed(*lower, loop, std::string(reinterpret_cast<const char*>(data) + at, std::min(chunk, size - at)));
  if (control & 0x40) protocol->detach();
  lower->close();
  qrv_test::drain(loop);
  channel->close();
  qrv_test::drain(loop);
  return 0;
}

}  // namespace fuzz_rtp_gw
