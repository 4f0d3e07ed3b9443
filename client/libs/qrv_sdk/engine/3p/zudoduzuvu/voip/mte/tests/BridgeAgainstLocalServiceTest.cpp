// The bridge transport over UDP against the local service's media bridge:
// probing and establishment, the ping records and when they go out, the
// watchdog on a test clock, and SRTP between the legs of a conference.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <rapidjson/document.h>

#include "MteFakes.h"
#include "common/EventLoop.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/WinTOS.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2b/UDPRTPChannel.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/VoIPSession.h"

namespace bridge_against_local_service_test {

using namespace gn::MTE;
using fakes::Bytes;
namespace asio = boost::asio;

std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

bool anyLineHas(const std::vector<std::string>& messages, const std::string& text) {
  for (const auto& m : messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

uint32_t g_now = 1000;
uint32_t testClock() { return g_now; }

uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string base64(const uint8_t* data, size_t n) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) | (i + 2 < n ? data[i + 2] : 0);
    for (size_t k = 0; k < 4 && i + k <= n; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
  }
  return out;  // no "=" padding, as SDES writes it
}

std::string randomKeyText() {
  static std::mt19937 random(std::random_device{}());
  uint8_t key[30];
  for (auto& b : key) b = static_cast<uint8_t>(random());
  return base64(key, sizeof key);
}

// A UDP pair on loopback (port P and P + 1) standing in for a bridge that
// never answers: it shows the pings byte for byte.
class CapturePair {
 public:
  CapturePair() {
    for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
      close();
      fds[0] = open(0);
      const uint16_t p = boundPort(fds[0]);
      fds[1] = open(static_cast<uint16_t>(p + 1));
      if (fds[1] >= 0) port = p;
    }
  }
  ~CapturePair() { close(); }
  // Every datagram already queued on the path.
  std::vector<Bytes> drain(int path) {
    std::vector<Bytes> out;
    uint8_t buffer[2048];
    for (ssize_t n; (n = recv(fds[path], buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) out.emplace_back(buffer, buffer + n);
    return out;
  }
  uint16_t port = 0;

 private:
  static int open(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  static uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }
  void close() {
    for (int& fd : fds)
      if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  int fds[2] = {-1, -1};
};

// One call's media leg: its session numbers, its keys, its transport.
struct Party {
  Party(ASIO::EventLoop* loop, uint32_t sid, uint32_t rtpKey, int32_t suite)
      : session(std::make_shared<gn::VoIPSession>()),
        suite(suite),
        clientKey(randomKeyText()),
        answerKey(randomKeyText()) {
    {
      auto info = session->sbcInfo();
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = rtpKey;
    }
    transport = makeRef<P2B::BridgeRTPTransport>(loop, session, &agent, 1);
    // Ticks come from the test, on the test clock.
    P2B::BridgeRTPTransport::Timing timing;
    timing.tickMs = 3600 * 1000;
    transport->setTiming(timing);
    transport->setEncryption(std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(clientKey, suite),
                                                                   gn::CryptoSuites(answerKey, suite)));
  }
  ~Party() { transport->close(); }
  P2B::UDPRTPChannel* udp() const { return dynamic_cast<P2B::UDPRTPChannel*>(transport->channels().at(0).get()); }
  uint32_t sid() const { return session->sbcInfo()->sid; }

  std::shared_ptr<gn::VoIPSession> session;
  int32_t suite;
  std::string clientKey, answerKey;
  fakes::Agent agent;
  Ref<P2B::BridgeRTPTransport> transport;
};

class BridgeAgainstLocalService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new Testing::LocalService;
    service->start();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(service->stop(), 0);
    delete service;
    service = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(service->mediaBridgePort(), 0);
    unsetenv("ZV_FORCE_USE_GW");
    unsetenv("ZV_FORCE_USE_PROXY");
    g_now = 1000;
    setClock(testClock);
  }
  void TearDown() override {
    parties.clear();
    admin("DELETE", "/_admin/bridge/legs");
    setClock(nullptr);
  }

