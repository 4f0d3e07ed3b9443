/*
 * Exercises the client connection over real loopback sockets, and the output queue on its own. A
 * connection test makes a TestClient with a RecordingProtocol, points it at a peer, a hanging
 * listener or a closed port, and runs the shared loop until an expected string appears in the
 * event list. That list, the bytes the peer received and the captured log are then compared.
 * Connection results arrive through the loop, so a wait has to stand between an action and its
 * check. The queue test uses no socket and plays the write completion itself.
 */
#include "common/ClientConnection.h"

#include <gtest/gtest.h>

#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "qrv_test/LogCapture.h"
#include "ScriptedPeer.h"
#include "qrv_test/StreamFakes.h"
#include "common/Buffer.h"
#include "common/Exception.h"
#include "common/OutputQueue.h"

using qrv_test::Events;
using qrv_test::RecordingProtocol;
using qrv_test::ScriptedPeer;
using tcp = boost::asio::ip::tcp;

namespace connection_test {

using Strings = std::vector<std::string>;

// Resolves "localhost" to the addresses a test chooses (the machine's own
// resolver may give one family only) and counts connect attempts.
class TestClient : public ASIO::ClientConnection {
 public:
  using ClientConnection::ClientConnection;
  // Swaps the resolver's results for the chosen endpoints before the base class sees them. A
  // resolver error or an empty list goes through unchanged, so tests that connect to a literal
  // address need no list.
  void onResolved(const boost::system::error_code& ec, tcp::resolver::results_type results) override {
    if (!ec && !addresses.empty())
      results = tcp::resolver::results_type::create(addresses.begin(), addresses.end(), "localhost", "");
    ClientConnection::onResolved(ec, std::move(results));
  }
  // Runs when an attempt completes, whether it connected, failed or was aborted, so a timed-out
  // attempt is counted only once its handler has run.
  void onSocketConnect(const boost::system::error_code& ec) override {
    ++attempts;
    ClientConnection::onSocketConnect(ec);
  }
  std::vector<tcp::endpoint> addresses;
  int attempts = 0;
};

tcp::endpoint at(const char* address, uint16_t port) {
  return {boost::asio::ip::make_address(address), port};
}

bool noDelayOf(ASIO::Connection& c) {
  // Stays 0 if getsockopt fails, so a failed query reads as "off".
  int on = 0;
  socklen_t len = sizeof on;
  getsockopt(c.socket().native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, &len);
  return on != 0;
}

class ConnectionTest : public ::testing::Test {
 protected:
  // Replaces the event list, protocol and client together, so a test that calls this twice starts
  // its second part with no old events.
  std::shared_ptr<TestClient> makeClient() {
    events = qrv_test::makeEvents();
    protocol = new RecordingProtocol(events);
    client = std::make_shared<TestClient>(loop, protocol, "ClientConnection");
    return client;
  }
  // Searches the whole list from its start, so an event that was recorded earlier satisfies the
  // wait at once. It can't be used to wait for a second occurrence of the same string.
  bool waitFor(const std::string& event) {
    return qrv_test::runUntil(loop, [&] {
      return std::find(events->begin(), events->end(), event) != events->end();
    });
  }
  size_t countOf(const std::string& prefix) {
    return std::count_if(events->begin(), events->end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  }
  void TearDown() override {
    // Closing first lets the drain run the handlers that the close aborts, while the loop and the
    // fixture still exist.
    if (client) client->close();
    qrv_test::drain(loop);
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::EVT | Log::DBG | Log::IO1};
  // Members are destroyed in reverse order, so the fixture drops its client before the loop the
  // client was built on.
  ASIO::EventLoop loop;
  Events events;
  RecordingProtocol* protocol = nullptr;
  std::shared_ptr<TestClient> client;
};

TEST_F(ConnectionTest, FallsBackFromIPv6ToIPv4) {
  ScriptedPeer peer("127.0.0.1");
  peer.readUntil("\n").write("welcome\n").stall();
  peer.start();
  makeClient();
  client->addresses = {at("::1", peer.port()), at("127.0.0.1", peer.port())};
  client->connect("localhost", peer.port(), 5);
  // Sent while the connection is still being set up; the bytes have to survive the failed IPv6
  // attempt and reach the peer over IPv4.
  client->sendData("hello\n", 6);
  ASSERT_TRUE(waitFor("data:welcome\n"));
  EXPECT_EQ(client->attempts, 2);
  EXPECT_EQ(peer.received(), "hello\n");
  EXPECT_EQ(client->getRemoteAddress(), "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_FALSE(client->isIPv6());
  EXPECT_EQ(client->getRemotePort(), peer.port());
  // The address as a number with the first octet highest: 127 is 0x7F and the final 1 is the
  // lowest byte.
  EXPECT_EQ(client->getRemoteAddressV4(), 0x7F000001u);
  EXPECT_THROW(client->getRemoteAddressV6(), std::bad_cast);
  char line[96];
  std::snprintf(line, sizeof line, "ClientConnection[%p]::tryConnect() to [::1]:%u",
                static_cast<void*>(client.get()), peer.port());
  EXPECT_TRUE(log->contains(line));
}

TEST_F(ConnectionTest, TriesOneAddressPerFamilyOrEveryAddressWithConnectAll) {
  struct Case {
    const char* label;
    bool all;
    int attempts;
  };
  // With one IPv6 and two IPv4 addresses, all refusing, connect stops after one per family (2
  // attempts) while connectAll goes through the list (3).
  for (const Case& c : {Case{"connect", false, 2}, Case{"connectAll", true, 3}}) {
    makeClient();
    client->addresses = {at("::1", qrv_test::closedPort("::1")),
                         at("127.0.0.1", qrv_test::closedPort()),
                         at("127.0.0.1", qrv_test::closedPort())};
    if (c.all)
      client->connectAll("localhost", 1, 5);
    else
      client->connect("localhost", 1, 5);
    ASSERT_TRUE(waitFor("disconnected")) << c.label;
    EXPECT_EQ(client->attempts, c.attempts) << c.label;
    // Attempts that fail while another address is left are not reported; the protocol hears one
    // error for the whole connect.
    EXPECT_EQ(countOf("error:CONNECT:"), 1u) << c.label;
    EXPECT_EQ(events->front(), "error:CONNECT:Connection refused") << c.label;
    client.reset();
  }
}

TEST_F(ConnectionTest, ReportsAConnectTimeOutOnceWhenNoAddressIsLeft) {
  qrv_test::HangingListener hanging;
  makeClient();
  // With a single address there is nothing to fall back to, so its time-out is final.
  client->addresses = {at("127.0.0.1", hanging.port())};
  client->connect("localhost", hanging.port(), 1);
  ASSERT_TRUE(waitFor("disconnected"));
  // The aborted attempt completes after the close; give it every chance.
  qrv_test::runUntil(loop, [] { return false; }, std::chrono::milliseconds(200));
  // The whole list is compared, so a second error or disconnect from the late completion would
  // fail here.
  EXPECT_EQ(*events, (Strings{"error:CONNECT:Connection timed out", "disconnected"}));
  EXPECT_EQ(client->attempts, 1);
}

TEST_F(ConnectionTest, ATimedOutAddressFallsBackToTheNextFamily) {
  qrv_test::HangingListener hanging;
  ScriptedPeer peer("::1");
  peer.write("hi").stall();
  peer.start();
  makeClient();
  // The endpoints carry their own ports, so the first attempt goes to the hanging listener
  // although connect() is given the peer's port.
  client->addresses = {at("127.0.0.1", hanging.port()), at("::1", peer.port())};
  client->connect("localhost", peer.port(), 1);
  ASSERT_TRUE(waitFor("data:hi"));
  // "connected" being the first event shows that the time-out of the first address was not passed
  // to the protocol.
  EXPECT_EQ(events->front(), "connected");
  EXPECT_TRUE(client->isIPv6());
}

TEST_F(ConnectionTest, NoAllowedAddressAndNoTimerWithoutTimeOuts) {
  makeClient();
  // Only IPv4 is allowed and the only address is IPv6, so no endpoint is left to try and the
  // attempt count stays 0.
  client->setConnectFlags(ASIO::ClientConnection::AllowIPv4);
  client->addresses = {at("::1", 1)};
  // A time-out of 0 means that no timer is set up, which the search through the log below
  // confirms.
  client->connect("localhost", 1, 0);
  ASSERT_TRUE(waitFor("disconnected"));
  EXPECT_EQ(*events, (Strings{"error:CONNECT:No suitable endpoint found", "disconnected"}));
  EXPECT_EQ(client->attempts, 0);
  for (const auto& m : log->messages())
    EXPECT_EQ(m.find("setup connection timeout"), std::string::npos) << m;
  // A failed connect doesn't bring the client back to its first state, so a client can't be reused
  // for another try.
  EXPECT_THROW(client->connect("localhost", 1, 0), Exception) << "only from state 0";
}

TEST_F(ConnectionTest, WritesEarlyBuffersFirstAndKeepsOrder) {
  ScriptedPeer peer;
  peer.readUntil("end\n").stall();
  peer.start();
  makeClient();
  // Queued before there is a socket, and expected ahead of everything sent after the connect.
  client->sendData("early,", 6);
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("connected"));
  for (const char* part : {"a,", "b,", "c,", "end\n"}) client->sendData(part, static_cast<uint32_t>(std::strlen(part)));
  // "early," is 6 bytes, "a,b,c," another 6 and "end\n" 4, which makes 16.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return peer.received().size() == 16; }));
  EXPECT_EQ(peer.received(), "early,a,b,c,end\n");
  // The peer may have every byte before the last write's completion has
  // run; an "allsent" seen by then can be the one after "early," alone.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return client->getSendQueueCount() == 0; }));
  ASSERT_FALSE(events->empty());
  EXPECT_EQ(events->back(), "allsent") << "the completion that emptied the queue says all is sent";
}

TEST_F(ConnectionTest, AFlaggedBufferClosesAfterItIsWrittenOrWritesWithNoDelay) {
  ScriptedPeer peer;
  peer.readToEnd();
  peer.start();
  makeClient();
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("connected"));
  client->sendData("nodelay", 7, Utils::IBuffer::NoDelay);
  ASSERT_TRUE(waitFor("allsent"));
  EXPECT_FALSE(noDelayOf(*client)) << "switched off again after the write";
  // The close has to wait for the write: the peer must still get "bye" although the buffer itself
  // asks for the disconnect.
  client->sendData("bye", 3, Utils::IBuffer::CloseAfterWrite);
  ASSERT_TRUE(waitFor("disconnected"));
  // The client's own disconnect doesn't show that the peer has read to the end, so the peer is
  // waited for separately.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return peer.finished() == 1; }));
  EXPECT_EQ(peer.received(), "nodelaybye");
  EXPECT_EQ(countOf("allsent"), 1u) << "the closing write does not report";
  EXPECT_EQ(countOf("error"), 0u);
}

TEST_F(ConnectionTest, NoDelayFlagAppliesOnceConnected) {
  ScriptedPeer peer;
  peer.stall();
  peer.start();
  makeClient();
  // There is no socket to set the option on yet, so the client must remember the wish and apply it
  // when connected.
  client->setNoDelay(true);
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("connected"));
  EXPECT_TRUE(noDelayOf(*client));
  client->setNoDelay(false);
  EXPECT_FALSE(noDelayOf(*client));
  client->setSysSNDBuf(65536);
  // The system may adjust a requested send buffer size (Linux doubles it and caps it), so the
  // value read back is only checked to be positive.
  EXPECT_GT(client->getSysSNDBuf(), 0);
}

