// The dual transport: which of its two parts carries the outgoing media, the
// commands it ignores, and the debug console's commands that list and drive
// it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "MteFakes.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "voip/mte/DualRTPTransport.h"
#include "common/AppDebug.h"
#include "common/StrRef.h"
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

// One console command against the registries; the posted work is run.
class DebugCommands : public DualTransport {
 protected:
  std::string run(const std::string& line) {
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    Protocols::AppDebug::Args args;
    for (size_t i = 1; i < words.size(); ++i) args.emplace_back(words[i]);
    std::string reply;
    known = MTEDebugPlugin::instance().execute(Utils::StrRef(words[0]), args, reply);
    while (loop.poll(true)) {
    }
    return reply;
  }
  bool known = false;
};

TEST_F(DebugCommands, DriveThePeerPathOfTheFirstDualTransportAndListIt) {
  make(true);
  const std::string number = std::to_string(dual->number());
  try {
    run("p2p_set_info id:1");
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "P2P transport not found");
  }
  EXPECT_EQ(run("dt_list"), "Dual transport #" + number + " (P2P: stopped, send via: P2B)\r\n");
  EXPECT_EQ(run("p2p_list"), "");

  run("dt_p2p_start");
  EXPECT_TRUE(dual->p2p()->started());
  struct Use {
    const char* line;
    bool p2p;
  };
  for (const Use& u : {Use{"dt_p2p_use 7", true}, Use{"dt_p2p_use 0", false}, Use{"dt_p2p_use 1", true}}) {
    run(u.line);
    EXPECT_EQ(dual->webrtcTransport()->useP2P(), u.p2p) << u.line;
  }
  try {
    run("dt_p2p_use");
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Requested vector element 0 but size is 0");
  }
  EXPECT_EQ(run("dt_list"), "Dual transport #" + number + " (P2P: started, send via: P2P)\r\n");

  const std::string key = "WbTQk1m0nB2dJx3sYq7vLr8pZc5hFg6tAe9uKi4o";
  run("p2p_set_info id:9,key:5,strm:3,sec:" + key);
  EXPECT_EQ(dual->p2p()->peer().id, 9u);
  const std::string listing = run("p2p_list");
  EXPECT_EQ(listing.rfind("P2P transport #" + std::to_string(dual->p2p()->stats().id) + "\r\n    My   info: [", 0), 0u)
      << listing;
  EXPECT_NE(listing.find("    Peer info: [id:9,key:5,strm:3,sec:"), std::string::npos) << listing;
  EXPECT_NE(listing.find("    Channels:\r\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(key.substr(0, 8)), std::string::npos) << listing;

  // A bridge and a peer-to-peer stream.
  const std::string streams = run("rtplist");
  size_t count = 0;
  for (size_t at = streams.find("Stream for media 1 (type: "); at != std::string::npos;
       at = streams.find("Stream for media 1 (type: ", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << streams;

  run("dt_p2p_stop");
  EXPECT_EQ(run("p2p_list"), "");
  EXPECT_EQ(run("dt_list"), "Dual transport #" + number + " (P2P: stopped, send via: P2B)\r\n");
  run("log_list");
  EXPECT_FALSE(known);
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
