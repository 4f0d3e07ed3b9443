// The dual transport: which of its two parts carries the outgoing media, and
// the commands it ignores.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MteFakes.h"
#include "common/EventLoop.h"
#include "common/tests/LogCapture.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/MTEDebugPlugin.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2p/DirectRTPTransport.h"

namespace dual_transport_test {

using namespace gn::MTE;
using fakes::Bytes;

std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

class DualTransport : public ::testing::Test {
 protected:
  void make(bool withPeer) {
    dual = DualRTPTransport::create(&loop, nullptr, &agent, withPeer ? &agent : nullptr, 1);
    ASSERT_TRUE(dual);
    bridgeChannel = new fakes::Channel(dual->bridge(), 80000, "UDP");
    dual->bridge()->addChannel(bridgeChannel);
    dual->setDestination("127.0.0.1", 5000);
    bridgeChannel->setStatus(ARTPChannel::ESTABLISHED);
    if (withPeer) {
      peerChannel = new fakes::Channel(dual->p2p(), 80000, "LAN");
      dual->p2p()->addChannel(peerChannel);
    }
    agent.events.clear();
  }
  void TearDown() override {
    if (dual) dual->close();
  }
  // Sends one RTP and one RTCP packet through the adapter WebRTC gets.
  bool sendBoth() {
    const Bytes p(40, 0x80);
    const bool rtp = dual->webrtcTransport()->SendRtp(p.data(), p.size(), PacketOptions());
    const bool rtcp = dual->webrtcTransport()->SendRtcp(p.data(), p.size());
    return rtp && rtcp;
  }
  std::string self() const { return ptr(dual.get()); }

  ASIO::EventLoop loop;
  fakes::Agent agent;
  std::shared_ptr<DualRTPTransport> dual;
  fakes::Channel* bridgeChannel = nullptr;
  fakes::Channel* peerChannel = nullptr;
};

TEST_F(DualTransport, SelectAndStopMoveOutgoingMediaBetweenTheParts) {
  make(true);
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(MTEDebugPlugin::instance().hasDualTransport(dual.get()));
  EXPECT_TRUE(sendBoth());
  EXPECT_EQ(bridgeChannel->sent.size(), 2u);
  EXPECT_EQ(dual->bridge()->stats().state, ARTPTransport::ACTIVE);

  dual->startP2P();
  dual->startP2P();
  EXPECT_TRUE(log->contains("MTE::DualRTPTransport[" + self() + "] P2P transport already started"));
  EXPECT_TRUE(dual->p2p()->started());
  EXPECT_TRUE(peerChannel->started());
  EXPECT_TRUE(MTEDebugPlugin::instance().hasP2PTransport(dual->p2p()));

  // Selected before the peer path is up: the peer part counts failures.
  dual->selectP2P(true);
  EXPECT_FALSE(sendBoth());
  EXPECT_EQ(dual->p2p()->stats().rtpSentFail.load(), 1u);
  EXPECT_EQ(dual->p2p()->stats().rtcpSentFail.load(), 1u);
  EXPECT_EQ(bridgeChannel->sent.size(), 2u);
  EXPECT_EQ(dual->bridge()->stats().state, ARTPTransport::ESTABLISHED);

  peerChannel->setStatus(ARTPChannel::ESTABLISHED);
  EXPECT_EQ(dual->p2p()->stats().state, ARTPTransport::ACTIVE);
  EXPECT_TRUE(sendBoth());
  EXPECT_EQ(peerChannel->sent.size(), 2u);

  dual->selectP2P(false);
  EXPECT_TRUE(sendBoth());
  EXPECT_EQ(bridgeChannel->sent.size(), 4u);
  EXPECT_EQ(dual->p2p()->stats().state, ARTPTransport::ESTABLISHED);

  dual->selectP2P(true);
  dual->stopP2P();
  EXPECT_TRUE(sendBoth());
  EXPECT_EQ(bridgeChannel->sent.size(), 6u);
  EXPECT_EQ(peerChannel->sent.size(), 2u);
  EXPECT_FALSE(dual->p2p()->started());
  EXPECT_FALSE(peerChannel->started());
  EXPECT_EQ(dual->p2p()->stats().state, ARTPTransport::OFF);
  EXPECT_FALSE(MTEDebugPlugin::instance().hasP2PTransport(dual->p2p()));
  EXPECT_EQ(agent.events,
            (std::vector<std::string>{"started", "selected(1,0)", "selected(2,1)", "active(0,80000)",
                                      "selected(1,1)", "selected(2,0)", "selected(1,0)", "selected(2,1)",
                                      "selected(1,1)", "selected(2,0)", "stopped"}));

  // Stopping a stopped part still brings the media home.
  dual->selectP2P(true);
  dual->stopP2P();
  EXPECT_TRUE(log->contains("MTE:: DualRTPTransport[" + self() + "] P2P transport already stoped"));
  EXPECT_TRUE(sendBoth());
  EXPECT_EQ(bridgeChannel->sent.size(), 8u);
}

TEST_F(DualTransport, WithoutAPeerPartOnlyTheBridgeSends) {
  make(false);
  qrv_test::ScopedCapture log;
  EXPECT_EQ(dual->p2p(), nullptr);
  dual->selectP2P(true);
  dual->stopP2P();
  EXPECT_TRUE(sendBoth());
  EXPECT_EQ(bridgeChannel->sent.size(), 2u);
  EXPECT_TRUE(agent.events.empty());
  EXPECT_TRUE(log->messages().empty());

  // (Interleaved: the logger folds a line repeated at once.)
  dual->setPeerInfo(1, "id:1");
  dual->startP2P();
  dual->addPeerICE("candidate");
  const std::string noPart = "MTE:: DualRTPTransport[" + self() + "] not have P2P part";
  EXPECT_EQ(log->messages(),
            (std::vector<std::string>{noPart, "MTE::DualRTPTransport[" + self() + "] not have a P2P transport", noPart}));
}

TEST_F(DualTransport, ClosedTransportIgnoresEveryCommand) {
  make(true);
  dual->close();
  qrv_test::ScopedCapture log(Log::WRN);
  dual->startP2P();
  dual->stopP2P();
  dual->selectP2P(true);
  dual->setPeerInfo(1, "id:1");
  dual->addPeerICE("candidate");
  const std::string p = "MTE:: DualRTPTransport[" + self() + "] ignore ";
  EXPECT_EQ(log->messages(), (std::vector<std::string>{
                                 p + "startP2P for closed transport",
                                 p + "stopP2P for closed transport",
                                 p + "selectP2P for closed transport",
                                 p + "peer info for closed transport",
                                 p + "peer ice for closed transport",
                             }));
  EXPECT_FALSE(sendBoth());
  EXPECT_FALSE(MTEDebugPlugin::instance().hasDualTransport(dual.get()));
  EXPECT_FALSE(dual->p2p()->started());
}

TEST(DualTransportFactory, MakesTheRealTransportUnlessAFactoryIsInstalled) {
  ASIO::EventLoop loop;
  fakes::Agent agent;
  EXPECT_FALSE(DualRTPTransport::create(nullptr, nullptr, &agent, nullptr, 1));
  auto dual = DualRTPTransport::create(&loop, nullptr, &agent, nullptr, 8);
  ASSERT_TRUE(dual && dual->bridge());
  EXPECT_EQ(dual->bridge()->media(), 8);
  EXPECT_EQ(dual->bridge()->transportType(), ARTPTransport::P2B);
  EXPECT_TRUE(dual->bridge()->stats().selected);
  dual->close();
}

}  // namespace dual_transport_test