TEST_F(ConnectionTest, IOTimeOutFailsAfterItsFourTicks) {
  ScriptedPeer peer;
  peer.stall();
  peer.start();
  makeClient();
  client->setIOTimeOut(1, 4);  // before connecting: ticks start once connected
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("disconnected"));
  // Of the four ticks, three are reported with the count left, 3, 2 and 1; the fourth finds none
  // left and becomes the read error.
  EXPECT_EQ(*events, (Strings{"connected", "tick:3:3", "tick:2:2", "tick:1:1",
                              "error:READ:IO Timeout", "disconnected"}));
}

TEST_F(ConnectionTest, AnIdleTickAnsweringTruePostponesTheTimeOut) {
  ScriptedPeer peer;
  peer.stall();
  peer.start();
  makeClient();
  // Makes the protocol answer true to each tick, which puts the count back to full.
  protocol->resetOnTick = true;
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("connected"));
  client->setIOTimeOut(1, 4);
  // Five ticks are one more than the four that would otherwise have ended the connection.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return countOf("tick:") == 5; }));
  EXPECT_EQ(countOf("tick:3:3"), 5u) << "every tick starts from a full count";
  protocol->resetOnTick = false;
  ASSERT_TRUE(waitFor("disconnected"));
  // The last event is "disconnected", so the error is the one before it.
  EXPECT_EQ(events->end()[-2], "error:READ:IO Timeout");
}

