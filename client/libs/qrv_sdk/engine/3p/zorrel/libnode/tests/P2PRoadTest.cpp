// The connection manager's limits, the path finder's parked nodes and the
// conference node list, on a session without a server.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.h"
#include "common/ClientConnection.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/CnfNodeList.h"
#include "libnode/NetworkManager.h"
#include "libnode/Node.h"
#include "libnode/P2PConManager.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"

namespace node_test {

// Makes links that never connect and remembers which node each one is for.
class LinkRecorder : public DP::NetworkManager {
 public:
  uint32_t getLocalIp(ASIO::IOStream*) override { return 0; }
  // Builds a link without connecting it and logs the request as text, such as "1 mode 3 timeout
  // 10". The protocol passed in has to be a P2PProtocol for peerNode() to be read.
  std::shared_ptr<ASIO::IOStream> createConnection(const std::string&, uint32_t, const std::string&,
                                                   const std::string&, uint32_t timeout, uint32_t mode,
                                                   ASIO::EventLoop& processor, Protocols::IProtocol* protocol) override {
    auto link = std::make_shared<ASIO::ClientConnection>(processor, protocol, "P2PConnection");
    links.push_back(link);
    calls.push_back(std::to_string(dynamic_cast<DP::P2PProtocol*>(protocol)->peerNode()) + " mode " +
                    std::to_string(mode) + " timeout " + std::to_string(timeout));
    return link;
  }
  // Returns the oldest link made for the node, or null. The stored links are asked for their
  // protocol, so one whose protocol has been taken away must be out of the list before the next
  // call.
  std::shared_ptr<ASIO::IOStream> linkFor(uint32_t node) {
    for (auto& link : links)
      if (dynamic_cast<DP::P2PProtocol*>(link->getProtocol())->peerNode() == node) return link;
    return nullptr;
  }
  std::vector<std::shared_ptr<ASIO::IOStream>> links;
  std::vector<std::string> calls;
};

class P2PRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dp_test::createStaticObjects();
    session = static_cast<DP::SessionImpl*>(DP::getSession("dp://p2p-road/", &worker.processor, &recorder));
  }
  void TearDown() override {
    onLoop([&] {
      // The recorder's references to the links are dropped on the worker, before the session they
      // were made for is released; drain() comes last to finish what the release has queued.
      session->pathFinder().disconnectAll();
      recorder.links.clear();
    });
    DP::releaseSession(session, true);
    DP::SessionMgr::instance().releaseAll();
    worker.drain();
  }
  // Runs fn on the session's processor and waits for it.
  template <class Fn>
  void onLoop(Fn fn) {
    // Because the call waits, the lambdas may capture test locals by reference, and the test
    // thread can read what they wrote once it returns.
    worker.onLoop(fn);
  }
  // A node in use by one conference; flags 2 makes it a system proxy.
  DP::Node& node(uint32_t id, bool systemProxy = false) {
    DP::Node* n = nullptr;
    onLoop([&] {
      n = session->pathFinder().getNode(id, true).as<DP::Node>();
      if (systemProxy) {
        // This info has no address (entry 6) or port (entry 7), so setting it opens no link; the
        // first test needs that, as it expects node 1's request to be the first one recorded.
        DP::Packets::NodeInfo info;
        info.setNodeId(id);
        info.addUInt32(2, DP::BaseNode::kSystemProxyFlag);
        n->setInfo(info);
      }
    });
    return *n;
  }

  // The worker is declared first so that its processor outlives the links held by the recorder.
  Worker worker;
  LinkRecorder recorder;
  DP::SessionImpl* session = nullptr;
};

}  // namespace node_test

using node_test::P2PRoadTest;

