// The peer listener on real loopback sockets (its ports, its accept errors
// and the accepting side of the handshake) and the session's debug console
// plug-in.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "NodeTestSupport.h"
#include "common/AppDebug.h"
#include "common/Buffer.h"
#include "qrv_test/LogCapture.h"
#include "libdp/Packets.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/LibNodeDbg.h"
#include "libnode/Node.h"
#include "libnode/P2PListener.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"
#include "libnode/SessionMgr.h"

namespace listener_test {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

constexpr uint32_t kMe = 5;
constexpr uint32_t kMyKey = 0x1234;
constexpr uint32_t kProxy = 7;
constexpr uint32_t kPeer = 8;

uint32_t typeOf(const std::vector<uint8_t>& bytes) {
  uint32_t type = 0;
  std::memcpy(&type, bytes.data() + 4, 4);
  return type;
}

// A plain blocking client of the listener.
class RawPeer {
 public:
  explicit RawPeer(uint16_t port) : m_socket(m_io) {
    m_socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
  }
  void send(DP::Packets::BasePacket* packet) {
    boost::asio::write(m_socket, boost::asio::buffer(packet->data(), packet->size()));
    packet->release();
  }
  // The types of every packet until the listener closes the link; none
  // when it is still open after the time-out.
  std::optional<std::vector<uint32_t>> typesUntilClosed(std::chrono::milliseconds timeout = 10s) {
    std::vector<uint32_t> types;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{m_socket.native_handle(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      uint32_t header[2];
      boost::system::error_code ec;
      boost::asio::read(m_socket, boost::asio::buffer(header, sizeof header), ec);
      if (ec) return types;
      std::vector<uint8_t> body(header[0] - 8);
      boost::asio::read(m_socket, boost::asio::buffer(body), ec);
      if (ec) return types;
      types.push_back(header[1]);
      bodies.push_back(std::move(body));
    }
  }
  std::vector<std::vector<uint8_t>> bodies;

 private:
  boost::asio::io_context m_io;
  tcp::socket m_socket;
};

// count ports in a row that nobody holds, from the first one.
uint16_t freeRun(int count) {
  boost::asio::io_context io;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tcp::acceptor probe(io, tcp::endpoint(tcp::v4(), 0));
    const uint16_t first = probe.local_endpoint().port();
    probe.close();
    if (first > 65535 - count) continue;
    bool free = true;
    for (int i = 0; i < count && free; ++i) {
      tcp::acceptor a(io);
      boost::system::error_code ec;
      a.open(tcp::v4(), ec);
      a.bind(tcp::endpoint(tcp::v4(), static_cast<uint16_t>(first + i)), ec);
      free = !ec;
    }
    if (free) return first;
  }
  ADD_FAILURE() << "no free run of ports";
  return 0;
}

class P2PListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dp_test::createStaticObjects();
    session = static_cast<DP::SessionImpl*>(DP::getSession("dp://p2p-listener/", &worker.processor, nullptr));
    session->start(&events);
    onLoop([&] {
      session->client().setIdentity(kMe, kMyKey, 1);
      session->cnfManager().createConference(1, "room", 0);
      conference = session->cnfManager().getConference(1);
      for (auto [id, flags, name] : {std::tuple{kProxy, 2u, "system proxy"}, {kPeer, 0u, "peer"}}) {
        DP::Packets::NodeInfo info;
        info.setNodeId(id);
        info.setConferenceId(1);
        info.addCString(1, name);
        info.addUInt32(2, flags);
        // Another network: the session makes no link of its own to the peer.
        info.addUInt32(4, id == kPeer ? 2 : 1);
        conference.as<DP::Conference>()->onNodeInfo(info);
      }
      conference.as<DP::Conference>()->onStrmStarted(1, 1, "test", kProxy);
    });
  }
  void TearDown() override {
    onLoop([&] {
      for (auto& l : listeners) l->stop();
      listeners.clear();
      for (auto& link : links) link->close();
      links.clear();
      conference.reset();
    });
    session->stop();
    DP::releaseSession(session, true);
    DP::SessionMgr::instance().releaseAll();
    worker.drain();
  }
  template <class Fn>
  void onLoop(Fn fn) {
    worker.onLoop(fn);
  }
  // An opened listener of the session, stopped at the end.
  std::shared_ptr<DP::P2PListener> listen(uint16_t basePort, const boost::system::error_code& failFirst = {}) {
    auto listener = std::make_shared<DP::P2PListener>(*session);
    onLoop([&] {
      listener->setFdRetryMs(30);
      listener->failNextAccept(failFirst);
      listener->open(basePort);
    });
    listeners.push_back(listener);
    return listener;
  }
  DP::Packets::P2PHello* hello(uint32_t calleeDid, uint32_t calleeKey, uint32_t callerDid) {
    auto* h = new DP::Packets::P2PHello();
    h->setCalleeDid(calleeDid);
    h->setCalleeKey(calleeKey);
    h->setCallerDid(callerDid);
    h->setCallerKey(0x9999);
    return h;
  }
  DP::Node& node(uint32_t id) { return *session->pathFinder().findNode(id).as<DP::Node>(); }

  node_test::Worker worker;
  node_test::RecordingListener events;
  DP::SessionImpl* session = nullptr;
  RefObj::Ptr conference;
  std::vector<std::shared_ptr<DP::P2PListener>> listeners;
  std::vector<std::shared_ptr<ASIO::IOStream>> links;
};

}  // namespace listener_test