TEST_F(ConnectionTest, PeerCloseGivesOneErrorAndOneDisconnect) {
  ScriptedPeer peer;
  peer.write("partial").close();
  peer.start();
  makeClient();
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("disconnected"));
  // Gives a second error or disconnect the chance to turn up before the exact comparison.
  qrv_test::drain(loop);
  EXPECT_EQ(*events, (Strings{"connected", "data:partial", "error:READ:End of file", "disconnected"}));
}

TEST_F(ConnectionTest, ReturnedBytesAreReadBeforeTheSocket) {
  ScriptedPeer peer;
  peer.write("net").stall();
  peer.start();
  makeClient();
  // Keeps the protocol from starting a read of its own, so that the returned bytes are in place
  // before the first request.
  protocol->readOnConnect = false;
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("connected"));
  client->returnData(reinterpret_cast<const uint8_t*>("back"), 4);
  uint8_t buffer[16];
  client->requestData(buffer, sizeof buffer);
  EXPECT_EQ(protocol->received, "") << "served from the loop, not inside requestData";
  // "back" and "net" make 7 bytes. They arrive as two events although the buffer has room for 16:
  // returned bytes are not topped up from the socket.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return protocol->received.size() == 7; }));
  EXPECT_EQ(Strings(events->begin() + 1, events->begin() + 3), (Strings{"data:back", "data:net"}));
}