TEST_F(P2PRoadTest, FifteenAttemptsRunAtOnceTheRestWaitInArrivalOrder) {
  for (uint32_t id = 1; id <= 20; ++id) node(id);
  node(100, true);
  DP::P2PConManager& manager = session->p2pConManager();
  onLoop([&] {
    // Requests 1 to 15 become pending at once and 16 to 20 wait, so the last link made is for node
    // 15. The nodes were created beforehand because a request for an unused node is dropped.
    for (uint32_t id = 1; id <= 20; ++id) manager.tryConnectTo(id, 0, 0x7F000001, 5040, false);
  });
  EXPECT_EQ(manager.pendingCount(), 15u);
  EXPECT_EQ(manager.waitingCount(), 5u);
  EXPECT_EQ(recorder.calls.front(), "1 mode 3 timeout 10");
  EXPECT_EQ(recorder.calls.back(), "15 mode 3 timeout 10");

  onLoop([&] {
    manager.tryConnectTo(3, 0, 0x7F000001, 5040, false);   // pending
    manager.tryConnectTo(18, 0, 0x7F000001, 5040, false);  // waiting
  });
  EXPECT_EQ(manager.pendingCount(), 15u);
  EXPECT_EQ(manager.waitingCount(), 5u);
  EXPECT_EQ(recorder.calls.size(), 15u) << "a second request changes nothing";

  onLoop([&] { manager.tryConnectTo(100, 0, 0x7F000001, 6000, true); });
  EXPECT_EQ(manager.pendingCount(), 16u) << "a system proxy never waits";
  EXPECT_EQ(recorder.calls.back(), "100 mode 2 timeout 10");

  // Each finished or closed attempt starts the oldest waiting one once fewer
  // than 15 are pending; the proxy's attempt counts among them.
  onLoop([&] { manager.onHandShakeFinished(2, recorder.linkFor(2)); });
  // With the proxy 16 were pending, so finishing node 2 leaves 15 and frees no place. Closing the
  // proxy's attempt leaves 14 and starts 16; closing 5 leaves 14 again and starts 17, so 18, 19
  // and 20 still wait.
  EXPECT_EQ(recorder.calls.back(), "100 mode 2 timeout 10") << "15 still pending";
  onLoop([&] { manager.onConnectionClosed(100, recorder.linkFor(100).get()); });
  EXPECT_EQ(recorder.calls.back(), "16 mode 3 timeout 10");
  onLoop([&] { manager.onConnectionClosed(5, recorder.linkFor(5).get()); });
  EXPECT_EQ(recorder.calls.back(), "17 mode 3 timeout 10");
  EXPECT_EQ(manager.pendingCount(), 15u);
  EXPECT_EQ(manager.waitingCount(), 3u);
  EXPECT_TRUE(recorder.linkFor(2) == session->pathFinder().findNode(2).as<DP::Node>()->connection()) << "the node took the finished link";
}

TEST_F(P2PRoadTest, StoppingClosesTheAttemptsStillUnderWay) {
  node(1);
  node(100, true);
  DP::P2PConManager& manager = session->p2pConManager();
  onLoop([&] {
    manager.tryConnectTo(1, 0, 0x7F000001, 5040, false);
    manager.tryConnectTo(100, 0, 0x7F000001, 6000, true);
    // Finishing the handshake takes node 1 out of the pending attempts and gives its link to the
    // node, which leaves only node 100 for stop() to close.
    manager.onHandShakeFinished(1, recorder.linkFor(1));
  });
  ASSERT_EQ(recorder.links.size(), 2u);
  onLoop([&] { manager.stop(); });
  EXPECT_EQ(manager.pendingCount(), 0u);
  EXPECT_EQ(recorder.linkFor(100)->getState(), ASIO::IOStream::StateClosed) << "still connecting";
  EXPECT_NE(recorder.linkFor(1)->getState(), ASIO::IOStream::StateClosed) << "the node's link is the node's to close";
}

// A connector answers for the link and, once one of its channels connects,
// moves the protocol onto that channel's stream and goes: stopping must close
// that stream, which would otherwise hold the session until it timed out.
TEST_F(P2PRoadTest, StoppingClosesAnAttemptHandedOverToAnotherStream) {
  node(100, true);
  DP::P2PConManager& manager = session->p2pConManager();
  std::shared_ptr<dp_test::PacketStream> channel;
  onLoop([&] {
    manager.tryConnectTo(100, 0, 0x7F000001, 6000, true);
    std::shared_ptr<ASIO::IOStream> standIn = recorder.linkFor(100);
    channel = std::make_shared<dp_test::PacketStream>(worker.processor, standIn->takeProtocol());
    recorder.links.clear();
    standIn->close();
    channel->onConnected();
  });
  ASSERT_FALSE(channel->sent.empty()) << "the hello went out on the channel";
  // The channel did not come from createConnection(), so closing only the stream the attempt began
  // with would leave it open.
  onLoop([&] { manager.stop(); });
  EXPECT_EQ(channel->getState(), ASIO::IOStream::StateClosed);
}

TEST_F(P2PRoadTest, ARequestForANodeThatNoLongerWantsALinkIsDropped) {
  DP::Node& gone = node(7);
  // node() left the use count at 1, so this takes it to 0; the request that follows then makes
  // neither a link nor a pending entry.
  onLoop([&] { gone.decUseCount(); });
  onLoop([&] { session->p2pConManager().tryConnectTo(7, 0, 0x7F000001, 5040, false); });
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(session->p2pConManager().pendingCount(), 0u);
}

