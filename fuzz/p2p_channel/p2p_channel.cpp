// What a peer sends to the direct media path. The first byte picks the
// reader: 0 an ICE candidate text (its text read back must give the same
// fields), 1 a peer-info text (an accepted one has a usable key, and no log
// form of it shows the key), anything else datagrams into the LAN and STUN
// channels of a started transport that knows its peer (PING, PONG, STUN
// responses, media), each record one length byte and its bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "common/EventLoop.h"
#include "support/QuietLog.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/RTPAgent.h"
#include "voip/mte/p2p/DirectRTPChannel.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/mte/p2p/ICECandidate.h"

namespace fuzz_p2p_channel {

using gn::MTE::Ref;
using gn::MTE::P2P::DirectRTPTransport;
using gn::MTE::P2P::ICECandidate;

class Agent : public gn::MTE::RTPAgent {
 public:
  void onRTP(const uint8_t*, size_t) override {}
  void onRTCP(const uint8_t*, size_t) override {}
};

const char* const kPeerInfo = "id:22,key:202,strm:7,sec:HRwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEA";

void candidate(const std::string& text) {
  Ref<ICECandidate> first = Ref<ICECandidate>::adopt(ICECandidate::parse(text));
  Ref<ICECandidate> again = Ref<ICECandidate>::adopt(ICECandidate::parse(first->toString()));
  if (again->type != first->type || again->id != first->id || again->priority != first->priority ||
      again->address != first->address || again->port != first->port)
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0 || size > 4096) return 0;
  static ASIO::EventLoop loop;
  static Agent agent;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 0) {
    candidate(text);
    return 0;
  }
  // Without a session the channels bind no socket: nothing leaves the
  // process, and every path of the readers still runs.
  auto transport = gn::MTE::makeRef<DirectRTPTransport>(&loop, nullptr, &agent, 1);
  transport->startP2P(nullptr);
  if (data[0] == 1) {
    transport->setPeerInfo(text);
    const DirectRTPTransport::PeerInfo& peer = transport->peer();
    if (peer.complete()) {
      if (peer.sec.size() != 40) std::abort();
      if (DirectRTPTransport::maskKey(DirectRTPTransport::infoText(peer)).find(peer.sec) != std::string::npos)
        std::abort();
    }
  } else {
    transport->setPeerInfo(kPeerInfo);
    transport->addRemoteCandidate("type:1,id:5,priority:80000,ip4:7F000001,port:5000");
    transport->addRemoteCandidate("type:2,id:6,priority:60000,ip4:7F000001,port:5002");
    const boost::asio::ip::udp::endpoint from(boost::asio::ip::make_address_v4("127.0.0.1"), 5000);
    size_t at = 1;
    while (at < size) {
      const size_t length = data[at++];
      const size_t take = length < size - at ? length : size - at;
      transport->lanChannel()->onPacket(data + at, take, from);
      transport->stunChannel()->onPacket(data + at, take, from);
      at += take;
    }
  }
  transport->stopP2P();
  transport->close();
  return 0;
}

}  // namespace fuzz_p2p_channel
