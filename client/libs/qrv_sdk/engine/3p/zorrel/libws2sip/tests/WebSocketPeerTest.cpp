// Our WebSocket against a python3-websockets peer on loopback, in both roles.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "qrv_test/StreamFakes.h"
#include "WsTestSupport.h"
#include "common/ClientConnection.h"
#include "common/Connection.h"
#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/TCPAcceptor.h"

using namespace ws_test;

namespace web_socket_peer_test {

// The letters step by 7 modulo 26 (a, h, o, v, c, ...), so neighbouring bytes differ and misplaced
// data shows in a comparison. The peer script must build the same text, since the fragment test
// compares its bytes with pattern(30000).
std::string pattern(size_t size) {
  std::string s(size, ' ');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

// The python peer as a child process, stopped at the end of the test.
class Peer {
 public:
  explicit Peer(const std::string& args) {
    // exec puts python in the place of the shell that popen starts, so pclose waits for the peer
    // itself. The arguments pass through the shell unquoted and are split at spaces.
    const std::string cmd = "exec /usr/bin/python3 " WS_PEER_SCRIPT " " + args;
    m_pipe = popen(cmd.c_str(), "r");
  }
  ~Peer() {
    // The signal has to come before pclose, which blocks until the child exits. In client mode
    // startServer is not called, so m_pid stays 0 and the child is left to end by itself; kill
    // with pid 0 would signal our own process group.
    if (m_pid > 0) kill(m_pid, SIGTERM);
    if (m_pipe) pclose(m_pipe);
  }
  std::string readLine() {
    char line[256];
    if (!m_pipe || !std::fgets(line, sizeof line, m_pipe)) return {};
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // Server mode: its first line is "<port> <pid>".
  uint16_t startServer() {
    unsigned port = 0;
    int pid = 0;
    // Port 0 stands for failure, and the tests assert against it. A peer that dies before printing
    // gives an empty line, for which sscanf returns EOF.
    if (std::sscanf(readLine().c_str(), "%u %d", &port, &pid) != 2) return 0;
    m_pid = pid;
    return static_cast<uint16_t>(port);
  }

 private:
  FILE* m_pipe = nullptr;
  int m_pid = 0;
};

struct Errors : Protocols::IProtocol::IErrorHandler {
  bool onError(ASIO::IOStream*, uint32_t op, const ASIO::Error& error) override {
    list.push_back(std::to_string(op) + ":" + error.message);
    return true;
  }
  std::vector<std::string> list;
};

// Sends the upgrade request as soon as the stream is connected, so a test has only to connect.
// Disconnects are counted in an int that belongs to the fixture and has to outlive the callbacks.
class ClientSocket : public RecordingSocket {
 public:
  ClientSocket(std::shared_ptr<Record> record, std::string host, int* disconnected, std::string path)
      : RecordingSocket(std::move(record)),
        m_host(std::move(host)),
        m_path(std::move(path)),
        m_disconnected(disconnected) {}
  void onConnected(ASIO::IOStream* stream) override {
    RecordingSocket::onConnected(stream);
    sendHandshakeRequest(m_path, m_host);
  }
  void onDisconnected(ASIO::IOStream*) override { ++*m_disconnected; }

 private:
  std::string m_host;
  std::string m_path;
  int* m_disconnected;
};

class WebSocketPeerTest : public ::testing::Test {
 protected:
  // Starts the upgrade of path; answers when it is done or has failed.
  void start(uint16_t port, const std::string& path) {
    record = std::make_shared<Record>();
    socket = new ClientSocket(record, "127.0.0.1:" + std::to_string(port), &disconnected, path);
    socket->setErrorHandler(&errors);
    connection = std::make_shared<ASIO::ClientConnection>(loop, socket, "WSClient");
    connection->connect("127.0.0.1", port, 10);
    // Any of the three outcomes ends the wait, so passing here does not mean that the upgrade
    // succeeded; the caller looks at the handshakes or the errors.
    ASSERT_TRUE(qrv_test::runUntil(
        loop, [&] { return record->handshakes == 1 || disconnected || !errors.list.empty(); }));
  }
  void connect(uint16_t port) {
    start(port, "/echo");
    ASSERT_EQ(record->handshakes, 1) << (errors.list.empty() ? "" : errors.list[0]);
  }
  size_t count(uint32_t opcode) const {
    size_t n = 0;
    for (const Frame& f : record->frames) n += f.opcode == opcode;
    return n;
  }
  // Sends a text and waits for its echo.
  bool roundTrip(const std::string& text) {
    // Taken before the send, so that only an echo arriving later ends the wait.
    const size_t before = count(1);
    if (!socket->sendFrame(true, 1, text.data(), static_cast<uint32_t>(text.size()))) return false;
    if (!qrv_test::runUntil(loop, [&] { return count(1) > before || disconnected; })) return false;
    // Searches from the back, since pings may have been recorded after the echo.
    for (auto it = record->frames.rbegin(); it != record->frames.rend(); ++it)
      if (it->opcode == 1) return it->data == text;
    return false;
  }
  // Has the server start the close: it is told the code in a text such as "close 1000", its close
  // frame is recorded, and the socket must then disconnect once without an error.
  void closeWith(uint32_t code) {
    const std::string command = "close " + std::to_string(code);
    ASSERT_TRUE(socket->sendFrame(true, 1, command.data(), static_cast<uint32_t>(command.size())));
    ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return disconnected == 1; }));
    ASSERT_EQ(count(8), 1u);
    for (const Frame& f : record->frames) {
      if (f.opcode != 8) continue;
      ASSERT_GE(f.data.size(), 2u);
      // The code is the first two payload bytes, high byte first: 1000 arrives as 03 E8, and (3 <<
      // 8) | 232 is 1000. The casts keep E8 from turning negative where char is signed.
      EXPECT_EQ((uint8_t(f.data[0]) << 8) | uint8_t(f.data[1]), static_cast<int>(code));
    }
    EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateClosed);
    // list[0] is evaluated only if the expectation fails, and then the list has an entry.
    EXPECT_TRUE(errors.list.empty()) << errors.list[0];
  }

  ASIO::EventLoop loop;
  std::shared_ptr<Record> record;
  ClientSocket* socket = nullptr;
  std::shared_ptr<ASIO::ClientConnection> connection;
  Errors errors;
  int disconnected = 0;
};

