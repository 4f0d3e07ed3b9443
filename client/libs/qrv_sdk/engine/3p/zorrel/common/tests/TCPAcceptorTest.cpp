/*
 * Drives the acceptor with real loopback clients on a single thread. The factory supplies a
 * connection for each accept and injects failures, while the recording protocols of its
 * connections write to one shared event list that the tests count. Client sockets connect with
 * blocking calls, then the event loop is run until the expected events appear. Factory flags and
 * the retry delay have to be set before startAccept(), which asks for the first connection.
 */
#include "common/TCPAcceptor.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "common/Connection.h"
#include "common/Exception.h"

using tcp = boost::asio::ip::tcp;

namespace tcp_acceptor_test {

// Makes connections carrying recording protocols; can be told to hand out a
// broken connection once, to give none, or to throw in the hand-over.
class Factory : public ASIO::IConnectionFactory {
 public:
  explicit Factory(ASIO::EventLoop& loop) : m_loop(loop), events(qrv_test::makeEvents()) {}
  // Counts the request before deciding what to return, so created includes calls that gave no
  // connection. Connections handed out are also kept in the list, for the tests to compare and for
  // TearDown() to close.
  std::shared_ptr<ASIO::Connection> createConnection(uint32_t kind) override {
    EXPECT_EQ(kind, 0u);
    ++created;
    if (giveNone) return nullptr;
    auto c = std::make_shared<ASIO::Connection>(m_loop, new qrv_test::RecordingProtocol(events),
                                                "Accepted");
    if (brokenOnce) {
      brokenOnce = false;
      c->socket().open(tcp::v4());  // accepting into an open socket fails
    }
    connections.push_back(c);
    return c;
  }
  void onConnectionAccepted(const std::shared_ptr<ASIO::Connection>& c, uint32_t kind) override {
    ++accepted;
    // Throws before the base class is called, so this connection is counted as accepted but its
    // protocol records no "connected".
    if (throwOnce) {
      throwOnce = false;
      throw Exception("hand-over failed");
    }
    IConnectionFactory::onConnectionAccepted(c, kind);
  }

  ASIO::EventLoop& m_loop;
  qrv_test::Events events;
  std::vector<std::shared_ptr<ASIO::Connection>> connections;
  int created = 0;
  int accepted = 0;
  bool giveNone = false;
  bool brokenOnce = false;
  bool throwOnce = false;
};

class TCPAcceptorTest : public ::testing::Test {
 protected:
  // Listens on a port chosen by the system, to be read with getLocalPort(). Accepting is left to
  // the test.
  std::shared_ptr<ASIO::TCPAcceptor> open() {
    auto a = std::make_shared<ASIO::TCPAcceptor>(factory, loop);
    a->setEndpoint("127.0.0.1", 0);
    a->listen(false);
    return a;
  }
  // The acceptor goes first so that no new connection turns up while the others are closed. The
  // loop is drained last, while the objects its handlers may use still exist.
  void TearDown() override {
    if (acceptor) acceptor->close();
    for (auto& c : factory.connections) c->close();
    qrv_test::drain(loop);
  }
  size_t connectedCount() {
    return std::count(factory.events->begin(), factory.events->end(), "connected");
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::INF};
  // The order of these members matters: they are destroyed from the bottom up, so the acceptor
  // goes before the factory it refers to, and both before the loop.
  ASIO::EventLoop loop;
  Factory factory{loop};
  std::shared_ptr<ASIO::TCPAcceptor> acceptor;
  // Serves only blocking client calls, so it is not run.
  boost::asio::io_context clientIo;
};

TEST_F(TCPAcceptorTest, AcceptsClientsOneAfterTheOtherOnNewConnections) {
  // Compared as a difference, so acceptors alive elsewhere in the process don't matter.
  const int acceptorsBefore = ASIO::TCPAcceptor::liveCount();
  acceptor = open();
  EXPECT_EQ(ASIO::TCPAcceptor::liveCount(), acceptorsBefore + 1);
  acceptor->startAccept();
  tcp::socket a(clientIo), b(clientIo);
  // Returns although the loop is not running yet: the system completes the connection from the
  // listen queue.
  a.connect({boost::asio::ip::make_address("127.0.0.1"), acceptor->getLocalPort()});
  b.connect({boost::asio::ip::make_address("127.0.0.1"), acceptor->getLocalPort()});
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return connectedCount() == 2; }));
  // Two clients are served and a third connection has been made for the accept now waiting.
  EXPECT_EQ(factory.created, 3) << "one more waits for the next client";
  EXPECT_NE(factory.connections[0], factory.connections[1]);
  char line[128];
  // The client that connected first belongs to the first connection made, so its pointer and the
  // client's port must appear in the same line.
  std::snprintf(line, sizeof line, "New client connected to Accepted: %p from 127.0.0.1:%u",
                static_cast<void*>(factory.connections[0].get()), a.local_endpoint().port());
  EXPECT_TRUE(log->contains(line));
  boost::asio::write(a, boost::asio::buffer("x", 1));
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] {
    return std::count(factory.events->begin(), factory.events->end(), "data:x") == 1;
  }));
}