TEST_F(ConnectionTest, AThrowingProtocolFailsTheReadAndAnOverfullQueueCloses) {
  ScriptedPeer peer;
  peer.write("boom").stall();
  peer.start();
  makeClient();
  // Thrown from inside a loop handler, the exception has to end as a read error and a close
  // instead of leaving the loop.
  protocol->onData = [](uint8_t*&, uint32_t&) -> bool { throw Exception("cannot parse"); };
  client->connect("127.0.0.1", peer.port(), 5);
  ASSERT_TRUE(waitFor("disconnected"));
  EXPECT_EQ(events->end()[-2], "error:READ:cannot parse");
  EXPECT_TRUE(log->contains("Exception in ClientConnection::onDataReceived - cannot parse"));

  ScriptedPeer quiet;
  quiet.stall();
  quiet.start();
  makeClient();
  client->setSendQueueLimit(4);
  client->connect("127.0.0.1", quiet.port(), 5);
  ASSERT_TRUE(waitFor("connected"));
  // A large first buffer stays in the queue while the socket takes it.
  std::string big(8 << 20, 'x');
  client->sendData(big.data(), static_cast<uint32_t>(big.size()));
  client->sendData("y", 1);
  ASSERT_TRUE(waitFor("disconnected"));
  char line[96];
  std::snprintf(line, sizeof line, "ClientConnection[%p] send queue overflow (have %u limit 4)",
                static_cast<void*>(client.get()), static_cast<unsigned>(big.size()));
  // The logged figure is the 8388608 bytes of the first buffer, without the "y".
  EXPECT_TRUE(log->contains(line));
}

}  // namespace connection_test

