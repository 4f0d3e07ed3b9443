// Datagrams from the media bridge as a bridge channel receives them: ping
// replies (round trip and the bridge's counters) and media, through an SRTP
// session that refuses what it cannot authenticate. The first byte picks the
// path (RTP or RTCP); the rest is the datagram.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/EventLoop.h"
#include "support/QuietLog.h"
#include "voip/mte/RTPAgent.h"
#include "voip/mte/p2b/BridgeRTPChannel.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"

namespace fuzz_bridge_packet {

struct Agent : gn::MTE::RTPAgent {
  void onRTP(const uint8_t*, size_t length) override { check(length); }
  void onRTCP(const uint8_t*, size_t length) override { check(length); }
  static void check(size_t length) {
    if (length > 1500) {
      std::fprintf(stderr, "%zu bytes delivered\n", length);
      std::abort();
    }
  }
};

struct Channel : gn::MTE::P2B::BridgeRTPChannel {
  explicit Channel(gn::MTE::P2B::BridgeRTPTransport* t) : BridgeRTPChannel(t, 80000, "UDP") {}
  void onDestinationChanged() override {}
  bool sendRTP(const uint8_t*, size_t) override { return true; }
  bool sendRTCP(const uint8_t*, size_t) override { return true; }
  bool sendRTPPing(const uint8_t*, size_t) override { return true; }
  bool sendRTCPPing(const uint8_t*, size_t) override { return true; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  // Only the placeholder gateway channel: no UDP socket is opened per input.
  static bool initialised = (setenv("ZV_FORCE_USE_GW", "YES", 1), setenv("ZV_FORCE_USE_PROXY", "YES", 1), true);
  (void)initialised;
  if (size < 1) return 0;
  static ASIO::EventLoop loop;
  static Agent agent;
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
  auto transport = gn::MTE::makeRef<gn::MTE::P2B::BridgeRTPTransport>(&loop, nullptr, &agent, 1);
  auto* channel = new Channel(transport.get());
  transport->addChannel(channel);
  if (data[0] & 2)
    transport->setEncryption(std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(key, 1), gn::CryptoSuites(key, 1)));
  transport->setDST("127.0.0.1", 5000);
  channel->onPacket(data + 1, size - 1, data[0] & 1);
  channel->onPacket(data + 1, size - 1, !(data[0] & 1));
  transport->close();
  return 0;
}

}  // namespace fuzz_bridge_packet
