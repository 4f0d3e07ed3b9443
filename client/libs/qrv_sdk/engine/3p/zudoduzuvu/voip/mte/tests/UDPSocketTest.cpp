// The media UDP socket against a loopback peer: the IPv6 mapping of an IPv4
// bridge, QoS marking of audio, and the saturating balance.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>

#include <boost/asio/ip/udp.hpp>

#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "voip/mte/AUDPSocket.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/WinTOS.h"
#include "voip/src/VoIPSession.h"
#include "qrv_test/Eventually.h"

namespace udp_socket_test {

using namespace gn::MTE;
namespace ip = boost::asio::ip;
using Bytes = std::vector<uint8_t>;

// Makes onReceive public so that a test can feed errors without a network, and copies each
// datagram because the receive buffer is not the test's to keep.
class Socket : public AUDPSocket {
 public:
  using AUDPSocket::AUDPSocket;
  using AUDPSocket::onReceive;
  void onPacket(const uint8_t* d, size_t n, const ip::udp::endpoint&) override { received.emplace_back(d, d + n); }
  std::vector<Bytes> received;
};

// The marking object is global. The fixture creates it only when none exists and remembers that in
// ownTOS, so TearDown never deletes one that was there before.
class UDPSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_winTOS) {
      g_winTOS = new WinTOS;
      ownTOS = true;
    }
    peer.open(ip::udp::v4());
    // Port 0 lets the kernel pick a free port, so parallel runs do not collide.
    peer.bind(ip::udp::endpoint(ip::make_address_v4("127.0.0.1"), 0));
  }
  void TearDown() override {
    if (ownTOS) {
      delete g_winTOS;
      g_winTOS = nullptr;
    }
  }
  bool runUntil(const std::function<bool()>& done) { return qrv_test::runHandlersUntil(loop, done); }
  // The prefix decides the address family: "::ffff:" put before an IPv4 address makes the socket
  // IPv6, while an empty one leaves it IPv4.
  static std::shared_ptr<gn::SBCInfo> info(const std::string& prefix) {
    auto i = std::make_shared<gn::SBCInfo>();
    i->localIPv6 = prefix;
    return i;
  }
  // Returns -1 when the option cannot be read, a value none of the checks accept.
  static int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
  }

  ASIO::EventLoop loop;
  ip::udp::socket peer{loop.m_ioService};
  bool ownTOS = false;
};

TEST_F(UDPSocket, MappedIPv4BridgeIsReachedOverIPv6AndAudioIsMarked) {
  qrv_test::ScopedCapture log;
  auto socket = makeRef<Socket>(&loop);
  const uint16_t port = peer.local_endpoint().port();
  ASSERT_TRUE(socket->connect("127.0.0.1", port, info("::ffff:"), true, true));
  EXPECT_TRUE(log->contains("MTE:: map IPv4 address [127.0.0.1:" + std::to_string(port) +
                            "] to IPv6 address [[::ffff:127.0.0.1]:" + std::to_string(port) + "] for RTP endpoint"));
  const int fd = socket->nativeHandle();
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
  // The peer is a plain IPv4 socket; the mapped address lets an IPv6 socket reach it.
  EXPECT_EQ(local.ss_family, AF_INET6);
  // The class 46 sits in the upper six bits of the byte, so the option reads 46 << 2 = 184. Both
  // options are set because mapped traffic leaves as IPv4, while the traffic class belongs to
  // IPv6.
  EXPECT_EQ(intOption(fd, IPPROTO_IP, IP_TOS), 46 << 2);
  EXPECT_EQ(intOption(fd, IPPROTO_IPV6, IPV6_TCLASS), 46 << 2);
  EXPECT_NE(socket->qosFlowId(), 0u);
  EXPECT_GE(intOption(fd, SOL_SOCKET, SO_SNDBUF), 16384);

  // Both ways over the loopback.
  const Bytes out{0x80, 1, 2, 3, 4};
  ASSERT_TRUE(socket->send(out.data(), out.size()));
  // The balance starts at 2, and a successful send or receive adds one.
  EXPECT_EQ(socket->balance(), 3);
  uint8_t buffer[64];
  ip::udp::endpoint from;
  // A blocking call, which can return because the datagram was sent just above. It also yields the
  // sender's endpoint, needed for the answer.
  const size_t got = peer.receive_from(boost::asio::buffer(buffer), from);
  EXPECT_EQ(Bytes(buffer, buffer + got), out);
  EXPECT_EQ(from.port(), socket->localPort());
  socket->startReceive();
  peer.send_to(boost::asio::buffer(out), from);
  ASSERT_TRUE(runUntil([&] { return socket->received.size() == 1; }));
  EXPECT_EQ(socket->received[0], out);
  EXPECT_EQ(socket->balance(), 4);

  socket->close();
  EXPECT_EQ(socket->qosFlowId(), 0u);
  EXPECT_FALSE(socket->send(out.data(), out.size()));
  // The failed send takes the balance from 4 back to 3.
  EXPECT_EQ(socket->balance(), 3);
  bool dropLine = false;
  for (const auto& m : log->messages()) dropLine |= m.rfind("MTE:: drop 5 RTP/RTCP bytes. Send return 0, error: ", 0) == 0;
  EXPECT_TRUE(dropLine);
}