TEST_F(TCPAcceptorTest, AFactoryWithoutConnectionStopsAccepting) {
  factory.giveNone = true;
  acceptor = open();
  acceptor->startAccept();
  // Without the restart a stopped context would return at once and the check below would prove
  // nothing.
  loop.m_ioService.restart();
  // The number is that of handlers run: within 50 ms neither an accept nor a retry came due.
  EXPECT_EQ(loop.m_ioService.run_for(std::chrono::milliseconds(50)), 0u) << "nothing pending";
  EXPECT_EQ(factory.created, 1);
}

TEST_F(TCPAcceptorTest, AFailedAcceptIsRetriedAndAFailedHandOverIsLogged) {
  factory.brokenOnce = true;
  factory.throwOnce = true;
  acceptor = open();
  acceptor->setRetryDelayMs(20);
  acceptor->startAccept();
  // The broken connection was the first; a second request to the factory shows that the acceptor
  // tried again with a new one.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return factory.created == 2; }));
  bool retried = false;
  // The error number in the middle depends on the system, so only the start and the end of the
  // message are matched.
  for (const auto& m : log->messages())
    retried |= m.rfind("Error in TCPAcceptor::onAccept #", 0) == 0 &&
               m.find(" retry in 20ms") != std::string::npos;
  EXPECT_TRUE(retried);

  tcp::socket first(clientIo), second(clientIo);
  first.connect({boost::asio::ip::make_address("127.0.0.1"), acceptor->getLocalPort()});
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return factory.accepted == 1; }));
  EXPECT_TRUE(log->contains("Exception 'Exception' in TCPAcceptor::onAccept: hand-over failed"));
  // A second client gets through, so the exception cost one connection and did not stop the
  // accepting.
  second.connect({boost::asio::ip::make_address("127.0.0.1"), acceptor->getLocalPort()});
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return connectedCount() == 1; }));
}

TEST_F(TCPAcceptorTest, ListeningOnAPortInUseThrows) {
  acceptor = open();
  // The first acceptor stays open and holds this port, which makes the second bind fail.
  const uint16_t port = acceptor->getLocalPort();
  auto second = std::make_shared<ASIO::TCPAcceptor>(factory, loop);
  second->setEndpoint("127.0.0.1", port);
  try {
    second->listen(false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Can't open TCP socket on 127.0.0.1:" + std::to_string(port) +
                  ". bind: Address already in use");
  }
  // The address is parsed as soon as it is set, so bad text fails here, before listen().
  EXPECT_THROW(second->setEndpoint("not-an-address", 1), boost::system::system_error);
}

}  // namespace tcp_acceptor_test