namespace output_queue_test {

// Counts its releases; its bytes are its name.
class Named : public Utils::IBuffer {
 public:
  // Keeps a reference to the caller's list, so the list must outlive every buffer that may still
  // be released.
  Named(std::string text, uint32_t flags, std::vector<std::string>& released)
      : IBuffer(flags), m_text(std::move(text)), m_released(released) {}
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(m_text.data()); }
  uint32_t size() const override { return static_cast<uint32_t>(m_text.size()); }
  // The name is recorded before the object deletes itself; no member may be touched after that.
  void release() override {
    m_released.push_back(m_text);
    delete this;
  }

 private:
  std::string m_text;
  std::vector<std::string>& m_released;
};

std::string joined(const std::vector<boost::asio::const_buffer>& sending) {
  std::string out;
  for (const auto& b : sending) out.append(static_cast<const char*>(b.data()), b.size());
  return out;
}

TEST(OutputQueue, BuffersQueuedDuringAWriteGoTogetherInTheNextWithTheirFlags) {
  // Declared outside the inner block so that it outlives the queue, whose destructor still
  // releases a buffer.
  std::vector<std::string> released;
  {
    ASIO::OutputQueue q;
    // True tells the caller that the queue was idle and a write must be started; the pushes made
    // while "a" is being written return false.
    EXPECT_TRUE(q.push(new Named("a", 0, released)));
    EXPECT_EQ(q.pumpQueue(), 0u);
    EXPECT_EQ(joined(q.sending()), "a");
    // Queued while "a" is being written.
    EXPECT_FALSE(q.push(new Named("bb", Utils::IBuffer::NoDelay, released)));
    EXPECT_FALSE(q.push(new Named("ccc", Utils::IBuffer::CloseAfterWrite, released)));
    // Buffers handed to a write count until it completes: "a", "bb" and "ccc" are 3 buffers and 1
    // + 2 + 3 = 6 bytes.
    EXPECT_EQ(q.count(), 3u);
    EXPECT_EQ(q.bytes(), 6u);
    const auto view = q.sendingView();
    EXPECT_EQ(view.end() - view.begin(), 1);
    EXPECT_EQ(q.iosWriteComplete(), 0u);
    EXPECT_EQ(released, std::vector<std::string>{"a"});
    EXPECT_FALSE(q.empty());
    // One pump takes everything that is waiting and returns the flags of those buffers combined.
    EXPECT_EQ(q.pumpQueue(), Utils::IBuffer::NoDelay | Utils::IBuffer::CloseAfterWrite);
    EXPECT_EQ(joined(q.sending()), "bbccc");
    q.push(new Named("d", 0, released));
    // Completion returns the flags of the finished write and releases only its buffers; "d",
    // pushed meanwhile, stays queued.
    EXPECT_EQ(q.iosWriteComplete(), Utils::IBuffer::NoDelay | Utils::IBuffer::CloseAfterWrite);
    EXPECT_EQ(released, (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_EQ(q.count(), 1u);
    EXPECT_EQ(q.bytes(), 1u);
    // "d" has not been handed to a write: the queue releases it.
  }
  EXPECT_EQ(released, (std::vector<std::string>{"a", "bb", "ccc", "d"}));
}

}  // namespace output_queue_test

