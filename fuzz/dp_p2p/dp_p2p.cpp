// What a peer sends on a peer-to-peer link, played into both sides of a link:
// an initiated link's protocol after its handshake, and an accepted link's
// protocol from its first byte (where the peer's P2PHello belongs). The
// session has joined conference 1, whose system proxy (node 7) is the peer,
// and holds a test stream (1, type 1) and a screen stream (2, type 2)
// published by that proxy. The protocol answers into the link and the
// streams raise their events to a listener that ignores them.
//
// Input: the peer's bytes after its P2PWelcome, or from its P2PHello on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/EventLoop.h"
#include "libdp/Packets.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/IEventListener.h"
#include "libnode/P2PProtocol.h"
#include "libnode/Session.h"
#include "libnode/SessionImpl.h"
#include "support/QuietLog.h"
#include "support/QuietNodeListener.h"

namespace fuzz_dp_p2p {

constexpr uint32_t kMyDid = 5;
constexpr uint32_t kMyKey = 0x1234;
constexpr uint32_t kPeer = 7;
constexpr uint32_t kPeerKey = 0x7777;

std::vector<uint8_t> bytesOf(DP::Packets::BasePacket* packet) {
  std::vector<uint8_t> out(packet->data(), packet->data() + packet->size());
  packet->release();
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  // The session's own peer listener takes a port the system chooses.
  setenv("ZV_DP_P2PPORT", "0", 0);
  dp_test::createStaticObjects();
  ASIO::EventLoop loop;
  Fuzz::QuietNodeListener listener;
  DP::Session* session = DP::getSession("dp://fuzz-p2p/", &loop, nullptr);
  auto& impl = static_cast<DP::SessionImpl&>(*session);
  session->start(&listener);
  while (loop.poll(true)) {
  }
  impl.client().setIdentity(kMyDid, kMyKey, 1);
  impl.cnfManager().createConference(1, "room", 0);
  RefObj::Ptr conference = impl.cnfManager().getConference(1);
  DP::Packets::NodeInfo info;
  info.setNodeId(kPeer);
  info.setConferenceId(1);
  info.addUInt32(2, 2);
  conference.as<DP::Conference>()->onNodeInfo(info);
  conference.as<DP::Conference>()->onStrmStarted(1, 1, "test", kPeer);
  conference.as<DP::Conference>()->onStrmStarted(2, 2, "screen", kPeer);

  for (int32_t role : {DP::P2PProtocol::kInitiated, DP::P2PProtocol::kAccepted}) {
    auto* protocol = new DP::P2PProtocol(impl, role);
    auto stream = std::make_shared<dp_test::PacketStream>(loop, protocol);
    if (role == DP::P2PProtocol::kInitiated) protocol->setPeer(kPeer, kPeerKey);
    stream->onConnected();
    if (role == DP::P2PProtocol::kInitiated) {
      auto* welcome = new DP::Packets::P2PWelcome();
      welcome->setCallerDid(kMyDid);
      welcome->setCallerKey(kMyKey);
      welcome->setAnswererDid(kPeer);
      welcome->setAnswererKey(kPeerKey);
      stream->feed(bytesOf(welcome));
    }
    stream->feed(data, size);
    while (loop.poll(true)) {
    }
    stream->close();
    stream.reset();
    while (loop.poll(true)) {
    }
  }

  session->stop();
  DP::releaseSession(session, true);
  while (loop.poll(true)) {
  }
  return 0;
}

}  // namespace fuzz_dp_p2p
