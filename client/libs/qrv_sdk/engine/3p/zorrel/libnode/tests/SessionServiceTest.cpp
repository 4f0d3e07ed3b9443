// Sessions against the local service's data-protocol server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DPAdmin.h"
#include "NodeTestSupport.h"
#include "common/ClientConnection.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "libdp/tests/DPTestSupport.h"
#include "libdp/Packets.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/DCDataHook.h"
#include "libnode/Data.h"
#include "libnode/GNStream.h"
#include "libnode/GlintorSDM.h"
#include "libnode/LibNodeDbg.h"
#include "libnode/NetworkManager.h"
#include "libnode/Node.h"
#include "libnode/PathFinder.h"
#include "libnode/RDataManager.h"
#include "libnode/Session.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"
#include "libnode/Stream.h"
#include "libnode/TestSDM.h"
#include "localservice/LocalService.h"

using node_test::DPAdmin;
using node_test::RecordingListener;
using node_test::Worker;
using namespace std::chrono_literals;

namespace node_test {

inline std::string format(const char* fmt, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

// A session of its own with a recording listener, started; stopped and
// destroyed at the end.
struct Node {
  Node(Worker& worker, const std::string& name, DP::NetworkManager* manager = nullptr)
      : worker(worker), name(name), session(DP::getSession(name, &worker.processor, manager)) {
    session->start(&listener);
  }
  ~Node() {
    qrv_test::ScopedCapture gone(Log::MA1);
    DP::releaseSession(session, true);
    // The session is deleted on the worker once the last of its links has
    // let go of it, which may take a few turns of the worker's loop.
    EXPECT_TRUE(eventually([&] { return gone->contains("DP::Session::~Session(" + name + ")"); }))
        << name << " is never deleted";
    worker.drain();
  }
  DP::SessionImpl& impl() { return *static_cast<DP::SessionImpl*>(session); }

  Worker& worker;
  const std::string name;
  RecordingListener listener;
  DP::Session* session;
};

class SessionServiceTest : public ::testing::Test {
 protected:
  explicit SessionServiceTest(std::vector<std::string> args = {})
      : service(Testing::LocalServiceOptions{std::move(args)}) {}
  void SetUp() override {
    dp_test::createStaticObjects();
    ASSERT_NO_THROW(service.start());
    admin = std::make_unique<DPAdmin>(service);
  }
  void TearDown() override {
    DP::SessionMgr::instance().releaseAll();
    worker.drain();
  }
  int connect(Node& node, const char* name = nullptr) {
    return node.session->connectToServer(service.dpServerAddress(), service.dpServerPort(), name, 15);
  }
  // Waits for state 3 and answers the DID.
  uint32_t connected(Node& node, size_t times = 1) {
    EXPECT_TRUE(node.listener.waitFor("state 3", times));
    return node.session->getMyNodeId();
  }
  uint32_t lastPong(uint32_t did) {
    auto state = admin->state();
    const auto* node = DPAdmin::node(state, did);
    return node && node->operator[]("last_pong").IsUint() ? node->operator[]("last_pong").GetUint() : 0;
  }

  Testing::LocalService service;
  std::unique_ptr<DPAdmin> admin;
  Worker worker;
};

// The server writes often, so that only our own idle checks decide.
class ChattyServerTest : public SessionServiceTest {
 protected:
  ChattyServerTest() : SessionServiceTest({"--dp-keepalive", "0.3"}) {}
};

}  // namespace node_test

using node_test::ChattyServerTest;
using node_test::eventually;
using node_test::format;
using node_test::logHas;
using node_test::Node;
using node_test::SessionServiceTest;

TEST_F(SessionServiceTest, ConnectsIsWelcomedJoinsAndAnswersPing) {
  qrv_test::ScopedCapture log;
  admin->post("script", R"({"next_did": 7})");
  Node node(worker, "dp://local/");
  ASSERT_EQ(connect(node), DP::kDone);
  EXPECT_EQ(connected(node), 7u);
  EXPECT_EQ(connect(node), DP::kAlready);
  EXPECT_EQ(node.listener.states(), (std::vector<uint32_t>{1, 2, 3}));

  auto state = admin->state();
  const auto* me = DPAdmin::node(state, 7);
  ASSERT_NE(me, nullptr);
  EXPECT_STREQ((*me)["name"].GetString(), "STDNODE");
  // The Hello announces the port the session's peer listener holds.
  EXPECT_NE((*me)["p2p_port"].GetUint(), 0u);
  EXPECT_EQ((*me)["p2p_port"].GetUint(), node.impl().client().p2pPort());
  EXPECT_STREQ((*me)["local_ip"].GetString(), "127.0.0.1");
  const uint32_t key = (*me)["key"].GetUint();
  const std::string myDid = "DP:: My DID 7, My KEY 0x********, MyNet: " + format("0x%08X", state["my_net"].GetUint());
  EXPECT_TRUE(log->contains(myDid)) << myDid;
  for (const std::string& m : log->messages()) {
    EXPECT_EQ(m.find(std::to_string(key)), std::string::npos) << m;
    EXPECT_EQ(m.find(format("%08X", key)), std::string::npos) << m;
    EXPECT_EQ(m.find(format("%08x", key)), std::string::npos) << m;
  }

  ASSERT_EQ(node.session->join2Conference("room"), DP::kDone);
  ASSERT_TRUE(node.listener.waitFor("joined 1"));
  admin->post("send", R"({"did": 7, "kind": "ping", "value": 1234})");
  EXPECT_TRUE(eventually([&] { return lastPong(7) == 1234; }));
  EXPECT_EQ(node.listener.count("joined 1"), 1u);
  state = admin->state();
  ASSERT_EQ(state["conferences"].Size(), 1u);
  EXPECT_STREQ(state["conferences"][0]["name"].GetString(), "room");
  EXPECT_EQ(state["conferences"][0]["members"][0].GetUint(), 7u);

  EXPECT_EQ(node.session->cnfLeave(1), DP::kDone);
  EXPECT_TRUE(eventually([&] { return admin->state()["conferences"].Empty(); }));
  // Stopping says goodbye.
  EXPECT_EQ(node.session->stop(), DP::kDone);
  EXPECT_TRUE(eventually([&] {
    auto s = admin->state();
    for (const auto& closed : s["closed"].GetArray())
      if (closed["did"].IsUint() && closed["did"].GetUint() == 7) return std::string(closed["reason"].GetString()) == "Bye";
    return false;
  }));
  EXPECT_EQ(node.listener.count("destroyed"), 1u);
}

TEST_F(SessionServiceTest, DeclinesReachTheListener) {
  qrv_test::ScopedCapture log;
  Node node(worker, "dp://local/");
  ASSERT_EQ(connect(node, "me:1"), DP::kDone);
  connected(node);
  admin->post("script", R"({"decline_join": "conference is full"})");
  node.session->join2Conference("room");
  ASSERT_TRUE(node.listener.waitFor("declined room/conference is full"));
  EXPECT_TRUE(log->contains("DP:: server decline join to conference 'room': conference is full"));
  EXPECT_EQ(node.listener.count("joined 1"), 0u);
  EXPECT_EQ(node.session->cnfLeave(1), DP::kNotFound);

  Node declined(worker, "dp://other/");
  admin->post("script", R"({"decline_hello": "not today"})");
  ASSERT_EQ(connect(declined), DP::kDone);
  ASSERT_TRUE(declined.listener.waitFor("state 4"));
  EXPECT_EQ(declined.listener.states(), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_TRUE(log->contains("DP:: server decline our HELLO packet: not today"));
  EXPECT_EQ(declined.session->getMyNodeId(), 0u);
  EXPECT_FALSE(declined.session->isConnected());
}

TEST_F(SessionServiceTest, AFailedConnectEndsWithoutReady) {
  Node node(worker, "dp://closed/");
  // A port of the loopback on which nobody listens: the service's own,
  // stopped.
  const uint16_t port = service.dpServerPort();
  service.stop();
  ASSERT_EQ(node.session->connectToServer("127.0.0.1", port, nullptr, 5), DP::kDone);
  ASSERT_TRUE(node.listener.waitFor("state 4"));
  EXPECT_EQ(node.listener.states(), (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(SessionServiceTest, TheNetworkManagerMakesTheConnectionAndNamesTheAddress) {
  struct Manager : DP::NetworkManager {
    uint32_t getLocalIp(ASIO::IOStream*) override { return 0x0A010203; }
    std::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port, const std::string& text1,
                                                     const std::string& text2, uint32_t timeout, uint32_t mode,
                                                     ASIO::EventLoop& processor, Protocols::IProtocol* protocol) override {
      calls.push_back(host + ":" + std::to_string(port) + " '" + text1 + "' '" + text2 + "' " +
                      std::to_string(timeout) + " " + std::to_string(mode));
      auto connection = std::make_shared<ASIO::ClientConnection>(processor, protocol, "ClientConnection");
      connection->connect(host, port, timeout);
      return connection;
    }
    std::vector<std::string> calls;
  } manager;
  Node node(worker, "dp://managed/", &manager);
  node.impl().setNodeFlags(1);
  node.impl().setNodeText("text of the node");
  ASSERT_EQ(connect(node, "screen:42"), DP::kDone);
  const uint32_t did = connected(node);
  EXPECT_EQ(manager.calls, std::vector<std::string>{"127.0.0.1:" + std::to_string(service.dpServerPort()) + " '' '' 15 1"});
  auto state = admin->state();
  const auto* me = DPAdmin::node(state, did);
  ASSERT_NE(me, nullptr);
  EXPECT_STREQ((*me)["local_ip"].GetString(), "10.1.2.3");
  EXPECT_STREQ((*me)["name"].GetString(), "screen:42");
  EXPECT_STREQ((*me)["text"].GetString(), "text of the node");
  EXPECT_EQ((*me)["flags"].GetUint(), 1u);
}

TEST_F(SessionServiceTest, AClosedOrKickedLinkForgetsIdentityAndConferences) {
  admin->post("script", R"({"refuse_proxy": true})");
  Node node(worker, "dp://local/");
  connect(node);
  uint32_t did = connected(node);
  node.session->join2Conference("one");
  node.session->join2Conference("two");
  ASSERT_TRUE(node.listener.waitFor("joined 2"));
  admin->post("send", "{\"did\": " + std::to_string(did) + R"(, "kind": "cnf_kicked", "cid": 1})");
  ASSERT_TRUE(node.listener.waitFor("kicked 1"));
  EXPECT_EQ(node.session->cnfLeave(1), DP::kNotFound);
  EXPECT_EQ(node.session->sendDCNodeData(2, "peer", "x", 1), DP::kNotNow) << "no system proxy link";

  admin->post("drop", "{\"did\": " + std::to_string(did) + "}");
  ASSERT_TRUE(node.listener.waitFor("state 4"));
  EXPECT_EQ(node.session->getMyNodeId(), 0u);
  EXPECT_EQ(node.session->cnfLeave(2), DP::kNotFound);
  EXPECT_EQ(node.listener.count("state 4"), 1u);
}

TEST_F(SessionServiceTest, TheListenerMayStopAndReleaseItsSessionWhenTheLinkGoes) {
  Node keeper(worker, "dp://keeper/");  // keeps the worker's drain honest
  RecordingListener listener;
  DP::Session* session = DP::getSession("dp://self-release/", &worker.processor, nullptr);
  listener.hook = [&](const std::string& event) {
    if (event != "state 4") return;
    session->stop();
    DP::releaseSession(session, true);
  };
  session->start(&listener);
  session->connectToServer(service.dpServerAddress(), service.dpServerPort(), nullptr, 15);
  ASSERT_TRUE(listener.waitFor("state 3"));
  admin->post("drop", "{\"did\": " + std::to_string(session->getMyNodeId()) + "}");
  ASSERT_TRUE(listener.waitFor("destroyed"));
  worker.drain();
  EXPECT_EQ(listener.events(), (std::vector<std::string>{"state 1", "state 2", "state 3", "state 4", "destroyed"}));
}

TEST_F(ChattyServerTest, AnIdleLinkSendsKeepAliveAndStaysUp) {
  Node node(worker, "dp://local/");
  node.impl().setIOTimeOut(2, 4);
  connect(node);
  const uint32_t did = connected(node);
  auto keepAlives = [&] {
    auto state = admin->state();
    const auto* me = DPAdmin::node(state, did);
    return me && (*me)["packets"].HasMember("KeepAlive") ? (*me)["packets"]["KeepAlive"].GetUint() : 0u;
  };
  // Our KeepAlive goes out every second tick, a second apart here.
  EXPECT_TRUE(eventually([&] { return keepAlives() >= 3; }));
  EXPECT_EQ(node.listener.states(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ChattyServerTest, ASilencedServerIsLeftOnTheFourthTick) {
  qrv_test::ScopedCapture log;
  Node node(worker, "dp://local/");
  node.impl().setIOTimeOut(2, 4);
  connect(node);
  const uint32_t did = connected(node);
  // Alive past several ticks while the server writes.
  EXPECT_TRUE(eventually([&] {
    auto state = admin->state();
    const auto* me = DPAdmin::node(state, did);
    return me && (*me)["packets"].HasMember("KeepAlive");
  }));
  admin->post("script", R"({"stop_writing": true})");
  ASSERT_TRUE(node.listener.waitFor("state 4"));
  EXPECT_TRUE(logHas(log, "error on READ - IO Timeout"));
  EXPECT_EQ(node.listener.states(), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(node.session->getMyNodeId(), 0u);
}

TEST_F(SessionServiceTest, HostileServerBytesCloseOnlyThatLinkAndTheSessionConnectsAgain) {
  struct Row {
    const char* label;
    std::string send;  // the admin "send" body after the node's id
    std::string text;  // what the client logs for it; empty: any
  };
  const std::vector<Row> rows = {
      {"header announcing 524,289", R"("kind": "raw", "hex": "01000800 04000000")",
       "LPProtocol::onDataReceived() - Package too large (524289 bytes)"},
      {"length 7", R"("kind": "raw", "hex": "07000000 0b000000")",
       "LPProtocol::onDataReceived() - Package size (7 bytes) less then packet header size (8 bytes)"},
      {"type 0x7777", R"("kind": "raw", "hex": "08000000 77770000")",
       "DP::ControlProtocol: Can't create packet with size 8 and type 30583 (0x00007777)"},
      {"Welcome of length 24", R"("kind": "raw", "hex": "18000000 05000000", "zeros": 16)",
       "DP::ControlProtocol: Size of created packet is 20 (type 0x00000005) but requested 24"},
      {"second Ready", R"("kind": "raw", "hex": "08000000 09000000")",
       "Exception in DP::ControlProtocol::onGetPacket(0x0009) - CSProtocol::onReady() - hello packet already sent !"},
      {"ClientIP", R"("kind": "raw", "hex": "0c000000 010a0000 0100007f")",
       "Exception in DP::ControlProtocol::onGetPacket(0x0A01) - DP::ControlProtocol: Unknown how to apply packet 2561 "
       "(0x00000a01)"},
      {"a KV entry cut short", R"("kind": "raw", "hex": "0f000000 0e000000 01000001 616263")",
       "Exception in DP::ControlProtocol::onGetPacket(0x000E) - KVPacket::Iterator::testCString() can't found end of "
       "CString for 0x01000001"},
      {"a cut packet, then the end of the link", R"("kind": "raw", "hex": "14000000 05000000 07000000")", ""},
  };
  qrv_test::ScopedCapture log;
  Node bystander(worker, "dp://bystander/");
  connect(bystander);
  connected(bystander);
  Node node(worker, "dp://victim/");
  size_t round = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ++round;
    ASSERT_EQ(connect(node), DP::kDone);
    const uint32_t did = connected(node, round);
    ASSERT_NE(did, 0u);
    admin->post("send", "{\"did\": " + std::to_string(did) + ", " + row.send + "}");
    if (row.text.empty()) admin->post("drop", "{\"did\": " + std::to_string(did) + "}");
    ASSERT_TRUE(node.listener.waitFor("state 4", round));
    if (!row.text.empty()) {
      EXPECT_TRUE(logHas(log, "error on READ - " + row.text)) << row.text;
    }
    EXPECT_EQ(node.session->getMyNodeId(), 0u);
  }
  EXPECT_EQ(node.listener.count("state 3"), rows.size());
  EXPECT_EQ(node.listener.count("state 4"), rows.size());

  // The largest packet is taken: the link stays and answers a Ping after it.
  ASSERT_EQ(connect(node), DP::kDone);
  const uint32_t did = connected(node, rows.size() + 1);
  const uint32_t bin = 524288 - 24;
  char tail[9];
  std::snprintf(tail, sizeof tail, "%02x%02x%02x%02x", bin & 0xFF, (bin >> 8) & 0xFF, (bin >> 16) & 0xFF, bin >> 24);
  admin->post("send", "{\"did\": " + std::to_string(did) + R"(, "kind": "raw", "hex": "00000800 04000000 01000000 63000000 63000006 )" +
                          tail + "\", \"zeros\": " + std::to_string(bin) + "}");
  admin->post("send", "{\"did\": " + std::to_string(did) + R"(, "kind": "ping", "value": 1234})");
  EXPECT_TRUE(eventually([&] { return lastPong(did) == 1234; }));
  EXPECT_TRUE(logHas(log, "DP:: onNodeInfo conference 99 not found"));
  EXPECT_EQ(node.listener.count("state 4"), rows.size());

  // The other link carried on throughout.
  EXPECT_EQ(bystander.listener.states(), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(SessionServiceTest, StreamsStartJoinAndStopForEveryMember) {
  admin->post("script", R"({"next_did": 21})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  // One after the other: the server numbers its nodes in the order they arrive.
  ASSERT_EQ(connect(a, "alpha"), DP::kDone);
  ASSERT_EQ(connected(a), 21u);
  ASSERT_EQ(connect(b, "beta"), DP::kDone);
  ASSERT_EQ(connected(b), 22u);
  ASSERT_EQ(a.session->join2Conference("room"), DP::kDone);
  ASSERT_TRUE(a.listener.waitFor("joined 1"));
  ASSERT_EQ(b.session->join2Conference("room"), DP::kDone);
  ASSERT_TRUE(b.listener.waitFor("joined 1"));

  ASSERT_EQ(a.session->startStream(1, 1, "test"), DP::kDone);
  ASSERT_TRUE(a.listener.waitFor("strm-started 1 1"));
  ASSERT_TRUE(b.listener.waitFor("strm-started 1 1"));
  // The publisher reports itself at the root of the stream's tree.
  EXPECT_TRUE(eventually([&] {
    auto s = admin->state();
    return s["streams"].Size() == 1 && s["streams"][0]["tree"].HasMember("21") &&
           s["streams"][0]["tree"]["21"]["level"].GetInt() == 0;
  }));
  EXPECT_TRUE(b.listener.waitFor("strm-joined 1 1")) << "the publisher's report reaches the members";
  // A member joining later learns the stream with its tree.
  Node c(worker, "dp://c/");
  ASSERT_EQ(connect(c, "gamma"), DP::kDone);
  ASSERT_EQ(connected(c), 23u);
  ASSERT_EQ(c.session->join2Conference("room"), DP::kDone);
  ASSERT_TRUE(c.listener.waitFor("strm-started 1 1"));
  ASSERT_TRUE(c.listener.waitFor("strm-joined 1 1"));
  EXPECT_EQ(c.session->stopStream(1, 1), DP::kNotOwnStream);
  EXPECT_EQ(b.session->stopStream(1, 1), DP::kNotOwnStream);
  EXPECT_EQ(a.session->stopStream(1, 9), DP::kNotFound);
  EXPECT_EQ(a.session->stopStream(1, 1), DP::kDone);
  EXPECT_TRUE(a.listener.waitFor("strm-stoped 1 1"));
  EXPECT_TRUE(b.listener.waitFor("strm-stoped 1 1"));
  EXPECT_TRUE(c.listener.waitFor("strm-stoped 1 1"));
  EXPECT_TRUE(eventually([&] { return admin->state()["streams"].Empty(); }));
  EXPECT_EQ(a.session->stopStream(1, 1), DP::kNotFound) << "gone from the stream list";
}

namespace node_test {

constexpr uint32_t kProxyDid = 0xFFFF0001;

// The stream as a session holds it; null when it has none.
inline RefObj::Ptr streamOf(Node& node, uint32_t cnf, uint32_t strm) {
  return node.impl().cnfManager().getStream(cnf, strm);
}

inline void publish(Node& node, uint32_t index) {
  RefObj::Ptr s = streamOf(node, 1, 1);
  ASSERT_TRUE(s);
  const std::string payload = "unit " + std::to_string(index);
  auto* packet = new DP::Packets::P2PStrmData(static_cast<uint32_t>(payload.size()), payload.data());
  packet->setConferenceId(1);
  packet->setStreamId(1);
  packet->setDataIndex(index);
  s.as<DP::Stream>()->publish(packet);
}

// The indexes a member's stream hands its consumer, waiting for each; 0
// for one that did not come. Each payload must name its index.
inline std::vector<uint32_t> popIndexes(Node& node, size_t count) {
  std::vector<uint32_t> out;
  RefObj::Ptr s = streamOf(node, 1, 1);
  if (!s) return out;
  auto& sdm = static_cast<DP::CTestSDM&>(s.as<DP::Stream>()->sdm());
  for (size_t i = 0; i < count; ++i) {
    DP::Packets::P2PStrmData* packet = sdm.pop(15000);
    if (!packet) {
      out.push_back(0);
      continue;
    }
    const std::string payload(reinterpret_cast<const char*>(packet->payload()), packet->payloadSize());
    out.push_back(payload == "unit " + std::to_string(packet->dataIndex()) ? packet->dataIndex() : 0);
    packet->release();
  }
  return out;
}

inline std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// Streams and node data pass through the local service's system proxy.
class ProxyRoadTest : public SessionServiceTest {
 protected:
  // Members subscribe to the proxy a fifth of a second into a stream's life
  // instead of one and a half: the tests wait for the subscription, not its
  // time.
  void SetUp() override {
    DP::Stream::setProxyGrace({200, 180});
    SessionServiceTest::SetUp();
  }
  void TearDown() override {
    SessionServiceTest::TearDown();
    DP::Stream::setProxyGrace({});
  }
  // The node that the stream's tree shows as the member's seeder; 0 when none.
  uint32_t seederInTree(uint32_t did) {
    auto s = admin->state();
    if (s["streams"].Empty()) return 0;
    const auto& tree = s["streams"][0]["tree"];
    const std::string key = std::to_string(did);
    return tree.HasMember(key.c_str()) ? tree[key.c_str()]["sn"].GetUint() : 0;
  }
  bool proxyKeeps(uint32_t index) {
    auto s = admin->state();
    if (s["streams"].Empty()) return false;
    for (const auto& kept : s["streams"][0]["kept"].GetArray())
      if (kept.GetUint() == index) return true;
    return false;
  }
  size_t readyProxyLinks() {
    auto s = admin->state();
    size_t n = 0;
    for (const auto& link : s["proxy"]["links"].GetArray())
      if (link["connected"].GetBool() && link["ready"].GetBool()) ++n;
    return n;
  }
  // ownNetwork: the node is alone in its network, so it links to nobody but
  // the proxy and every stream reaches it through the proxy.
  void joinRoom(Node& node, const char* name, uint32_t did, bool ownNetwork = true) {
    if (ownNetwork) admin->post("script", R"({"net_id": {")" + std::to_string(did) + R"(": )" + std::to_string(did + 1000) + "}}");
    ASSERT_EQ(connect(node, name), DP::kDone);
    ASSERT_EQ(connected(node), did);
    ASSERT_EQ(node.session->join2Conference("room"), DP::kDone);
    ASSERT_TRUE(node.listener.waitFor("joined 1"));
  }
};

}  // namespace node_test

using node_test::kProxyDid;
using node_test::popIndexes;
using node_test::ProxyRoadTest;
using node_test::publish;
using node_test::range;
using node_test::streamOf;

TEST_F(ProxyRoadTest, ATestStreamReachesEveryMemberAndLateJoinersGetTheLastFive) {
  admin->post("script", R"({"next_did": 31})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 31);
  joinRoom(b, "beta", 32);
  ASSERT_TRUE(a.listener.waitFor("new-node " + std::to_string(kProxyDid) + " 1"));
  ASSERT_EQ(a.session->startStream(1, 1, "test"), DP::kDone);
  ASSERT_TRUE(b.listener.waitFor("strm-started 1 1"));
  ASSERT_TRUE(eventually([&] { return seederInTree(32) == kProxyDid; })) << "B reports the proxy as its seeder";

  for (uint32_t i = 1; i <= 7; ++i) publish(a, i);
  EXPECT_EQ(popIndexes(b, 7), range(1, 7));
  EXPECT_EQ(streamOf(b, 1, 1).as<DP::Stream>()->level, 2) << "below the proxy at level 1";
  ASSERT_TRUE(eventually([&] { return proxyKeeps(7); }));

  Node c(worker, "dp://c/");
  joinRoom(c, "gamma", 33);
  ASSERT_TRUE(eventually([&] { return seederInTree(33) == kProxyDid; }));
  for (uint32_t i = 8; i <= 10; ++i) publish(a, i);
  EXPECT_EQ(popIndexes(c, 8), range(3, 10)) << "the five kept, then the live ones";
  EXPECT_EQ(popIndexes(b, 3), range(8, 10));
  EXPECT_TRUE(b.listener.waitFor("strm-data 1 1", 10)) << "every packet is announced";

  EXPECT_EQ(b.session->stopStream(1, 1), DP::kNotOwnStream);
  EXPECT_EQ(a.session->stopStream(1, 1), DP::kDone);
  EXPECT_TRUE(a.listener.waitFor("strm-stoped 1 1"));
  EXPECT_TRUE(b.listener.waitFor("strm-stoped 1 1"));
  EXPECT_TRUE(c.listener.waitFor("strm-stoped 1 1"));
}

// Members of one network link to each other: a viewer takes the stream from
// its publisher instead of the proxy, is back on the proxy without a gap once
// the link is closed from the console, and a member of another network is
// never linked.
TEST_F(ProxyRoadTest, MembersOfOneNetworkLinkAndAViewerTakesTheStreamFromItsPublisher) {
  qrv_test::ScopedCapture log;
  admin->post("script", R"({"next_did": 61})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  auto linked = [](Node& node, uint32_t did) {
    return node.impl().runOnProcessor([&] {
      RefObj::Ptr n = node.impl().pathFinder().findNode(did);
      return n && n.as<DP::Node>()->connection() != nullptr;
    });
  };
  auto forwardedTo = [&](uint32_t did) {
    auto s = admin->state();
    const std::string key = std::to_string(did);
    const auto& forwarded = s["proxy"]["forwarded"];
    if (!forwarded.HasMember(key.c_str()) || !forwarded[key.c_str()].HasMember("P2PStrmData")) return 0u;
    return forwarded[key.c_str()]["P2PStrmData"].GetUint();
  };
  joinRoom(a, "alpha", 61, false);
  joinRoom(b, "beta", 62, false);
  ASSERT_TRUE(eventually([&] { return linked(a, 62) && linked(b, 61); }));
  EXPECT_TRUE(logHas(log, "New P2P client connected to 0.0.0.0:"));

  ASSERT_TRUE(a.listener.waitFor("new-node " + std::to_string(kProxyDid) + " 1"));
  ASSERT_EQ(a.session->startStream(1, 1, "test"), DP::kDone);
  ASSERT_TRUE(b.listener.waitFor("strm-started 1 1"));
  uint32_t next = 1;
  ASSERT_TRUE(eventually([&] { return seederInTree(62) == 61; })) << "B reports A as its seeder";
  const uint32_t viaProxy = forwardedTo(62);
  for (uint32_t i = 0; i < 5; ++i) publish(a, next + i);
  EXPECT_EQ(popIndexes(b, 5), range(next, next + 4));
  next += 5;
  EXPECT_EQ(streamOf(b, 1, 1).as<DP::Stream>()->level, 1) << "straight below the publisher";
  EXPECT_EQ(forwardedTo(62), viaProxy) << "the proxy forwards B nothing";

  std::string reply;
  ASSERT_TRUE(b.impl().runOnProcessor(
      [&] { return DP::LibNodeDbg::execute(b.impl(), "CloseP2PConnection", {"61"}, reply); }));
  EXPECT_EQ(reply, "  P2P Connection with node 61 'alpha' closed\r\n");
  for (uint32_t i = 0; i < 3; ++i) publish(a, next + i);
  ASSERT_TRUE(eventually([&] { return seederInTree(62) == kProxyDid; })) << "B is back on the proxy";
  for (uint32_t i = 3; i < 6; ++i) publish(a, next + i);
  EXPECT_EQ(popIndexes(b, 6), range(next, next + 5)) << "no index is lost on the way back";
  next += 6;
  EXPECT_GT(forwardedTo(62), viaProxy);

  Node c(worker, "dp://c/");
  joinRoom(c, "gamma", 63);
  ASSERT_TRUE(eventually([&] { return seederInTree(63) == kProxyDid; }));
  publish(a, next);
  EXPECT_EQ(popIndexes(c, 6), range(next - 5, next)) << "the five kept, then the live one";
  EXPECT_FALSE(linked(a, 63) || linked(b, 63) || linked(c, 61) || linked(c, 62)) << "another network";
  EXPECT_FALSE(logHas(log, "Try connect to node 63"));
}

TEST_F(ProxyRoadTest, NodeDataGoesThroughTheProxyByIdAndByName) {
  admin->post("script", R"({"next_did": 41})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha:1", 41);
  joinRoom(b, "beta:2", 42);
  ASSERT_TRUE(eventually([&] { return readyProxyLinks() == 2; }));
  RefObj::Ptr info;
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(info = b.session->getNodeInfo(41)); }));
  EXPECT_STREQ(info.as<DP::NodeInfo>()->name(), "alpha:1") << "members are known by their NodeInfo";
  EXPECT_FALSE(b.session->getNodeInfo(77));
  EXPECT_EQ(a.session->sendData2Node(1, 42, "hello", 5), DP::kDone);
  EXPECT_TRUE(b.listener.waitFor("node-data 41 hello"));
  EXPECT_EQ(a.session->sendDCNodeData(1, "beta", "by name", 7), DP::kDone);
  EXPECT_TRUE(b.listener.waitFor("dc-data alpha by name"));
  EXPECT_EQ(a.session->sendData2Node(9, 42, "x", 1), DP::kNotFound);
}

TEST_F(ProxyRoadTest, WithProxyLinksRefusedNodeDataHasNoWay) {
  qrv_test::ScopedCapture log;
  admin->post("script", R"({"next_did": 51, "refuse_proxy": true})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 51);
  joinRoom(b, "beta", 52);
  ASSERT_TRUE(eventually([&] { return admin->state()["proxy"]["closed"].Size() >= 2; }));
  EXPECT_EQ(a.session->sendData2Node(1, 52, "hello", 5), DP::kNotNow);
  EXPECT_TRUE(logHas(log, "DP::Conference[1]::sendData2Node(52) - not have connection with node and system proxy"));
  EXPECT_EQ(a.session->sendDCNodeData(1, "beta", "x", 1), DP::kNotNow);
  EXPECT_TRUE(logHas(log, "Conference[1]::sendDCNodeData(beta) - not have connection with node and system proxy"));
}

TEST_F(ProxyRoadTest, HostileProxyBytesCloseOnlyThatLinkAndTheStreamResumes) {
  qrv_test::ScopedCapture log;
  admin->post("script", R"({"next_did": 61})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 61);
  joinRoom(b, "beta", 62);
  ASSERT_EQ(a.session->startStream(1, 1, "test"), DP::kDone);
  ASSERT_TRUE(eventually([&] { return seederInTree(62) == kProxyDid; }));
  publish(a, 1);
  ASSERT_EQ(popIndexes(b, 1), range(1, 1));

  struct Row {
    const char* label;
    std::string hex;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"type 0x7777", "08000000 77770000", "DP::P2PCliProto: Can't create packet with size 8 and type 30583 (0x00007777)"},
      {"P2PStrmData of length 23", "17000000 03100000 000000000000000000000000000000",
       "Incorrect size (23) for P2PStrmData packet"},
      {"P2PNodeData to another node", "18000000 0d100000 01000000 3d000000 e7030000 00000000",
       "P2PProtocol::onNodeData() receive node data to 999 but our node is 62"},
      {"header announcing 524,289", "01000800 03100000", "LPProtocol::onDataReceived() - Package too large (524289 bytes)"},
  };
  uint32_t index = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const size_t closedBefore = admin->state()["proxy"]["closed"].Size();
    admin->post("send", R"({"did": 62, "proxy": true, "kind": "raw", "hex": ")" + row.hex + "\"}");
    ASSERT_TRUE(eventually([&] { return admin->state()["proxy"]["closed"].Size() > closedBefore; }));
    EXPECT_TRUE(eventually([&] { return logHas(log, row.text); })) << row.text;
    // Published while B links again: the proxy keeps it for B's subscribe.
    publish(a, ++index);
    EXPECT_EQ(popIndexes(b, 1), range(index, index));
  }
  EXPECT_EQ(b.session->getMyNodeId(), 62u) << "the server link carried on";
  auto s = admin->state();
  size_t aLinks = 0;
  for (const auto& closed : s["proxy"]["closed"].GetArray())
    if (closed.HasMember("did") && closed["did"].IsUint() && closed["did"].GetUint() == 61) ++aLinks;
  EXPECT_EQ(aLinks, 0u) << "A's proxy link was never touched";
}

namespace node_test {

// Takes every DC node data packet it is offered; called on the session's
// processor.
class TakingHook : public DP::DCDataHook {
 public:
  bool onDCNodeData(const DP::Packets::P2PDCNodeData& packet) override {
    seen.fetch_add(1);
    lastConference.store(packet.conferenceId());
    return true;
  }
  std::atomic<int> seen{0};
  std::atomic<uint32_t> lastConference{0};
};

}  // namespace node_test

TEST_F(ProxyRoadTest, TheReliableDataSenderFollowsTheProxyLinkAndTheListingsShowTheTree) {
  admin->post("script", R"({"next_did": 71})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 71);
  joinRoom(b, "beta", 72);
  ASSERT_EQ(a.session->startStream(1, 1, "test"), DP::kDone);
  ASSERT_TRUE(eventually([&] { return seederInTree(72) == kProxyDid; }));
  publish(a, 1);
  ASSERT_EQ(popIndexes(b, 1), range(1, 1));

  // B's destination for reliable data, and B's link to the proxy.
  auto links = [&] {
    std::pair<std::shared_ptr<ASIO::IOStream>, std::shared_ptr<ASIO::IOStream>> out;
    b.impl().runOnProcessor([&] {
      RefObj::Ptr s = streamOf(b, 1, 1);
      RefObj::Ptr proxy = b.impl().pathFinder().findNode(kProxyDid);
      if (s) out.first = dynamic_cast<DP::RDataSender&>(s.as<DP::Stream>()->rdm()).dst();
      if (proxy) out.second = proxy.as<DP::Node>()->connection();
      return true;
    });
    return out;
  };
  std::shared_ptr<ASIO::IOStream> proxyLink;
  EXPECT_TRUE(eventually([&] {
    auto [d, p] = links();
    proxyLink = p;
    return p && d == p;
  })) << "the proxy has joined the stream: reliable data goes there";
  EXPECT_STREQ(streamOf(a, 1, 1).as<DP::Stream>()->rdm().name(), "RDataReceiver");

  std::string conferences, stream, self;
  b.impl().runOnProcessor([&] {
    b.impl().cnfManager().dump(conferences);
    streamOf(b, 1, 1).as<DP::Stream>()->dump(stream);
    b.impl().pathFinder().findNode(72).as<DP::Node>()->dump(self);
    return true;
  });
  EXPECT_EQ(conferences, "Found 1 conference(s):\r\n  #1 'room' (nodes: 3, streams: 1)\r\n");
  EXPECT_EQ(stream.rfind("  Last received data IDX: 1\r\n  Current seeder 4294901761 '", 0), 0u) << stream;
  EXPECT_NE(stream.find("' (level: 2, delay: "), std::string::npos) << stream;
  EXPECT_NE(stream.find("    71 'alpha' receive from 71 'alpha' with level 0, delay 0\r\n"), std::string::npos) << stream;
  EXPECT_EQ(self.rfind("NODE #72 'beta' - SELF\r\n", 0), 0u) << self;

  // The proxy link fails; B links again and its reliable data follows.
  admin->post("send", R"({"did": 72, "proxy": true, "kind": "raw", "hex": "08000000 77770000"})");
  ASSERT_TRUE(eventually([&] {
    auto [d, p] = links();
    return p && p != proxyLink && d == p;
  })) << "a new proxy link is the destination";
  publish(a, 2);
  EXPECT_EQ(popIndexes(b, 1), range(2, 2));
}

TEST_F(ProxyRoadTest, ADCDataHookTakesNodeDataByNameBeforeTheListener) {
  admin->post("script", R"({"next_did": 81})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha:1", 81);
  joinRoom(b, "beta:2", 82);
  ASSERT_TRUE(eventually([&] { return readyProxyLinks() == 2; }));
  node_test::TakingHook hook;
  b.impl().setDataHook(&hook);
  EXPECT_EQ(a.session->sendDCNodeData(1, "beta", "first", 5), DP::kDone);
  EXPECT_TRUE(eventually([&] { return hook.seen.load() == 1; }));
  EXPECT_EQ(hook.lastConference.load(), 1u);
  b.impl().setDataHook(nullptr);
  EXPECT_EQ(a.session->sendDCNodeData(1, "beta", "second", 6), DP::kDone);
  EXPECT_TRUE(b.listener.waitFor("dc-data alpha second"));
  EXPECT_EQ(b.listener.count("dc-data alpha first"), 0u) << "the hook took the first";
  EXPECT_EQ(hook.seen.load(), 1);
}

namespace node_test {

// A screen of 256 x 64 in blocks of 32: 16 blocks.
constexpr uint32_t kScreenBlocks = 16;

// The codec's header wrapping: u32 length, the entries (width, height, block
// size), 12 zero bytes.
inline std::vector<uint8_t> screenHeader() {
  std::vector<uint8_t> out = {12, 0, 0, 0, 1, 0, 0, 1, 2, 0, 64, 0, 3, 0, 32, 0};
  out.insert(out.end(), 12, 0);
  return out;
}

// The bytes of a block in a frame: 300 bytes naming both.
inline std::vector<uint8_t> screenBlock(uint32_t number, uint32_t frame) {
  std::vector<uint8_t> out(300, static_cast<uint8_t>(number));
  out[0] = static_cast<uint8_t>(frame);
  return out;
}

// What a viewer has read through its facade.
struct ScreenSeen {
  std::vector<std::vector<uint8_t>> metas;
  std::map<uint32_t, std::vector<uint8_t>> blocks;
  std::map<uint32_t, int> times;  // how often each block came
  uint32_t largest = 0;           // the largest BLOCKS payload
  void read(DP::GNStream& stream) {
    while (DP::StrmDataImpl* data = stream.getData()) {
      const uint32_t type = data->flags() & 0xFFFF;
      if (type == DP::DT_META) metas.emplace_back(data->data(), data->data() + data->size());
      if (type == DP::DT_BLOCKS || type == DP::DT_BLOCKS_EOF) {
        largest = std::max(largest, data->size());
        data->openBlocks();
        DP::BlockInfo block;
        while (data->readBlock(block)) {
          blocks[block.number].assign(block.bytes, block.bytes + block.size);
          ++times[block.number];
        }
      }
      data->release();
    }
  }
  bool hasFrame(const std::map<uint32_t, uint32_t>& frameOf) const {
    for (uint32_t n = 0; n < kScreenBlocks; ++n) {
      auto it = blocks.find(n);
      const auto f = frameOf.find(n);
      if (it == blocks.end() || it->second != screenBlock(n, f == frameOf.end() ? 1 : f->second)) return false;
    }
    return true;
  }
};

class ScreenRoadTest : public ProxyRoadTest {
 protected:
  // A publishes a screen stream; B views it through the proxy.
  void startScreen(Node& a, Node& b, uint32_t viewerDid) {
    ASSERT_EQ(a.session->startStream(1, 2, "screen"), DP::kDone);
    ASSERT_TRUE(b.listener.waitFor("strm-started 1 1"));
    ASSERT_TRUE(eventually([&] { return seederInTree(viewerDid) == kProxyDid; }))
        << "the viewer takes the stream from the proxy";
  }
  static void sendFrame(DP::GNStream& stream, const std::vector<uint32_t>& numbers, uint32_t frame) {
    for (uint32_t n : numbers) {
      const auto bytes = screenBlock(n, frame);
      stream.addBlock(n, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    EXPECT_TRUE(stream.endFrame());
    EXPECT_FALSE(stream.endFrame()) << "nothing more in this frame";
  }
  static std::vector<uint32_t> allBlocks() {
    std::vector<uint32_t> out;
    for (uint32_t n = 0; n < kScreenBlocks; ++n) out.push_back(n);
    return out;
  }
};

}  // namespace node_test

using node_test::ScreenRoadTest;
using node_test::ScreenSeen;
using node_test::screenHeader;

TEST_F(ScreenRoadTest, ScreensReachViewersUnchangedAndALateJoinerGetsOneScreen) {
  admin->post("script", R"({"next_did": 91})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 91);
  joinRoom(b, "beta", 92);
  startScreen(a, b, 92);
  std::unique_ptr<DP::GNStream> pub(a.session->getStream(1, 1)), view(b.session->getStream(1, 1));
  ASSERT_TRUE(pub && view);
  EXPECT_STREQ(view->getName(), "screen");
  {
    qrv_test::ScopedCapture log;
    ASSERT_EQ(a.session->startStream(1, 1, "test"), DP::kDone);
    ASSERT_TRUE(b.listener.waitFor("strm-started 1 2"));
    EXPECT_EQ(b.session->getStream(1, 2), nullptr);
    EXPECT_TRUE(log->contains("DP::Stream 1:2 is not a Glintor stream (stream type is 1)"));
    EXPECT_EQ(b.session->getStream(1, 77), nullptr);
    EXPECT_TRUE(log->contains("DP::Stream 1:77 not found"));
  }
  EXPECT_EQ(view->node0(), 91u);

  const std::vector<uint8_t> header = screenHeader();
  pub->sendMeta(header.data(), static_cast<uint32_t>(header.size()));
  sendFrame(*pub, node_test::ScreenRoadTest::allBlocks(), 1);
  // The publisher's own reader shows how the facade cut the frame: a BLOCKS
  // packet whenever the next entry of 304 bytes would bring it to 2,000
  // bytes, the rest as the frame's end.
  std::vector<std::string> cut;
  EXPECT_TRUE(eventually([&] {
    while (DP::StrmDataImpl* data = pub->getData()) {
      const uint32_t type = data->flags() & 0xFFFF;
      std::string line = std::to_string(type);
      if (type == DP::DT_BLOCKS || type == DP::DT_BLOCKS_EOF) {
        data->openBlocks();
        DP::BlockInfo block;
        while (data->readBlock(block)) line += " " + std::to_string(block.number);
      }
      cut.push_back(line);
      data->release();
    }
    return cut.size() >= 4;
  }));
  EXPECT_EQ(cut, (std::vector<std::string>{"1", "8 0 1 2 3 4 5", "8 6 7 8 9 10 11", "9 12 13 14 15"}));
  ScreenSeen seen;
  EXPECT_TRUE(eventually([&] {
    seen.read(*view);
    return seen.hasFrame({});
  })) << "every block of the first frame";
  ASSERT_EQ(seen.metas.size(), 1u);
  EXPECT_EQ(seen.metas[0], header) << "the header unchanged";
  EXPECT_TRUE(view->hasMeta());

  sendFrame(*pub, {0, 1}, 2);
  EXPECT_TRUE(eventually([&] {
    seen.read(*view);
    return seen.hasFrame({{0, 2}, {1, 2}});
  })) << "the second frame's blocks";
  EXPECT_TRUE(eventually([&] { return pub->getFramesSent() >= 2; })) << "both frames went to the proxy";
  EXPECT_EQ(view->getFramesSent(), 0u) << "not the viewer's own stream";

  Node c(worker, "dp://c/");
  joinRoom(c, "gamma", 93);
  ASSERT_TRUE(eventually([&] { return seederInTree(93) == kProxyDid; }));
  std::unique_ptr<DP::GNStream> late(c.session->getStream(1, 1));
  ASSERT_TRUE(late);
  ScreenSeen lateSeen;
  EXPECT_TRUE(eventually([&] {
    lateSeen.read(*late);
    return lateSeen.hasFrame({{0, 2}, {1, 2}});
  })) << "the current screen";
  EXPECT_EQ(lateSeen.metas.size(), 1u);
  for (auto [number, times] : lateSeen.times) EXPECT_EQ(times, 1) << "block " << number << " once";
  EXPECT_LT(lateSeen.largest, 2000u) << "merged under 2,000 bytes";
}

TEST_F(ScreenRoadTest, APublisherSplitsForAnOlderProxyAndNothingIsLost) {
  admin->post("script", R"({"next_did": 101, "proxy_version": 65537})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 101);
  joinRoom(b, "beta", 102);
  startScreen(a, b, 102);
  std::unique_ptr<DP::GNStream> pub(a.session->getStream(1, 1)), view(b.session->getStream(1, 1));
  ASSERT_TRUE(pub && view);
  const uint64_t splitBefore =
      DP::GNDMStat::instance() ? DP::GNDMStat::instance()->value(DP::GNDMStat::SentSplitPackets) : 0;
  const std::vector<uint8_t> header = screenHeader();
  pub->sendMeta(header.data(), static_cast<uint32_t>(header.size()));
  sendFrame(*pub, node_test::ScreenRoadTest::allBlocks(), 1);
  sendFrame(*pub, {3, 4, 5}, 2);
  ScreenSeen seen;
  EXPECT_TRUE(eventually([&] {
    seen.read(*view);
    return seen.hasFrame({{3, 2}, {4, 2}, {5, 2}});
  })) << "every block, newest versions";
  ASSERT_NE(DP::GNDMStat::instance(), nullptr);
  EXPECT_GT(DP::GNDMStat::instance()->value(DP::GNDMStat::SentSplitPackets), splitBefore)
      << "the publisher split its BLOCKS packets";
}

TEST_F(ScreenRoadTest, ReliableDataReachesThePublisherInOrderAndIsResentAfterALostLink) {
  admin->post("script", R"({"next_did": 111})");
  Node a(worker, "dp://a/"), b(worker, "dp://b/");
  joinRoom(a, "alpha", 111);
  joinRoom(b, "beta", 112);
  startScreen(a, b, 112);
  std::unique_ptr<DP::GNStream> pub(a.session->getStream(1, 1)), view(b.session->getStream(1, 1));
  ASSERT_TRUE(pub && view);
  // B's reliable-data sender: its buffered packets and its destination.
  auto buffered = [&] {
    size_t count = 0;
    b.impl().runOnProcessor([&] {
      RefObj::Ptr s = streamOf(b, 1, 1);
      if (s) count = dynamic_cast<DP::RDataSender&>(s.as<DP::Stream>()->rdm()).buffer().count();
      return true;
    });
    return count;
  };
  auto destination = [&] {
    std::shared_ptr<ASIO::IOStream> dst;
    b.impl().runOnProcessor([&] {
      RefObj::Ptr s = streamOf(b, 1, 1);
      if (s) dst = dynamic_cast<DP::RDataSender&>(s.as<DP::Stream>()->rdm()).dst();
      return true;
    });
    return dst;
  };
  ASSERT_TRUE(eventually([&] { return destination() != nullptr; })) << "the proxy is B's destination";
  // "sid/type/payload" of what A reads.
  auto readAll = [&](size_t count) {
    std::vector<std::string> out;
    eventually([&] {
      while (DP::StrmRDataImpl* r = pub->getRData()) {
        out.push_back(std::to_string(r->sid()) + "/" + std::to_string(r->rdataType()) + "/" +
                      std::string(reinterpret_cast<const char*>(r->data()), r->size()));
        r->release();
      }
      return out.size() >= count;
    });
    return out;
  };
  qrv_test::ScopedCapture log;
  view->sendRData(0x10000005, 3, "one", 3, false);
  view->sendRData(6, 4, "two", 3, false);
  view->sendRData(7, 3, "three", 5, true);
  EXPECT_EQ(readAll(3), (std::vector<std::string>{"5/3/one", "6/4/two", "7/3/three"}))
      << "in order, the sid cut to 28 bits";
  EXPECT_TRUE(eventually([&] { return buffered() == 0; })) << "the acknowledgement frees them all";
  EXPECT_EQ(view->getRData(), nullptr) << "the viewer has no receiver";
  EXPECT_TRUE(log->contains("SID is too large 0x10000005"));
  EXPECT_TRUE(log->contains("Try get RData with NULL RD Receiver"));

  // Lost on the way: kept until the link to the proxy is made anew.
  admin->post("script", R"({"hold_rdata": true})");
  view->sendRData(8, 3, "four", 4, true);
  EXPECT_TRUE(eventually([&] { return buffered() == 1; }));
  std::shared_ptr<ASIO::IOStream> before = destination();
  admin->post("script", R"({"hold_rdata": false})");
  admin->post("send", R"({"did": 112, "proxy": true, "kind": "raw", "hex": "08000000 77770000"})");
  ASSERT_TRUE(eventually([&] {
    auto d = destination();
    return d && d != before;
  })) << "a new proxy link";
  EXPECT_EQ(readAll(1), std::vector<std::string>{"8/3/four"}) << "resent on the new link";
  EXPECT_TRUE(eventually([&] { return buffered() == 0; }));
}
