// The gateway channel: where an attempt goes, when attempts start, and the
// channel against the local service's media gateway (ws, wss with the test
// CA, tinyproxy) carrying SRTP to another leg of the bridge, surviving a
// dropped tunnel and refusing a gateway that never says "READY".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "MteFakes.h"
#include "TestCertificates.h"
#include "TinyProxy.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/SSLEngine.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "localservice/LocalService.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2b/GWRTPChannel.h"
#include "voip/mte/p2b/RTPGWProtocol.h"
#include "voip/mte/p2b/UDPRTPChannel.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"

namespace gateway_channel_test {

using namespace gn::MTE;
using fakes::Bytes;

std::string ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

std::string randomKeyText() {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static std::mt19937 random(std::random_device{}());
  std::string out;
  for (int i = 0; i < 40; ++i) out += abc[random() % 64];
  return out;  // 30 bytes in base64
}

// Some line of the capture holds the text.
bool heard(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const auto& m : log->messages())
    if (m.find(part) != std::string::npos) return true;
  return false;
}

Bytes rtp(uint16_t seq, size_t length) {
  Bytes p(length, static_cast<uint8_t>(seq));
  p[0] = 0x80;
  p[1] = 111;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  return p;
}

// Sets or clears the two force settings for the life of the object.
struct ForceSettings {
  ForceSettings(bool gw, bool proxy) {
    gw ? setenv("ZV_FORCE_USE_GW", "YES", 1) : unsetenv("ZV_FORCE_USE_GW");
    proxy ? setenv("ZV_FORCE_USE_PROXY", "YES", 1) : unsetenv("ZV_FORCE_USE_PROXY");
  }
  ~ForceSettings() {
    unsetenv("ZV_FORCE_USE_GW");
    unsetenv("ZV_FORCE_USE_PROXY");
  }
};

struct Party {
  Party(ASIO::EventLoop* loop, uint32_t sid, uint32_t rtpKey, const std::string& gwUrl)
      : session(std::make_shared<gn::VoIPSession>()), clientKey(randomKeyText()), answerKey(randomKeyText()) {
    {
      auto info = session->sbcInfo();
      std::lock_guard<std::mutex> guard(info->lock);
      info->sid = sid;
      info->rtpKey = rtpKey;
      info->gwUrl = gwUrl;
    }
    transport = makeRef<P2B::BridgeRTPTransport>(loop, session, &agent, 1);
    P2B::BridgeRTPTransport::Timing timing;
    timing.tickMs = 3600 * 1000;  // ticks come from the test
    transport->setTiming(timing);
    transport->setEncryption(std::make_shared<gn::MediaEncryption>(gn::CryptoSuites(clientKey, 1),
                                                                   gn::CryptoSuites(answerKey, 1)));
  }
  ~Party() { transport->close(); }
  P2B::GWRTPChannel* gateway() const {
    for (const auto& c : transport->channels())
      if (auto* g = dynamic_cast<P2B::GWRTPChannel*>(c.get())) return g;
    return nullptr;
  }
  std::shared_ptr<gn::VoIPSession> session;
  std::string clientKey, answerKey;
  fakes::Agent agent;
  Ref<P2B::BridgeRTPTransport> transport;
};

