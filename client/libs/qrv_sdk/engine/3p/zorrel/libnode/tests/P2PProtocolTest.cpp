// The peer-to-peer protocol on a link without a socket: the handshake of both
// sides, the answers it owes for stream packets it cannot serve, and the
// link balance it keeps for the node.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NodeTestSupport.h"
#include "common/EventLoop.h"
#include "libdp/Packets.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"
#include "libnode/Stream.h"

namespace node_test {

constexpr uint32_t kMe = 5;
constexpr uint32_t kMyKey = 0x1234;
constexpr uint32_t kProxy = 7;
constexpr uint32_t kProxyKey = 0x7777;
constexpr uint32_t kPeer = 8;

// Takes over the caller's reference: the bytes are copied out first, then the packet is released,
// so a freshly made packet can be passed straight in and must not be touched afterwards.
inline std::vector<uint8_t> wire(DP::Packets::BasePacket* packet) {
  std::vector<uint8_t> out(packet->data(), packet->data() + packet->size());
  packet->release();
  return out;
}

inline uint32_t typeOf(const std::vector<uint8_t>& bytes) {
  uint32_t type = 0;
  std::memcpy(&type, bytes.data() + 4, 4);
  return type;
}

inline std::vector<uint32_t> types(const dp_test::PacketStream& link) {
  std::vector<uint32_t> out;
  for (const auto& bytes : link.sent) out.push_back(typeOf(bytes));
  return out;
}

// Gives a test a running session for node 5 with conference 1 and stream 1, a system proxy (7) and
// a plain node (8). The loop is declared first and so destroyed last, after the links and the
// conference.
class P2PProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dp_test::createStaticObjects();
    session = static_cast<DP::SessionImpl*>(DP::getSession("dp://p2p-protocol/", &loop, nullptr));
    session->start(&listener);
    poll();
    session->client().setIdentity(kMe, kMyKey, 1);
    session->cnfManager().createConference(1, "room", 0);
    conference = session->cnfManager().getConference(1);
    // Entry 2 carries the node's flags, where 2 marks a system proxy, and entry 4 its network id,
    // here the same 1 that setIdentity() received.
    for (auto [id, flags] : {std::pair{kProxy, 2u}, {kPeer, 0u}}) {
      DP::Packets::NodeInfo info;
      info.setNodeId(id);
      info.setConferenceId(1);
      info.addUInt32(2, flags);
      info.addUInt32(4, 1);
      conference.as<DP::Conference>()->onNodeInfo(info);
    }
    conference.as<DP::Conference>()->onStrmStarted(1, 1, "test", kProxy);
  }
  void TearDown() override {
    // The protocols were built on the session, so the links are closed and dropped while it still
    // exists; the last poll() runs what the release has queued.
    for (auto& link : links) link->close();
    links.clear();
    conference.reset();
    session->stop();
    DP::releaseSession(session, true);
    poll();
  }
  void poll() {
    while (loop.poll(true)) {
    }
  }
  // A started link whose protocol has the given role (and peer, for an
  // initiated one).
  dp_test::PacketStream& link(int32_t role, uint32_t peer = 0, uint32_t peerKey = 0) {
    auto* protocol = new DP::P2PProtocol(*session, role);
    // The peer has to be set before onConnected(), because an initiating protocol sends its Hello,
    // which names the callee and its key, at that moment.
    if (role == DP::P2PProtocol::kInitiated) protocol->setPeer(peer, peerKey);
    protocol->setErrorHandler(&errors);
    links.push_back(std::make_shared<dp_test::PacketStream>(loop, protocol));
    links.back()->onConnected();
    return *links.back();
  }
  // callerDid is the field a test varies: kMe gives a Welcome meant for this node, another value
  // one that must be turned away.
  DP::Packets::P2PWelcome* welcome(uint32_t callerDid) {
    auto* w = new DP::Packets::P2PWelcome();
    w->setCallerDid(callerDid);
    w->setCallerKey(kMyKey);
    w->setAnswererDid(kProxy);
    w->setAnswererKey(kProxyKey);
    return w;
  }
  // The pointer from findNode() is gone on return, so the result lives only as long as the session
  // keeps the node. The id has to be one the path finder knows.
  DP::Node& node(uint32_t id) { return *session->pathFinder().findNode(id).as<DP::Node>(); }

  ASIO::EventLoop loop;
  RecordingListener listener;
  DP::SessionImpl* session = nullptr;
  RefObj::Ptr conference;
  dp_test::ErrorRecorder errors;
  std::vector<std::shared_ptr<dp_test::PacketStream>> links;
};

}  // namespace node_test