  // One admin request to the web API's server; the reply body.
  static std::string admin(const std::string& method, const std::string& path, const std::string& body = "") {
    const auto reply = service->admin(method, path, body);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return reply.body;
  }

  Party& party(uint32_t sid, uint32_t rtpKey, const std::string& conference, int32_t suite = 1) {
    parties.push_back(std::make_unique<Party>(&loop, sid, rtpKey, suite));
    Party& p = *parties.back();
    admin("POST", "/_admin/bridge/legs",
          "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(rtpKey) + ", \"conference\": \"" +
              conference + "\", \"suite\": " + std::to_string(suite) + ", \"client_key\": \"" + p.clientKey +
              "\", \"answer_key\": \"" + p.answerKey + "\"}");
    return p;
  }

  // A counter of the bridge's record of a leg, e.g. ("rtp", "pings").
  static int64_t legCounter(uint32_t sid, const char* path, const char* name) {
    rapidjson::Document doc;
    doc.Parse(admin("GET", "/_admin/bridge/legs").c_str());
    for (const auto& leg : doc["legs"].GetArray())
      if (leg["sid"].GetUint() == sid) return leg[path][name].GetInt64();
    return -1;
  }

  bool runUntil(const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.m_ioService.restart();
      loop.m_ioService.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool waitForLeg(uint32_t sid, const char* path, const char* name, int64_t value) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
      if (legCounter(sid, path, name) == value) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      loop.m_ioService.restart();
      loop.m_ioService.run_for(std::chrono::milliseconds(20));
    }
  }
  // Connects the party to the bridge and waits until both paths answered.
  void establish(Party& p) {
    p.transport->setDST(service->mediaBridgeAddress(), service->mediaBridgePort());
    ASSERT_TRUE(runUntil([&] { return p.udp()->established(); }));
    // The three pings of the first selection are all answered before the
    // test goes on, so no late reply moves the clocks it watches.
    ASSERT_TRUE(runUntil([&] { return p.transport->stats().rtpRecv == 3 && p.transport->stats().rtcpRecv == 3; }));
  }

  static Testing::LocalService* service;
  ASIO::EventLoop loop;
  std::vector<std::unique_ptr<Party>> parties;
};

Testing::LocalService* BridgeAgainstLocalService::service = nullptr;