TEST(GatewayTarget, URLPortTLSAndProxyOfAnAttempt) {
  struct Case {
    const char* base;
    uint32_t sid, stream;
    bool viaProxy;
    const char* proxy;
    const char* resource;
    const char* host;
    uint32_t port;
    bool tls;
    const char* connectHost;
    uint32_t connectPort;
  };
  const Case cases[] = {
      {"wss://gw.quorvane.test/", 7, 3, false, "", "/rtp.gw?ses=7&strm=3&ch=1", "gw.quorvane.test", 443, true,
       "gw.quorvane.test", 443},
      {"WSS://gw.quorvane.test/media/", 1, 2, false, "", "/media/rtp.gw?ses=1&strm=2&ch=1", "gw.quorvane.test", 443,
       true, "gw.quorvane.test", 443},
      {"https://gw.quorvane.test:8443/", 4294967295u, 9, false, "", "/rtp.gw?ses=4294967295&strm=9&ch=1",
       "gw.quorvane.test", 8443, true, "gw.quorvane.test", 8443},
      {"ws://127.0.0.1:8080/media/", 5, 6, true, "proxy.lan:3128", "/media/rtp.gw?ses=5&strm=6&ch=2", "127.0.0.1",
       8080, false, "proxy.lan", 3128},
      {"HTTP://gw.quorvane.test/", 5, 6, true, "proxy.lan:3128", "/rtp.gw?ses=5&strm=6&ch=2", "gw.quorvane.test",
       80, false, "proxy.lan", 3128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const auto t = P2B::GWRTPChannel::makeTarget(c.base, c.sid, c.stream, c.viaProxy, c.proxy);
    EXPECT_EQ(t.resource, c.resource);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.tls, c.tls);
    EXPECT_EQ(t.connectHost, c.connectHost);
    EXPECT_EQ(t.connectPort, c.connectPort);
  }
  struct Bad {
    const char* base;
    const char* proxy;
    const char* error;
  };
  const Bad bad[] = {
      {"ws://gw/", ":3128", "Requested vector element 1 but size is 1"},
      {"ws://gw/", "proxy.lan", "Requested vector element 1 but size is 1"},
      {"", "", "Malformed URL 'rtp.gw?ses=1&strm=1&ch=2'"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(std::string(b.base) + " / " + b.proxy);
    try {
      P2B::GWRTPChannel::makeTarget(b.base, 1, 1, true, b.proxy);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
    }
  }
}

// Start indices stagger the attempts; a failed start waits 80 ticks.
TEST(GatewayChannel, StartIndexDelaysTheAttemptAndAFailedStartWaitsTwentySeconds) {
  ForceSettings force(true, false);
  gn::VoIPService::instance().setProxy("");
  ASIO::EventLoop loop;
  Party a(&loop, 1, 1, "");  // no gateway URL: every attempt fails
  ASSERT_EQ(a.transport->channels().size(), 2u);
  auto* direct = dynamic_cast<P2B::GWRTPChannel*>(a.transport->channels()[0].get());
  auto* proxy = dynamic_cast<P2B::GWRTPChannel*>(a.transport->channels()[1].get());
  ASSERT_TRUE(direct && proxy);
  const std::string d = ptr(direct), p = ptr(proxy);

  struct Case {
    int32_t index;
    int ticksBeforeAttempt;
  };
  for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 4}}) {
    SCOPED_TRACE(c.index);
    qrv_test::ScopedCapture log;
    direct->stop();
    direct->start(c.index);
    const std::string failed = "MTE::GWRTPChannel[" + d + "] fail start channel with error [Malformed URL";
    for (int tick = 0; tick < c.ticksBeforeAttempt; ++tick) {
      EXPECT_FALSE(heard(log, failed)) << "tick " << tick;
      direct->onTimer();
    }
    EXPECT_TRUE(log->contains(c.index == 0 ? "MTE::GWRTPChannel[" + d + ", type:40000] start now"
                                           : "MTE::GWRTPChannel[" + d + ", type:40000] start in " +
                                                 std::to_string(2 * c.index) + " ticks"));
    if (c.index) {
      EXPECT_TRUE(log->contains("MTE::GWRTPChannel[" + d + ", type:40000] start by timer"));
    }
    EXPECT_TRUE(log->contains(failed + " 'rtp.gw?ses=1&strm=" + std::to_string(a.transport->stats().id) +
                              "&ch=1'], retry in 20 seconds ..."));
    EXPECT_EQ(direct->status(), ARTPChannel::DOWN);
    EXPECT_EQ(direct->startTicks(), 80);
  }
  // 80 ticks later the next attempt, which fails the same way.
  for (int tick = 0; tick < 79; ++tick) direct->onTimer();
  EXPECT_EQ(direct->startTicks(), 1);
  direct->onTimer();
  EXPECT_EQ(direct->startTicks(), 80);

  // The proxy channel without a proxy: no attempt, the next one 80 ticks on.
  qrv_test::ScopedCapture log;
  proxy->stop();
  proxy->start(0);
  EXPECT_TRUE(log->contains("MTE::GWRTPChannel[" + p + "] require a proxy, but proxy not found, retry in 20 seconds ..."));
  EXPECT_EQ(proxy->startTicks(), 80);
  EXPECT_FALSE(proxy->connected());
  // A proxy text of a port alone fails the start (the text is in the
  // target table above).
  gn::VoIPService::instance().setProxy(":3128");
  proxy->stop();
  proxy->start(0);
  EXPECT_EQ(proxy->status(), ARTPChannel::DOWN);
  EXPECT_EQ(proxy->startTicks(), 80);
  EXPECT_FALSE(proxy->connected());
  gn::VoIPService::instance().setProxy("");
}