using listener_test::P2PListenerTest;

TEST(P2PListenerSetting, TheBasePortIsADecimalNumberElseASystemPort) {
  const std::pair<const char*, uint16_t> rows[] = {
      {nullptr, 5040}, {"5100", 5100}, {"0", 0}, {"abc", 0}, {"", 0}, {"-1", 0}, {"70000", 0}, {"5100x", 5100}};
  for (const auto& [text, port] : rows)
    EXPECT_EQ(DP::P2PListener::basePortOf(text), port) << (text ? text : "(unset)");
}

TEST(P2PListenerSetting, OnlyAClosedAcceptorEndsAccepting) {
  using After = DP::P2PListener::AfterError;
  namespace err = boost::asio::error;
  const std::pair<boost::system::error_code, After> rows[] = {
      {err::operation_aborted, After::Stop},
      {err::connection_aborted, After::AcceptNow},
      {err::connection_reset, After::AcceptNow},
      {boost::system::error_code(EMFILE, boost::system::system_category()), After::RetryLater},
      {boost::system::error_code(ENFILE, boost::system::system_category()), After::RetryLater},
      {err::no_buffer_space, After::RetryLater},
  };
  for (const auto& [ec, after] : rows) EXPECT_EQ(DP::P2PListener::afterError(ec), after) << ec.message();
}