TEST_F(BridgeAgainstLocalService, ProbesWithPingsAndBecomesActiveOnceBothPathsAnswer) {
  qrv_test::ScopedCapture log;
  Party& a = party(7001, 0xA1B2C3D4, "conf-1");
  const std::string self = "MTE::ARTPTransport[" + ptr(a.transport.get()) + "]";
  ASSERT_EQ(a.transport->channels().size(), 3u);
  EXPECT_STREQ(a.transport->channels()[0]->name(), "UDP");
  EXPECT_STREQ(a.transport->channels()[1]->name(), "DIRECT_GW");
  EXPECT_STREQ(a.transport->channels()[2]->name(), "PROXY_GW");
  EXPECT_EQ(a.transport->stats().state, ARTPTransport::OFF);

  // A first destination that never answers: PROBE with UDP active at once,
  // every channel started, three pings on each path.
  CapturePair silent;
  ASSERT_NE(silent.port, 0);
  g_now = 5000;
  a.transport->setDST("127.0.0.1", silent.port);
  EXPECT_EQ(a.transport->stats().state, ARTPTransport::PROBE);
  EXPECT_EQ(a.transport->activeChannel().get(), a.udp());
  for (const auto& c : a.transport->channels()) EXPECT_TRUE(c->started()) << c->name();
  EXPECT_EQ(a.transport->channels()[1]->status(), ARTPChannel::DOWN);
  EXPECT_TRUE(log->contains(self + " state changed from 0 to 100"));
  for (int path = 0; path < 2; ++path) {
    const std::vector<Bytes> pings = silent.drain(path);
    ASSERT_EQ(pings.size(), 3u) << "path " << path;
    for (size_t i = 0; i < pings.size(); ++i) {
      const Bytes& ping = pings[i];
      ASSERT_EQ(ping.size(), 52u);
      EXPECT_EQ(le32(ping, 0), 0u);
      EXPECT_EQ(le32(ping, 4), 7001u);
      EXPECT_EQ(le32(ping, 8), 0xA1B2C3D4u);
      EXPECT_EQ(le32(ping, 12), 1u);  // sent by the active channel
      EXPECT_EQ(le32(ping, 16), a.transport->stats().id);
      EXPECT_EQ(le32(ping, 20), 5000u);
      EXPECT_EQ(le32(ping, 24 + 8), i + 1) << "each ping counts itself and those before it";
    }
  }

  // The same address and port only log.
  a.transport->setDST("127.0.0.1", silent.port);
  EXPECT_TRUE(log->contains("MTE::BridgeRTPTransport ignore same destination address [127.0.0.1:" +
                            std::to_string(silent.port) + "]"));
  EXPECT_TRUE(silent.drain(0).empty());

  // The bridge: three pings per path on the change, and both answered; the
  // new audio sockets carry DSCP EF.
  const bool ownTOS = !g_winTOS;
  if (ownTOS) g_winTOS = new WinTOS;
  establish(a);
  for (const auto& socket : {a.udp()->rtpSocket(), a.udp()->rtcpSocket()}) {
    int tos = -1;
    socklen_t length = sizeof tos;
    ASSERT_EQ(getsockopt(socket->nativeHandle(), IPPROTO_IP, IP_TOS, &tos, &length), 0);
    EXPECT_EQ(tos, WinTOS::kDscpVoice << 2);
  }
  if (ownTOS) {
    delete g_winTOS;
    g_winTOS = nullptr;
  }
  EXPECT_EQ(a.transport->stats().state, ARTPTransport::ACTIVE);
  EXPECT_TRUE(log->contains(self + " state changed from 100 to 201"));
  EXPECT_EQ(a.transport->activeChannel().get(), a.udp());
  EXPECT_EQ(legCounter(7001, "rtp", "pings"), 3);
  EXPECT_EQ(legCounter(7001, "rtcp", "pings"), 3);
  EXPECT_EQ(a.transport->stats().pingCount, 6u);  // every full reply is a round-trip sample
  EXPECT_EQ(a.transport->stats().peerRtp.sent, 3u);  // the bridge's count, its reply included

  // Close sends the last three.
  a.transport->close();
  EXPECT_TRUE(waitForLeg(7001, "rtcp", "pings", 6));
  EXPECT_EQ(legCounter(7001, "rtp", "pings"), 6);
}