TEST_F(P2PRoadTest, ParkedNodesAreKeptUpTo256AndComeBackWhenUsedAgain) {
  for (uint32_t id = 1; id <= 257; ++id) node(id);
  onLoop([&] {
    // The nodes are parked in id order, so the 257th pushes out node 1.
    for (uint32_t id = 1; id <= 257; ++id) session->pathFinder().findNode(id).as<DP::Node>()->decUseCount();
  });
  DP::PathFinder& finder = session->pathFinder();
  onLoop([&] {
    EXPECT_EQ(finder.activeCount(), 0u);
    EXPECT_EQ(finder.inactiveCount(), 256u);
    EXPECT_FALSE(finder.findNode(1)) << "the oldest parked node was let go";
    // Looking a node up does not bring it back: node 2 stays parked, as the active count of 1
    // below shows. Getting node 200 takes its use count from 0 to 1 and leaves 255 parked.
    EXPECT_TRUE(finder.findNode(2));
    RefObj::Ptr back = finder.getNode(200, true);
    EXPECT_EQ(back.as<DP::Node>()->useCount(), 1);
    EXPECT_EQ(finder.activeCount(), 1u);
    EXPECT_EQ(finder.inactiveCount(), 255u);
  });
}

TEST_F(P2PRoadTest, TheNodeListKeepsTheFirstPriorityAndRanksSeeders) {
  node(99, true);
  onLoop([&] {
    DP::CnfNodeList list(*session);
    EXPECT_EQ(list.bestSeeder(0), 0u) << "empty";
    // The flag works both ways: true on entry allows a new entry, and on return it tells whether
    // one was made, so it is set again before the next call.
    bool added = true;
    list.getOrAdd(99, added, 0);
    for (auto [id, priority] : {std::pair{10u, 5u}, {20u, 3u}, {30u, 3u}}) {
      added = true;
      list.getOrAdd(id, added, priority);
      EXPECT_TRUE(added);
    }
    added = true;
    // A lower number ranks higher: had node 10 taken priority 1 here, it would beat the 3 of nodes
    // 20 and 30. The argument of bestSeeder() and getSystemProxy() is an id to pass over, so 20
    // gives way to 30, and passing over 99 leaves no proxy.
    EXPECT_EQ(list.getOrAdd(10, added, 1).seedPriority, 5u) << "a listed node keeps its priority";
    EXPECT_FALSE(added);
    EXPECT_EQ(list.bestSeeder(0), 20u) << "the lower id of a tie; the proxy never wins";
    EXPECT_EQ(list.bestSeeder(20), 30u);
    EXPECT_EQ(list.getSystemProxy(0).as<DP::Node>()->id(), 99u);
    EXPECT_FALSE(list.getSystemProxy(99));
    added = false;
    EXPECT_FALSE(list.getOrAdd(40, added, 1)) << "not added without asking";
    list.setDecline4(20, 2, 1234);
    EXPECT_EQ(list.find(20).declineReason, 2u);
    EXPECT_EQ(list.find(20).declineExpired, 1234u);
  });
}

TEST_F(P2PRoadTest, OnlyProxiesAndNodesOfTheSameNetworkAreLinkedAndRetried) {
  onLoop([&] { session->client().setIdentity(5, 0x1234, 1); });
  struct Row {
    const char* label;
    uint32_t id;
    uint32_t flags;
    uint32_t netId;
    bool linked;
  };
  // This node is 5 in network 1. Setting an info with an address and port requests a link by
  // itself when the network matches or the flags mark a proxy; the node's own id is left out
  // although its network matches.
  const std::vector<Row> rows = {
      {"a node of this network", 10, 0, 1, true},
      {"a node of another network", 11, 0, 2, false},
      {"a proxy of another network", 12, 2, 2, true},
      {"this node itself", 5, 0, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DP::Node& n = node(row.id);
    const size_t before = recorder.calls.size();
    onLoop([&] {
      DP::Packets::NodeInfo info;
      info.setNodeId(row.id);
      info.addUInt32(2, row.flags);
      info.addUInt32(4, row.netId);
      info.addUInt32(6, 0x7F000001);
      info.addUInt32(7, 5040);
      n.setInfo(info);
    });
    EXPECT_EQ(recorder.calls.size(), before + (row.linked ? 1 : 0));
  }

  // A node whose links keep failing is tried again after a pause until its
  // balance falls below -4.
  DP::Node& peer = *session->pathFinder().findNode(10).as<DP::Node>();
  for (int32_t balance = -1; balance >= -5; --balance) {
    SCOPED_TRACE(balance);
    onLoop([&] {
      // The balance is lowered before the close is reported, so the retry is decided on the new
      // value: from -1 to -4 the timer is armed, at -5 it is not.
      peer.adjustVbBalance(false);
      session->p2pConManager().onConnectionClosed(10, recorder.linkFor(10).get());
      EXPECT_EQ(peer.vbBalance(), balance);
      EXPECT_EQ(peer.connectTimerArmed(), balance >= -4);
      peer.closeConnection();
    });
  }
}