TEST_F(WebSocketPeerTest, ClientExchangesMessagesAndSurvivesKeepAlivePings) {
  Peer peer("server");
  const uint16_t port = peer.startServer();
  ASSERT_NE(port, 0);
  connect(port);
  // 10 fits the 7-bit length field, while 200 and 30000 need the 16-bit one.
  for (size_t size : {10u, 200u, 30000u}) EXPECT_TRUE(roundTrip(pattern(size))) << size;
  // The server pings every 0.1 s and gives up on a ping after 1 s without
  // its pong: fifteen pings mean our pongs were taken.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return count(9) >= 15 || disconnected; }));
  EXPECT_EQ(disconnected, 0);
  EXPECT_TRUE(roundTrip("still here"));
  closeWith(1000);
}

TEST_F(WebSocketPeerTest, ClientReceivesAFragmentedMessageWhole) {
  Peer peer("server");
  const uint16_t port = peer.startServer();
  ASSERT_NE(port, 0);
  connect(port);
  // Six fragments of 5000 bytes make the 30000 compared below.
  const std::string command = "fragments 6 5000";
  ASSERT_TRUE(socket->sendFrame(true, 1, command.data(), static_cast<uint32_t>(command.size())));
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return count(1) == 1 || disconnected; }));
  EXPECT_EQ(disconnected, 0);
  for (const Frame& f : record->frames) {
    if (f.opcode == 1) {
      EXPECT_EQ(f.data, pattern(30000));
    }
  }
  // No continuation frame may reach onFrame: the parts are joined first.
  EXPECT_EQ(count(0), 0u);
  EXPECT_TRUE(roundTrip("after"));
  closeWith(1000);
}