TEST_F(BridgeAgainstLocalService, SilenceMakesThePathPendingThenRestartsItAndRepliesBringItBack) {
  qrv_test::ScopedCapture log;
  Party& a = party(7101, 11, "conf-2");
  establish(a);
  P2B::UDPRTPChannel* udp = a.udp();
  const std::string self = "MTE::UDPRTPChannel[" + ptr(udp) + "]";
  const auto socket = udp->rtpSocket();
  admin("POST", "/_admin/bridge/faults", R"({"action": "silence", "sid": 7101})");

  // Ticks of 250 ms from the last reply (at 1000): the first one past 2.5 s
  // makes the channel PENDING, and the rule comes back every 2.75 s (each
  // time it restarts the ping clock; the logger folds the repeated line).
  std::vector<uint32_t> lostAt;
  for (uint32_t t = 250; t <= 10000; t += 250) {
    g_now = 1000 + t;
    const uint32_t before = udp->lastPingTime();
    a.transport->onTimer();
    if (udp->lastPingTime() != before) lostAt.push_back(t);
  }
  EXPECT_EQ(lostAt, (std::vector<uint32_t>{2750, 5500, 8250}));
  EXPECT_TRUE(log->contains(self + " stream lost ping on 2750 msec, set state to pending ..."));
  EXPECT_EQ(udp->status(), ARTPChannel::PENDING);
  EXPECT_EQ(a.transport->stats().state, ARTPTransport::PROBE);
  EXPECT_EQ(a.transport->activeChannel().get(), udp);  // still the way out
  EXPECT_EQ(udp->rtpSocket().get(), socket.get());

  // The first tick more than 10 s after the last packet reopens the sockets.
  g_now = 1000 + 10250;
  a.transport->onTimer();
  EXPECT_TRUE(log->contains(self + " stream lost on 10250 msec, restart ..."));
  EXPECT_NE(udp->rtpSocket().get(), socket.get());
  EXPECT_EQ(udp->status(), ARTPChannel::PENDING);

  // Replies again: the next pings establish the channel anew.
  admin("POST", "/_admin/bridge/faults", R"({"action": "resume"})");
  g_now += 250;
  a.transport->onTimer();
  ASSERT_TRUE(runUntil([&] { return udp->established(); }));
  EXPECT_EQ(a.transport->stats().state, ARTPTransport::ACTIVE);
}

// Two legs of one conference and one of another; suite 2 on every leg.
class Conference : public BridgeAgainstLocalService {
 protected:
  void SetUp() override {
    BridgeAgainstLocalService::SetUp();
    a = &party(7201, 21, "conf-3", 2);
    b = &party(7202, 22, "conf-3", 2);
    c = &party(7203, 23, "conf-4", 2);
    for (Party* p : {a, b, c}) establish(*p);
  }
  static Bytes rtp(uint16_t seq, size_t length) {
    Bytes p(length, static_cast<uint8_t>(seq));
    p[0] = 0x80;
    p[1] = 111;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[8] = 0x12;
    return p;
  }
  static Bytes rtcp(uint8_t ssrc) {
    Bytes p(28, 0);
    p[0] = 0x80;
    p[1] = 200;
    p[3] = 6;
    p[7] = ssrc;
    return p;
  }
  Party* a = nullptr;
  Party* b = nullptr;
  Party* c = nullptr;
};

TEST_F(Conference, SRTPReachesTheOtherLegUnderItsOwnKeysAndNoOtherConference) {
  const Bytes first = rtp(1, 160);
  ASSERT_TRUE(a->transport->webrtcTransport()->SendRtp(first.data(), first.size(), PacketOptions()));
  ASSERT_TRUE(runUntil([&] { return !b->agent.rtp.empty(); }));
  EXPECT_EQ(b->agent.rtp[0], first);
  EXPECT_EQ(b->transport->stats().rtpRecvFail, 0u);

  // SRTCP with 32-bit tags, both ways.
  const Bytes fromB = rtcp(0xB), fromA = rtcp(0xA);
  ASSERT_TRUE(b->transport->webrtcTransport()->SendRtcp(fromB.data(), fromB.size()));
  ASSERT_TRUE(a->transport->webrtcTransport()->SendRtcp(fromA.data(), fromA.size()));
  ASSERT_TRUE(runUntil([&] { return !a->agent.rtcp.empty() && !b->agent.rtcp.empty(); }));
  EXPECT_EQ(a->agent.rtcp[0], fromB);
  EXPECT_EQ(b->agent.rtcp[0], fromA);
  EXPECT_EQ(a->transport->stats().rtcpRecvFail + b->transport->stats().rtcpRecvFail, 0u);

  // The bridge passed A's packet on once, to B alone: the other conference's
  // leg was sent its ping replies only.
  EXPECT_EQ(legCounter(7201, "rtp", "forwarded"), 1);
  EXPECT_EQ(legCounter(7203, "rtp", "sent"), legCounter(7203, "rtp", "replies"));
  EXPECT_EQ(legCounter(7203, "rtcp", "sent"), legCounter(7203, "rtcp", "replies"));
  EXPECT_TRUE(c->agent.rtp.empty());
  EXPECT_TRUE(c->agent.rtcp.empty());
}