// The protocol's frames before and without the channel's connection.
TEST(GatewayProtocol, OnlyExactReadyFromTheCurrentConnectionEstablishesAndOtherKindsAreDropped) {
  ForceSettings force(true, true);
  ASIO::EventLoop loop;
  Party a(&loop, 1, 1, "");
  P2B::GWRTPChannel* channel = a.gateway();
  ASSERT_TRUE(channel);
  qrv_test::ScopedCapture log;
  auto* protocol = new P2B::RTPGWProtocol(channel, "/rtp.gw", "gw");
  const std::string self = "MTE::RTPGWProtocol[" + ptr(protocol) + "]";
  // Not the channel's connection: READY is only logged.
  protocol->onFrame(1, reinterpret_cast<const uint8_t*>("READY"), 5);
  EXPECT_TRUE(log->contains(self + " command [READY]"));
  EXPECT_NE(channel->status(), ARTPChannel::ESTABLISHED);
  const uint8_t binary[3] = {1, 2, 3};
  protocol->onFrame(2, binary, 3);
  EXPECT_TRUE(log->contains(self + " unknown frame data type=2"));
  // The media kinds reach the channel (too short for a packet: dropped there).
  protocol->onFrame(3, binary, 3);
  protocol->onFrame(4, binary, 3);
  EXPECT_TRUE(a.agent.rtp.empty() && a.agent.rtcp.empty());
  // Sends before READY fail and are not posted.
  EXPECT_FALSE(channel->sendRTP(binary, 3));
  EXPECT_FALSE(channel->sendRTCPPing(binary, 3));
  protocol->detach();
  protocol->onFrame(3, binary, 3);
  EXPECT_TRUE(log->contains(self + " ignore WS frame 3"));
  delete protocol;
}