using node_test::kMe;
using node_test::kMyKey;
using node_test::kPeer;
using node_test::kProxy;
using node_test::kProxyKey;
using node_test::P2PProtocolTest;
using node_test::typeOf;
using node_test::types;
using node_test::wire;
using namespace DP::Packets;

TEST_F(P2PProtocolTest, AnInitiatedLinkPresentsItselfAndStartsPingingAtTheWelcome) {
  auto& l = link(DP::P2PProtocol::kInitiated, kProxy, kProxyKey);
  ASSERT_EQ(l.sent.size(), 1u);
  auto* hello = new P2PHello();
  hello->setCalleeDid(kProxy);
  hello->setCalleeKey(kProxyKey);
  hello->setCallerDid(kMe);
  hello->setCallerKey(kMyKey);
  EXPECT_EQ(l.sent[0], wire(hello));

  l.feed(wire(welcome(kMe)));
  EXPECT_EQ(types(l), (std::vector<uint32_t>{kP2PHello, kReady, kPing}));
  EXPECT_TRUE(node(kProxy).connection().get() == &l) << "the proxy node took the link";
  EXPECT_EQ(node(kProxy).vbBalance(), 1) << "the first packet counts for the node";

  // Stream packets it cannot serve still get their answers.
  l.feed(wire(new P2PStrmPing(5, 6, 1000)));
  EXPECT_EQ(l.sent.back(), wire(new P2PStrmPong(5, 6, 1000)));
  // SetUp started stream 1 and no stream 9, so the protocol answers this data with an unsubscribe
  // for the same pair of ids and reports no error.
  auto* data = new P2PStrmData(1, "x");
  data->setConferenceId(1);
  data->setStreamId(9);
  l.feed(wire(data));
  auto* unsubscribe = new P2PStrmUnSubscribe();
  unsubscribe->setConferenceId(1);
  unsubscribe->setStreamId(9);
  EXPECT_EQ(l.sent.back(), wire(unsubscribe));
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(P2PProtocolTest, AWelcomeForAnotherNodeIsAnsweredWithBye) {
  auto& l = link(DP::P2PProtocol::kInitiated, kProxy, kProxyKey);
  // Node 6 is named as the caller while this node is 5, so the link says Bye, closes, and does not
  // become the proxy's connection.
  l.feed(wire(welcome(kMe + 1)));
  EXPECT_EQ(types(l), (std::vector<uint32_t>{kP2PHello, kBye}));
  EXPECT_FALSE(l.isConnected());
  EXPECT_FALSE(node(kProxy).connection());
}

TEST_F(P2PProtocolTest, AnAcceptedLinkChecksTheHelloBeforeAnything) {
  struct Row {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  auto* subscribe = new P2PStrmSubscribe();
  subscribe->setConferenceId(1);
  subscribe->setStreamId(1);
  auto* wrongKey = new P2PHello();
  wrongKey->setCalleeDid(kMe);
  wrongKey->setCalleeKey(kMyKey + 1);
  wrongKey->setCallerDid(kPeer);
  // wire() releases the packets while the table is built, so the rows hold plain bytes. The key
  // row sends 0x1235 where 0x1234 is needed; its expected message has 4294967295 in both places.
  const std::vector<Row> rows = {
      {"subscribe before the Hello", wire(subscribe),
       "P2PProtocol::onStrmSubscribe - node not assigned. Missing HELLO/Welcome ?"},
      {"Hello with a wrong KEY", wire(wrongKey), "P2PProtocol::onHello() incorrect KEY (got 4294967295 need 4294967295)"},
      {"Welcome on the accepting side", wire(welcome(kMe)), "Received WELCOME packet on server side!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The links of all rows report to one recorder, so it is emptied first; the single message
    // counted below is then this row's, and index 0 is valid.
    errors.messages.clear();
    auto& l = link(DP::P2PProtocol::kAccepted);
    l.feed(row.bytes);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_NE(errors.messages[0].find(row.error), std::string::npos) << errors.messages[0];
    EXPECT_TRUE(l.sent.empty()) << "no Welcome";
    EXPECT_FALSE(node(kPeer).connection());
  }
}

TEST_F(P2PProtocolTest, AnInitiatedLinkThatEndsBeforeAnyPacketCountsAgainstTheNode) {
  auto& l = link(DP::P2PProtocol::kInitiated, kPeer, 0);
  // Nothing has been fed in, so the close takes the balance to -1, where a first packet takes it
  // to 1.
  l.close();
  poll();
  EXPECT_EQ(node(kPeer).vbBalance(), -1);
}

TEST_F(P2PProtocolTest, ASeederThatDeclinesForLackOfSlotsIsSkippedUntilItFreesOneOrTheHoldOffEnds) {
  uint32_t now = 1000;
  // The path finder reads its time through this function, and the capture by reference lets the
  // steps below move the clock by assigning now.
  session->pathFinder().nowSec = [&now] { return now; };
  auto& l = link(DP::P2PProtocol::kInitiated, kProxy, kProxyKey);
  l.feed(wire(welcome(kMe)));
  RefObj::Ptr found = session->cnfManager().getStream(1, 1);
  auto& stream = *found.as<DP::Stream>();
  auto& list = conference.as<DP::Conference>()->nodeList();
  auto subscribe = [] {
    auto* p = new P2PStrmSubscribe();
    p->setConferenceId(1);
    p->setStreamId(1);
    return wire(p);
  };

  // Data from a node that is not our seeder is refused.
  auto* data = new P2PStrmData(1, "x");
  data->setConferenceId(1);
  data->setStreamId(1);
  // The proxy is linked but not yet selected as seeder, so index 1 is not taken: the protocol
  // unsubscribes and lastDataIdx stays 0.
  data->setDataIndex(1);
  l.feed(wire(data));
  EXPECT_EQ(typeOf(l.sent.back()), kP2PStrmUnSubscribe);
  EXPECT_EQ(stream.lastDataIdx, 0u);

  // The proxy at level 1 of the tree is chosen and asked for the stream.
  stream.onSNMEntry(DP::SNMEntry{kProxy, 0, 1, 0});
  EXPECT_TRUE(session->pathFinder().fixUpStream(stream));
  ASSERT_EQ(stream.selectedSeeder.get(), &node(kProxy));
  stream.subscribeToSelected(true);
  EXPECT_EQ(l.sent.back(), subscribe());

  struct Step {
    const char* label;
    std::function<void()> act;
    uint32_t declineReason;
    bool selected;
  };
  // The steps share the stream, the link and the clock, so their order matters. A decline at 1000
  // expires at 1120: the node is still refused at 1120 and selected again at 1121, so the expiry
  // second belongs to the hold-off. A P2PLimitsInfo of 1 brings the node back without a
  // fixUpStream() call from the test.
  const std::vector<Step> steps = {
      {"a decline with reason 2 holds the node off for 120 s",
       [&] { l.feed(wire(new P2PStrmDecline(1, 1, 2))); }, 2, false},
      {"a P2PLimitsInfo without a free slot changes nothing",
       [&] { l.feed(wire(new P2PLimitsInfo(0))); }, 2, false},
      {"a free slot lifts the decline at once", [&] { l.feed(wire(new P2PLimitsInfo(1))); }, 0, true},
      {"declined again after the next subscribe",
       [&] {
         stream.subscribeToSelected(true);
         l.feed(wire(new P2PStrmDecline(1, 1, 2)));
       },
       2, false},
      {"still held off at the last second", [&] { now = 1120; session->pathFinder().fixUpStream(stream); }, 2, false},
      {"chosen again once the hold-off has passed",
       [&] { now = 1121; session->pathFinder().fixUpStream(stream); }, 0, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.act();
    EXPECT_EQ(list.find(kProxy).declineReason, step.declineReason);
    // The expiry is compared only while a decline stands; both declines arrive with the clock at
    // 1000, so both give 1120.
    if (step.declineReason) {
      EXPECT_EQ(list.find(kProxy).declineExpired, 1000u + 120u);
    }
    EXPECT_EQ(stream.selectedSeeder.get() == &node(kProxy), step.selected);
  }
  EXPECT_TRUE(errors.messages.empty());
}