TEST_F(Conference, MediaWithoutPingRepliesMakeThePathPendingButNeverRestartIt) {
  qrv_test::ScopedCapture log;
  admin("POST", "/_admin/bridge/faults", R"({"action": "silence", "sid": 7201})");
  P2B::UDPRTPChannel* udp = a->udp();
  const auto socket = udp->rtpSocket();
  // B talks every 250 ms for 11 s; each packet reaches A before A's tick.
  for (uint16_t seq = 1; seq <= 44; ++seq) {
    g_now += 250;
    const Bytes packet = rtp(seq, 100);
    ASSERT_TRUE(b->transport->webrtcTransport()->SendRtp(packet.data(), packet.size(), PacketOptions()));
    ASSERT_TRUE(runUntil([&] { return a->agent.rtp.size() == seq; }));
    a->transport->onTimer();
  }
  EXPECT_TRUE(log->contains("MTE::UDPRTPChannel[" + ptr(udp) + "] stream lost ping on 2750 msec, set state to pending ..."));
  EXPECT_EQ(udp->status(), ARTPChannel::PENDING);
  EXPECT_FALSE(anyLineHas(log->messages(), "stream lost on"));
  EXPECT_EQ(udp->rtpSocket().get(), socket.get());
}

TEST(BridgeChannels, ForceSettingsLeaveChannelsOutOnlyForExactlyYES) {
  struct Case {
    const char* gw;
    const char* proxy;
    std::vector<std::string> channels;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {nullptr, nullptr, {"UDP", "DIRECT_GW", "PROXY_GW"}, {}},
      {"YES", nullptr, {"DIRECT_GW", "PROXY_GW"}, {"MTE:: ZV_FORCE_USE_GW set to YES"}},
      {"yes", "Yes", {"UDP", "DIRECT_GW", "PROXY_GW"}, {}},
      {nullptr, "YES", {"UDP", "PROXY_GW"}, {"MTE:: ZV_FORCE_USE_PROXY set to YES"}},
      {"YES", "YES", {"PROXY_GW"}, {"MTE:: ZV_FORCE_USE_GW set to YES", "MTE:: ZV_FORCE_USE_PROXY set to YES"}},
  };
  ASIO::EventLoop loop;
  fakes::Agent agent;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gw ? c.gw : "-") + "/" + (c.proxy ? c.proxy : "-"));
    c.gw ? setenv("ZV_FORCE_USE_GW", c.gw, 1) : unsetenv("ZV_FORCE_USE_GW");
    c.proxy ? setenv("ZV_FORCE_USE_PROXY", c.proxy, 1) : unsetenv("ZV_FORCE_USE_PROXY");
    qrv_test::ScopedCapture log;
    auto transport = makeRef<P2B::BridgeRTPTransport>(&loop, nullptr, &agent, 1);
    std::vector<std::string> names;
    for (const auto& channel : transport->channels()) names.push_back(channel->name());
    EXPECT_EQ(names, c.channels);
    for (const auto& line : c.warnings) EXPECT_TRUE(log->contains(line)) << line;
    if (c.warnings.empty()) {
      EXPECT_FALSE(anyLineHas(log->messages(), "set to YES"));
    }
    if (names.front() != "UDP") {
      // The gateways never come up: probing goes on with no channel active.
      transport->setDST("127.0.0.1", 9);
      EXPECT_EQ(transport->stats().state, ARTPTransport::PROBE);
      EXPECT_FALSE(transport->activeChannel());
    }
    transport->close();
  }
  unsetenv("ZV_FORCE_USE_GW");
  unsetenv("ZV_FORCE_USE_PROXY");
}

}  // namespace bridge_against_local_service_test