// The send buffer depends on audio alone and the marking on audio and QoS together, so the third
// row separates the two.
TEST_F(UDPSocket, OnlyAudioWithQoSIsMarked) {
  const uint16_t port = peer.local_endpoint().port();
  const struct {
    const char* label;
    bool audio, qos;
    int tos;
    int sendBuffer;
  } cases[] = {
      {"audio", true, true, 46 << 2, 16384},
      {"video", false, true, 0, 262144},
      {"audio without QoS", true, false, 0, 16384},
  };
  for (const auto& c : cases) {
    auto socket = makeRef<Socket>(&loop);
    // The empty prefix keeps the socket IPv4, so the IPv4 option is enough to check.
    ASSERT_TRUE(socket->connect("127.0.0.1", port, info(""), c.audio, c.qos)) << c.label;
    const int fd = socket->nativeHandle();
    EXPECT_EQ(intOption(fd, IPPROTO_IP, IP_TOS), c.tos) << c.label;
    // The kernel doubles the asked size.
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_SNDBUF), 2 * c.sendBuffer) << c.label;
    // A flow id other than zero has to go together with a marked socket.
    EXPECT_EQ(socket->qosFlowId() != 0, c.tos != 0) << c.label;
  }
  // A bound peer-to-peer socket is never marked.
  auto bound = makeRef<Socket>(&loop);
  ASSERT_TRUE(bound->bind(true));
  EXPECT_NE(bound->localPort(), 0);
  EXPECT_EQ(intOption(bound->nativeHandle(), IPPROTO_IP, IP_TOS), 0);

  qrv_test::ScopedCapture log;
  EXPECT_EQ(g_winTOS->addSocket(-1), 0u);
  EXPECT_TRUE(log->contains("Can't add socket to QOS Flow"));
  auto bad = makeRef<Socket>(&loop);
  // Bad addresses are tried with and without the mapping. In both cases connect returns false and
  // logs one line instead of letting an exception out.
  EXPECT_FALSE(bad->connect("not-an-address", port, info(""), true, true));
  EXPECT_FALSE(bad->connect("300.1.1.1", port, info("::ffff:"), true, true));
  size_t failures = 0;
  for (const auto& m : log->messages()) failures += m.rfind("MTE:: can't connect UDP socket: ", 0) == 0;
  EXPECT_EQ(failures, 2u);
}

TEST_F(UDPSocket, BalanceSaturatesAndLimitsTheFailureLines) {
  qrv_test::ScopedCapture log(Log::FLT);
  auto socket = makeRef<Socket>(&loop);  // never opened: the loop is not re-armed
  for (int i = 0; i < 25; ++i) socket->onReceive(boost::asio::error::connection_refused, 0);
  // 25 failures from 2 would give -23, but the balance stops at -20.
  EXPECT_EQ(socket->balance(), -20);
  const auto lines = log->messages();
  // One line for each value from 1 down to -20 makes 22. The last three failures find the balance
  // at its floor and log nothing.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines.front().rfind("MTE:: fail reaceive UDP packet " + std::to_string(ECONNREFUSED) + " [", 0), 0u);
  EXPECT_NE(lines.front().find("] (balance: 1)"), std::string::npos);
  EXPECT_NE(lines.back().find("] (balance: -20)"), std::string::npos);
  // No error and zero bytes is a valid empty datagram: it is delivered and raises the balance by
  // one from the floor.
  socket->onReceive({}, 0);
  EXPECT_EQ(socket->balance(), -19);
  EXPECT_EQ(socket->received.size(), 1u);
}

}  // namespace udp_socket_test