TEST_F(WebSocketPeerTest, ClientEndsCleanlyWhenTheServerGoesAway) {
  Peer peer("server");
  const uint16_t port = peer.startServer();
  ASSERT_NE(port, 0);
  connect(port);
  EXPECT_TRUE(roundTrip("hello"));
  closeWith(1001);
}

TEST_F(WebSocketPeerTest, ClientRefusedWithNotFoundAndConnectionCloseReportsTheStatus) {
  Peer peer("server");
  const uint16_t port = peer.startServer();
  ASSERT_NE(port, 0);
  // start and not connect, because connect asserts a finished handshake.
  start(port, "/missing");
  ASSERT_EQ(errors.list.size(), 1u);
  const std::string expected = "WSResponse::verify() - Bad HTTP Response status 404 [Not Found]";
  const std::string& reported = errors.list[0];
  // Cuts the op number off at the first colon; the message has colons of its own further on.
  EXPECT_EQ(reported.substr(reported.find(':') + 1), expected);
  EXPECT_EQ(record->handshakes, 0);
  EXPECT_EQ(socket->connectionState(), Protocols::WEBSocket::StateHandshaking);
}

// Answers the handshake and echoes every text frame.
class EchoSocket : public RecordingSocket {
 public:
  using RecordingSocket::RecordingSocket;
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) override {
    RecordingSocket::onFrame(opcode, data, length);
    if (opcode == OpText) sendFrame(true, OpText, data, length);
  }
};

class EchoFactory : public ASIO::IConnectionFactory {
 public:
  EchoFactory(ASIO::EventLoop& loop, std::shared_ptr<Record> record)
      : m_loop(loop), m_record(std::move(record)) {}
  std::shared_ptr<ASIO::Connection> createConnection(uint32_t) override {
    auto c = std::make_shared<ASIO::Connection>(m_loop, new EchoSocket(m_record), "WSServer");
    connections.push_back(c);
    return c;
  }
  std::vector<std::shared_ptr<ASIO::Connection>> connections;

 private:
  ASIO::EventLoop& m_loop;
  std::shared_ptr<Record> m_record;
};

TEST(WebSocketAnsweringRole, APythonClientTalksToOurServer) {
  ASIO::EventLoop loop(true);
  auto record = std::make_shared<Record>();
  EchoFactory factory(loop, record);
  auto acceptor = std::make_shared<ASIO::TCPAcceptor>(factory, loop);
  // Port 0 lets the system choose a free one, which is read back after listen.
  acceptor->setEndpoint("127.0.0.1", 0);
  acceptor->listen(true);
  acceptor->startAccept();
  const uint16_t port = acceptor->getLocalPort();
  // The loop needs its own thread, as this one blocks in readLine until the client reports.
  std::thread worker([&] { loop.doLoop(); });
  std::string result;
  {
    // The inner scope makes pclose wait for the client's exit while the loop still runs to serve
    // it. 70000 is past 65535 and so needs the 64-bit length.
    Peer client("client " + std::to_string(port) + " 10 200 30000 70000");
    result = client.readLine();
  }
  loop.post([&] { acceptor->close(); });
  loop.stop();
  // The record is filled on the loop's thread and may be read here only once that thread is
  // joined.
  worker.join();
  EXPECT_EQ(result, "OK");
  std::vector<Frame> texts;
  for (const Frame& f : record->frames)
    if (f.opcode == 1) texts.push_back(f);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].data, pattern(10));
  EXPECT_EQ(texts[1].data, pattern(200));
  EXPECT_EQ(texts[2].data, pattern(30000));
  EXPECT_EQ(texts[3].data, pattern(70000));
}

}  // namespace web_socket_peer_test