class GatewayAgainstService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
    const std::string cert = TestCertificates::certFile(TestCertificates::Valid);
    const std::string key = TestCertificates::keyFile(TestCertificates::Valid);
    service = new Testing::LocalService(
        Testing::LocalServiceOptions{{"--mediagw-cert", cert, "--mediagw-key", key}});
    service->start();
    std::ifstream in(service->urlsFile());
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document urls;
    urls.Parse(text.str().c_str());
    wsUrl = urls["media_gateway"].GetString();
    wssUrl = urls["media_gateway_tls"].GetString();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(service->stop(), 0);
    delete service;
    service = nullptr;
  }
  void TearDown() override {
    parties.clear();
    qrv_test::drain(loop);
    service->admin("DELETE", "/_admin/bridge/legs");
    service->admin("POST", "/_admin/mediagw/script", R"({"ready_reply": null})");
    gn::VoIPService::instance().setProxy("");
  }
  Party& party(uint32_t sid, uint32_t rtpKey, const std::string& gwUrl) {
    parties.push_back(std::make_unique<Party>(&loop, sid, rtpKey, gwUrl));
    Party& p = *parties.back();
    const auto reply = service->admin(
        "POST", "/_admin/bridge/legs",
        "{\"sid\": " + std::to_string(sid) + ", \"rtp_key\": " + std::to_string(rtpKey) +
            ", \"conference\": \"gw-conf\", \"suite\": 1, \"client_key\": \"" + p.clientKey +
            "\", \"answer_key\": \"" + p.answerKey + "\"}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return p;
  }
  bool runUntil(const std::function<bool()>& done) { return qrv_test::runUntil(loop, done); }
  static rapidjson::Document gatewayState() {
    rapidjson::Document doc;
    doc.Parse(service->admin("GET", "/_admin/mediagw/state").body.c_str());
    return doc;
  }
  // B's packet reaches A and A's reaches B.
  void exchange(Party& a, Party& b, uint16_t seq) {
    const Bytes fromA = rtp(seq, 120), fromB = rtp(static_cast<uint16_t>(seq + 1000), 80);
    const size_t aHad = a.agent.rtp.size(), bHad = b.agent.rtp.size();
    ASSERT_TRUE(a.transport->webrtcTransport()->SendRtp(fromA.data(), fromA.size(), PacketOptions()));
    ASSERT_TRUE(b.transport->webrtcTransport()->SendRtp(fromB.data(), fromB.size(), PacketOptions()));
    ASSERT_TRUE(runUntil([&] { return a.agent.rtp.size() > aHad && b.agent.rtp.size() > bHad; }));
    EXPECT_EQ(a.agent.rtp.back(), fromB);
    EXPECT_EQ(b.agent.rtp.back(), fromA);
  }

  static Testing::LocalService* service;
  static std::string wsUrl, wssUrl;
  ASIO::EventLoop loop;
  std::vector<std::unique_ptr<Party>> parties;
};

Testing::LocalService* GatewayAgainstService::service = nullptr;
std::string GatewayAgainstService::wsUrl;
std::string GatewayAgainstService::wssUrl;

TEST_F(GatewayAgainstService, MediaCrossTheGatewayOverWsWssAndTheProxyAndComeBackAfterADrop) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  struct Case {
    const char* name;
    bool wss;
    bool viaProxy;
    const char* ch;
    uint32_t type;
  };
  const Case cases[] = {
      {"ws", false, false, "1", ARTPChannel::DIRECT_GW},
      {"wss", true, false, "1", ARTPChannel::DIRECT_GW},
      {"ws through the proxy", false, true, "2", ARTPChannel::PROXY_GW},
  };
  uint32_t sid = 8100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    gn::VoIPService::instance().setProxy(c.viaProxy ? proxy.address() : "");
    Party* a = nullptr;
    {
      ForceSettings force(true, c.viaProxy);
      a = &party(++sid, 31, c.wss ? wssUrl : wsUrl);
    }
    Party& b = party(++sid, 32, "");
    b.transport->setDST(service->mediaBridgeAddress(), service->mediaBridgePort());
    ASSERT_TRUE(runUntil([&] { return b.transport->stats().state == ARTPTransport::ACTIVE; }));

    P2B::GWRTPChannel* gw = a->gateway();
    ASSERT_TRUE(gw);
    ASSERT_EQ(gw->type(), c.type);
    a->transport->setDST(service->mediaBridgeAddress(), service->mediaBridgePort());
    EXPECT_EQ(gw->status(), ARTPChannel::PENDING);
    ASSERT_TRUE(runUntil([&] { return a->transport->stats().state == ARTPTransport::ACTIVE; }));
    EXPECT_EQ(a->transport->activeChannel().get(), gw);
    EXPECT_EQ(gw->lastTarget().tls, c.wss);
    // The pings of the selection taught the bridge both of the tunnel's paths.
    ASSERT_TRUE(runUntil([&] { return a->transport->stats().rtpRecv >= 3 && a->transport->stats().rtcpRecv >= 3; }));
    exchange(*a, b, 1);

    {
      rapidjson::Document state = gatewayState();
      const auto& tunnels = state["rtp_tunnels"].GetArray();
      ASSERT_FALSE(tunnels.Empty());
      const auto& t = tunnels[tunnels.Size() - 1];
      EXPECT_EQ(std::string(t["ses"].GetString()), std::to_string(sid - 1));
      EXPECT_EQ(std::string(t["strm"].GetString()), std::to_string(a->transport->stats().id));
      EXPECT_EQ(std::string(t["ch"].GetString()), c.ch);
      EXPECT_EQ(std::string(t["destination"].GetString()),
                service->mediaBridgeAddress() + ":" + std::to_string(service->mediaBridgePort()));
      ASSERT_TRUE(t["commands"].IsArray() && t["commands"].Size() >= 1);
      EXPECT_EQ(std::string(t["commands"][0].GetString()), "ACTIVATE");
    }

    // The gateway drops the tunnel: DOWN, the next attempt two ticks later,
    // and the media come back over a new tunnel.
    service->admin("POST", "/_admin/mediagw/drop", "{}");
    ASSERT_TRUE(runUntil([&] { return gw->status() == ARTPChannel::DOWN; }));
    EXPECT_TRUE(log->contains("MTE::GWRTPChannel[" + ptr(gw) + "] lost connection, retry in 500ms"));
    EXPECT_EQ(gw->startTicks(), 2);
    EXPECT_EQ(a->transport->stats().state, ARTPTransport::PROBE);
    a->transport->onTimer();
    EXPECT_FALSE(gw->connected());
    a->transport->onTimer();
    EXPECT_TRUE(gw->connected());
    ASSERT_TRUE(runUntil([&] { return a->transport->stats().state == ARTPTransport::ACTIVE; }));
    const uint32_t rtcpBefore = a->transport->stats().rtcpRecv;
    ASSERT_TRUE(runUntil([&] { return a->transport->stats().rtcpRecv >= rtcpBefore + 3 || a->transport->stats().rtcpRecv >= 6; }));
    exchange(*a, b, 2);
    parties.clear();
    qrv_test::drain(loop);
  }
}