TEST_F(P2PListenerTest, BindsTheFirstFreePortOfTheRangeElseASystemPort) {
  struct Row {
    const char* label;
    int taken;  // ports held from the base on
    bool base;  // false: base port 0
    int expected;  // offset from the base; -1: a system port outside the range
  };
  const Row rows[] = {
      {"the first two taken", 2, true, 2},
      {"all eleven taken", 11, true, -1},
      {"base 0", 0, false, -1},
      {"nothing taken", 0, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    qrv_test::ScopedCapture log(Log::WRN | Log::PNC);
    const uint16_t base = listener_test::freeRun(11);
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> held;
    for (int i = 0; i < row.taken; ++i)
      held.push_back(std::make_unique<boost::asio::ip::tcp::acceptor>(
          io, boost::asio::ip::tcp::endpoint(boost::asio::ip::tcp::v4(), static_cast<uint16_t>(base + i))));
    auto listener = listen(row.base ? base : 0);
    const uint16_t port = listener->getLocalPort();
    ASSERT_NE(port, 0);
    if (row.expected >= 0) {
      EXPECT_EQ(port, base + row.expected);
    } else if (row.base) {
      EXPECT_TRUE(port < base || port > base + 10) << port;
    }
    for (int i = 0; i < row.taken; ++i)
      EXPECT_TRUE(node_test::logHas(log, "Failed bind P2P listener on port " + std::to_string(base + i) + ": ")) << i;
    EXPECT_EQ(node_test::logHas(log, "Failed bind P2P listener"), row.taken > 0);
    listener_test::RawPeer peer(port);  // it accepts
  }
}

TEST_F(P2PListenerTest, AnAcceptErrorOtherThanClosingKeepsTheListenerAccepting) {
  const std::pair<const char*, boost::system::error_code> rows[] = {
      {"aborted connection", boost::asio::error::connection_aborted},
      {"descriptor table full", boost::system::error_code(EMFILE, boost::system::system_category())},
      {"system file table full", boost::system::error_code(ENFILE, boost::system::system_category())},
  };
  for (const auto& [label, ec] : rows) {
    SCOPED_TRACE(label);
    qrv_test::ScopedCapture log(Log::INF | Log::FLT);
    auto listener = listen(0, ec);
    EXPECT_TRUE(node_test::eventually([&] {
      return node_test::logHas(log, "Error in P2PListener::iosAccepted #" + std::to_string(ec.value()) + " - ");
    }));
    listener_test::RawPeer peer(listener->getLocalPort());
    EXPECT_TRUE(node_test::eventually([&] {
      return node_test::logHas(log, "New P2P client connected to 0.0.0.0:" + std::to_string(listener->getLocalPort()) + ": ");
    }));
    EXPECT_TRUE(node_test::logHas(log, " from 127.0.0.1:"));
  }

  // A closed listener takes nobody, and says nothing about its cancelled accept.
  qrv_test::ScopedCapture log(Log::FLT);
  auto listener = listen(0);
  const uint16_t port = listener->getLocalPort();
  onLoop([&] { listener->stop(); });
  EXPECT_THROW(listener_test::RawPeer{port}, boost::system::system_error);
  worker.drain();
  EXPECT_FALSE(node_test::logHas(log, "Error in P2PListener::iosAccepted"));
}

TEST_F(P2PListenerTest, TheAcceptingSideChecksTheHelloAndWelcomesOnlyANodeItTakes) {
  const uint16_t port = session->client().p2pPort();
  ASSERT_NE(port, 0) << "the started client listens";
  struct Row {
    const char* label;
    uint32_t calleeDid, calleeKey, caller;
    std::vector<uint32_t> answer;  // what comes before the link closes
    bool closes;
  };
  const Row rows[] = {
      {"another DID", listener_test::kMe + 1, listener_test::kMyKey, listener_test::kPeer, {}, true},
      {"a wrong KEY", listener_test::kMe, listener_test::kMyKey + 1, listener_test::kPeer, {}, true},
      {"a node the session does not know", listener_test::kMe, listener_test::kMyKey, 99, {DP::Packets::kBye}, true},
      {"a member", listener_test::kMe, listener_test::kMyKey, listener_test::kPeer, {DP::Packets::kP2PWelcome}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    listener_test::RawPeer peer(port);
    peer.send(hello(row.calleeDid, row.calleeKey, row.caller));
    auto types = peer.typesUntilClosed(row.closes ? 10s : 500ms);
    if (row.closes) {
      ASSERT_TRUE(types.has_value()) << "the link stays open";
      EXPECT_EQ(*types, row.answer);
      continue;
    }
    EXPECT_FALSE(types.has_value()) << "the link was closed";
    ASSERT_FALSE(peer.bodies.empty());
    uint32_t words[4];
    std::memcpy(words, peer.bodies[0].data() + 4, sizeof words);
    EXPECT_EQ(words[0], listener_test::kPeer) << "the caller's DID, then its KEY, then ours";
    EXPECT_EQ(words[1], 0x9999u);
    EXPECT_EQ(words[2], listener_test::kMe);
    EXPECT_EQ(words[3], listener_test::kMyKey);
    bool linked = false;
    onLoop([&] { linked = node(listener_test::kPeer).connection() != nullptr; });
    EXPECT_TRUE(linked);
  }
}

namespace listener_test {

// Replies the console would write to its connection.
std::string& consoleOut() {
  static std::string out;
  return out;
}

}  // namespace listener_test

TEST_F(P2PListenerTest, TheConsolePlugInAnswersEachCommand) {
  Protocols::AppDebug::setReplySender([](ASIO::IOStream&, Utils::IBuffer* buffer) {
    listener_test::consoleOut().append(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    buffer->release();
  });
  std::shared_ptr<dp_test::PacketStream> peerLink;
  onLoop([&] {
    auto* protocol = new DP::P2PProtocol(*session, DP::P2PProtocol::kInitiated);
    protocol->setPeer(listener_test::kPeer, 0x9999);
    peerLink = std::make_shared<dp_test::PacketStream>(worker.processor, protocol);
    links.push_back(peerLink);
    peerLink->onConnected();
  });
  DP::LibNodeDbg plugin(*session);
  auto run = [&](const char* command, std::vector<std::string> words) {
    listener_test::consoleOut().clear();
    Protocols::AppDebug::Args args(words.begin(), words.end());
    const bool ours = plugin.onCommand(*peerLink, command, args);
    return ours ? listener_test::consoleOut() : std::string("(not ours)");
  };

  plugin.help(*peerLink);
  EXPECT_EQ(listener_test::consoleOut(),
            "  --- LibNode plugin commands ---\r\n"
            "  nodelist a|i - list all ACTIVE or INACTIVE nodes\r\n"
            "  nodeinfo <did> - show information about node with dynamic ID <did>\r\n"
            "  myinfo - show information about my(self) node\r\n"
            "  nodemsg <cnfDid> <nodeDid> <message> - send debug message <message> to node <did> (P2PNodeData)\r\n"
            "  cnflist - list all joined conferences\r\n"
            "  cnfinfo <did> - show information about conference with dynamic id <did>\r\n"
            "  cnfleave <did> - leave from conference <did>\r\n"
            "  cnfjoin <uid> - join to conference with UID/Name <uid>\r\n"
            "  strminfo <cnfDid> <strmDid> - show information about stream\r\n"
            "  fixstrm <cnfDid> <strmDid> - launch PathFinder::fixUpStream with full debug for stream\r\n"
            "  CloseP2PConnection <did> - close peer 2 peer connection with node <did>\r\n");

  const std::string listType =
      "ERROR: please specify list tupe. Use 'a' for active nodes or 'i' for inactive nodes.\r\n";
  struct Row {
    const char* command;
    std::vector<std::string> args;
    std::string reply;
  };
  const std::vector<Row> rows = {
      {"nodelist", {"a"}, "Found 2 active node(s):\r\n  Node #7 'system proxy'\r\n  Node #8 'peer'\r\n"},
      {"nodelist", {"i"}, "Found 0 inactive node(s):\r\n"},
      {"nodelist", {"x"}, listType},
      {"nodelist", {}, listType},
      {"nodeinfo", {}, "ERROR: Please specify the node dynamic id\r\n"},
      {"nodeinfo", {"99"}, "ERROR: Node with dynamic ID 99 not found.\r\n"},
      {"myinfo", {}, "ERROR: Can't found self node! Is client connected to server ?\r\n"},
      {"cnfinfo", {}, "ERROR: Please specify the conference dynamic id\r\n"},
      {"cnfinfo", {"4"}, "ERROR: Conference with dynamic ID 4 not found.\r\n"},
      {"strminfo", {"1"}, "ERROR: Please specify the stream dynamic id\r\n"},
      {"strminfo", {"1", "9"}, "ERROR: Stream with dynamic ID 9 not found.\r\n"},
      {"fixstrm", {"1", "1"}, "DONE (see details in log file)\r\n"},
      {"cnfleave", {"1"}, "dpLeaveConference() - return 0\r\n"},
      {"cnfleave", {"3"}, "ERROR: Conference with dynamic ID 3 not found.\r\n"},
      {"cnfjoin", {}, "ERROR: Please specify the conference UID/Name\r\n"},
      {"cnfjoin", {"room2"}, "dpJoin2Conference() - return 0\r\n"},
      {"nodemsg", {"1", "8"}, "ERROR: Please specify conference ID, node ID and message\r\n"},
      {"nodemsg", {"1", "7", "hi"}, "ERROR: can't send data to this node (check logs)\r\n"},
      {"CloseP2PConnection", {"7"}, "ERROR: I am not connected with node 7 'system proxy'\r\n"},
      {"CloseP2PConnection", {"99"}, "ERROR: Node with dynamic ID 99 not found.\r\n"},
      {"nodelists", {"a"}, "(not ours)"},
  };
  for (const Row& row : rows) EXPECT_EQ(run(row.command, row.args), row.reply) << row.command;

  const std::string info = run("nodeinfo", {"8"});
  EXPECT_EQ(info.rfind("NODE #8 'peer'\r\n  Key: 0xFFFFFFFF\r\n", 0), 0u) << info;
  EXPECT_EQ(run("strminfo", {"1", "1"}).rfind("  Last received data IDX: ", 0), 0u);
  EXPECT_NE(run("cnflist", {}).find("room"), std::string::npos);

  // With a link the message goes over it, and the link can be closed.
  bool assigned = false;
  onLoop([&] { assigned = node(listener_test::kPeer).assignConnection(peerLink); });
  ASSERT_TRUE(assigned);
  const size_t before = peerLink->sent.size();
  EXPECT_EQ(run("nodemsg", {"1", "8", "hi"}), "SENT\r\n");
  ASSERT_GT(peerLink->sent.size(), before);
  EXPECT_EQ(listener_test::typeOf(peerLink->sent.back()), DP::Packets::kP2PNodeData);
  EXPECT_EQ(run("CloseP2PConnection", {"8"}), "  P2P Connection with node 8 'peer' closed\r\n");
  onLoop([&] { EXPECT_EQ(node(listener_test::kPeer).connection(), nullptr); });
  EXPECT_EQ(run("CloseP2PConnection", {"8"}), "ERROR: I am not connected with node 8 'peer'\r\n");

  listener_test::consoleOut().clear();
  plugin.onMemStat(*peerLink, {});
  const std::string status = listener_test::consoleOut();
  EXPECT_EQ(status.rfind("  --- LibNode ---\r\n  Node              in use: ", 0), 0u) << status;
  EXPECT_NE(status.find(" (active: 2, inactive: 0)\r\n  Conference        in use: "), std::string::npos) << status;
  EXPECT_NE(status.find("\r\n  Limits balance          : "), std::string::npos) << status;
  Protocols::AppDebug::setReplySender(nullptr);
}