TEST_F(GatewayAgainstService, AReadyWithATrailingBlankNeverEstablishesAndARefusedGatewayIsRetriedLessOften) {
  qrv_test::ScopedCapture log;
  service->admin("POST", "/_admin/mediagw/script", R"({"ready_reply": "READY "})");
  ForceSettings force(true, false);
  Party& a = party(8201, 41, wsUrl);
  P2B::GWRTPChannel* gw = a.gateway();
  ASSERT_TRUE(gw);
  a.transport->setDST(service->mediaBridgeAddress(), service->mediaBridgePort());
  ASSERT_TRUE(runUntil([&] { return heard(log, "] command [READY ]"); }));
  qrv_test::drain(loop);
  EXPECT_EQ(gw->status(), ARTPChannel::PENDING);
  EXPECT_EQ(a.transport->stats().state, ARTPTransport::PROBE);
  EXPECT_FALSE(a.transport->activeChannel());

  // A gateway port that refuses: DOWN and again after two ticks, then
  // twice as long each time, up to 8 s.
  Party& b = party(8202, 42, "ws://127.0.0.1:1/");
  P2B::GWRTPChannel* refused = b.gateway();
  b.transport->setDST(service->mediaBridgeAddress(), service->mediaBridgePort());
  for (const int32_t wait : {2, 4, 8, 16, 32, 32}) {
    SCOPED_TRACE(wait);
    ASSERT_TRUE(runUntil([&] { return refused->status() == ARTPChannel::DOWN && refused->startTicks() == wait; }));
    for (int32_t tick = 1; tick < wait; ++tick) b.transport->onTimer();
    EXPECT_FALSE(refused->connected());
    b.transport->onTimer();
    EXPECT_TRUE(refused->connected());
  }
  // Closing drops the attempt in flight, and its end changes nothing.
  b.transport->close();
  EXPECT_FALSE(refused->connected());
  EXPECT_EQ(refused->startTicks(), 0);
  qrv_test::drain(loop);
  EXPECT_EQ(refused->startTicks(), 0);
}

}  // namespace gateway_channel_test
