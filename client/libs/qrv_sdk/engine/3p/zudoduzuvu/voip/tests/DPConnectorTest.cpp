// The data-protocol connector on its own: which channels a start makes, the
// stream operations it refuses, and what a direct channel writes before the
// protocol's first byte, read by loopback peers of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "LoopbackPeer.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "qrv_test/StreamFakes.h"
#include "voip/src/DPConnection.h"
#include "voip/src/DPConnector.h"
#include "voip/src/VoIPService.h"

namespace {

using gn::DPConnector;
using qrv_test::closedPort;
using qrv_test::ReadingPeer;
using namespace std::chrono_literals;

// Environment settings and the VoIP service's proxy for one test.
class Settings {
 public:
  // The environment and the VoIPService singleton outlive a test, so all four settings are put
  // back here, whichever were changed. Without this a forced gateway would change the channels of
  // the next case.
  ~Settings() {
    unsetenv("ZV_FORCE_USE_GW");
    unsetenv("ZV_FORCE_USE_PROXY");
    gn::VoIPService::instance().setProxy("");
    gn::VoIPService::instance().setDirectConnectionsAllowed(true);
  }
  void forceGateway() { setenv("ZV_FORCE_USE_GW", "YES", 1); }
  void forceProxy() { setenv("ZV_FORCE_USE_PROXY", "YES", 1); }
  void proxy(const std::string& address) { gn::VoIPService::instance().setProxy(address); }
  void noDirect() { gn::VoIPService::instance().setDirectConnectionsAllowed(false); }
};

// A protocol that writes a greeting as soon as it is connected.
class Greeter : public qrv_test::RecordingProtocol {
 public:
  using RecordingProtocol::RecordingProtocol;
  // The base class records "connected" first, so the event is in the list before any byte is sent.
  // The five bytes are what the loopback peers wait for.
  void onConnected(ASIO::IOStream* stream) override {
    RecordingProtocol::onConnected(stream);
    stream->sendData("PROTO", 5);
  }
};

// The loop variable is unsigned, so a byte from 0x80 up cannot give a negative index. For 0x0e it
// appends digits[0] and digits[14], "0e".
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class DPConnectorTest : public ::testing::Test {
 protected:
  // The connector is stopped and released first, then the loop is drained, so that handlers still
  // queued run while the loop and the events exist.
  ~DPConnectorTest() override {
    if (connector) connector->stop();
    connector.reset();
    qrv_test::drain(loop);
  }
  // Each call makes a new Greeter on the same event list and replaces the member connector. Tests
  // that loop therefore stop and reset the old connector before calling again. The fixture keeps
  // only a plain pointer to the protocol and does not delete it.
  std::shared_ptr<DPConnector> make(uint32_t kind = 2, gn::DPTransportStat* stat = nullptr) {
    protocol = new Greeter(events);
    connector = std::make_shared<DPConnector>(loop, protocol, stat, nullptr, kind);
    return connector;
  }
  // Compares whole strings: "error" would not find "error:CONNECT:All transports failed to
  // connect".
  bool heard(const std::string& event) const {
    for (const auto& e : *events)
      if (e == event) return true;
    return false;
  }

  // Declared first so that it is destroyed last, after the connector that was built on it.
  ASIO::EventLoop loop;
  qrv_test::Events events = qrv_test::makeEvents();
  Greeter* protocol = nullptr;
  std::shared_ptr<DPConnector> connector;
};

// One channel as "direct", "gw", with "+proxy host:port" when it goes through the proxy.
std::vector<std::string> describe(const DPConnector& c) {
  std::vector<std::string> out;
  for (const auto& ch : c.channels())
    out.push_back(std::string(ch.direct() ? "direct" : "gw") +
                  (ch.viaProxy ? "+proxy " + ch.proxyHost + ":" + std::to_string(ch.proxyPort) : ""));
  return out;
}

TEST_F(DPConnectorTest, TheSettingsDecideWhichChannelsRaceInWhatOrder) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    int32_t kind2Score;  // of the statistics given to a kind-2 connector
    const char* gatewayUrl;  // "GW": a gateway on a loopback port nobody listens on
    std::vector<std::string> channels;
    const char* logged;  // a line the start logs, or null
  };
  // The expected lists also fix the order: direct before gateway, and each plain channel before
  // its proxied twin. In the last row forcing the gateway has no effect, because an empty URL
  // leaves no gateway to force.
  const std::vector<Case> cases = {
      {"proxy set", [](Settings& s) { s.proxy("localhost:3128"); }, 1, "GW",
       {"direct", "direct+proxy localhost:3128", "gw", "gw+proxy localhost:3128"}, nullptr},
      {"no proxy", [](Settings&) {}, 1, "GW", {"direct", "gw"}, nullptr},
      {"proxy forced", [](Settings& s) { s.proxy("localhost:3128"); s.forceProxy(); }, 1, "GW",
       {"direct+proxy localhost:3128", "gw+proxy localhost:3128"},
       "] - ignore connection without HTTP proxy (ZV_FORCE_USE_PROXY set to YES)"},
      {"gateway forced", [](Settings& s) { s.proxy("localhost:3128"); s.forceGateway(); }, 1, "GW",
       {"gw", "gw+proxy localhost:3128"}, "] - ignore direct connections (ZV_FORCE_USE_GW set to YES)"},
      {"score below zero", [](Settings&) {}, -1, "GW", {"gw"},
       "] - ignore direct connections (by DP transport statistic)"},
      {"direct disabled", [](Settings& s) { s.noDirect(); }, 1, "GW", {"gw"},
       "] - ignore direct connections (disabled by config)"},
      {"proxy without port", [](Settings& s) { s.proxy("proxy.local"); }, 1, "GW",
       {"direct", "gw"}, "Incorrect proxy address format 'proxy.local'. Ignore proxy channels"},
      {"bad gateway URL", [](Settings&) {}, 1, "ws://gw local/media/", {"direct"},
       "Failed to add DPConnector channel with incorrect GW URL 'ws://gw local/media/'. "},
      {"empty gateway URL, gateway forced", [](Settings& s) { s.forceGateway(); }, 1, "", {"direct"}, nullptr},
  };
  // The same closed port serves as the server and as the gateway, so no channel of any case can
  // reach a listener.
  const uint16_t nobody = closedPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so its destructor clears the settings before the next case applies its
    // own.
    Settings settings;
    c.set(settings);
    auto* stat = new gn::DPTransportStat();
    auto nowhere = std::make_shared<gn::DPConnection>(nullptr, false, loop, nullptr);
    // Records one connection error for each point below 1. A score of 1 runs the loop zero times;
    // -1 runs it for s = 1 and s = 0, so two errors are recorded for kind 2.
    for (int32_t s = 1; s > c.kind2Score; --s) {
      nowhere->setTransportStat(stat, 2);
      stat->onConnectionError(nowhere.get());
    }
    qrv_test::ScopedCapture log;
    events->clear();
    // With an hour between channels the timer cannot start a later one during the case, so the
    // list read after the start is the complete plan.
    make(2, stat)->setChannelInterval(1h);
    // Only the marker "GW" is replaced by a well-formed URL. The malformed and the empty URL go to
    // the connector as they stand.
    const std::string gatewayUrl =
        std::string(c.gatewayUrl) == "GW" ? "ws://localhost:" + std::to_string(nobody) + "/media/" : c.gatewayUrl;
    connector->start("127.0.0.1", nobody, 10, "", 0, "", "", gatewayUrl, "");
    EXPECT_EQ(describe(*connector), c.channels);
    if (c.logged) {
      bool found = false;
      // A substring search, because the wanted text may follow a part that differs from run to
      // run, such as what stands before the "]".
      for (const auto& m : log->messages()) found |= m.find(c.logged) != std::string::npos;
      EXPECT_TRUE(found) << c.logged;
    }
    // The connector goes first, then the connection that was given the statistics, and last the
    // test's own hold on them, given up by release() and not by delete. Draining before the final
    // check lets a late "connected" show up.
    connector->stop();
    connector.reset();
    nowhere.reset();
    stat->release();
    qrv_test::drain(loop);
    EXPECT_FALSE(heard("connected"));
  }
}

TEST_F(DPConnectorTest, WithoutAnyChannelTheProtocolHearsAtOnceThatAllFailed) {
  Settings settings;
  settings.forceProxy();  // and no proxy: nothing is left
  qrv_test::ScopedCapture log;
  make()->start("127.0.0.1", closedPort(), 10, "", 0, "", "", "ws://localhost:1/media/", "");
  EXPECT_TRUE(connector->channels().empty());
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return heard("disconnected"); }));
  // Comparing the whole list checks the order too: the error comes before the disconnect, and
  // nothing else is reported.
  EXPECT_EQ(*events, (std::vector<std::string>{"error:CONNECT:All transports failed to connect", "disconnected"}));
  EXPECT_EQ(connector->getState(), ASIO::IOStream::StateClosed);
}

TEST_F(DPConnectorTest, WhenEveryChannelFailsTheProtocolHearsItOnce) {
  qrv_test::ScopedCapture log;
  // The second channel starts as soon as the first has failed, not after the interval.
  make()->setChannelInterval(1h);
  // No gateway URL and no forced setting: this start makes two channels, where the forced gateway
  // with an empty URL makes one. If the second waited for its timer, "disconnected" would be an
  // hour away.
  connector->start("127.0.0.1", closedPort(), 10, "", 0, "", "", "", "");
  ASSERT_EQ(connector->channels().size(), 2u);
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return heard("disconnected"); }));
  // Gives a second report, one for each failed channel, the chance to arrive before the exact
  // comparison below.
  qrv_test::drain(loop);
  EXPECT_EQ(*events, (std::vector<std::string>{"error:CONNECT:All transports failed to connect", "disconnected"}));
  bool logged = false;
  for (const auto& m : log->messages()) logged |= m.find("] failed to connect") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(DPConnectorTest, DataAndSocketOperationsAreRefusedBeforeTheHandOver) {
  // The connector is made but not started, so there is no connection yet that could take these
  // calls.
  make();
  struct Op {
    const char* text;
    std::function<void()> call;
  };
  uint8_t buf[4];
  // The texts are compared whole, so the last row also fixes that a refused sendData reports
  // itself under the name sendBuffer.
  const std::vector<Op> ops = {
      {"DPConnector::setIOTimeOut() - not supported", [&] { connector->setIOTimeOut(5, 4); }},
      {"DPConnector::setNoDelay() - not supported", [&] { connector->setNoDelay(true); }},
      {"DPConnector::setSysSNDBuf() - not supported", [&] { connector->setSysSNDBuf(1); }},
      {"DPConnector::getSysSNDBuf() - not supported", [&] { connector->getSysSNDBuf(); }},
      {"DPConnector::setSysRCVBuf() - not supported", [&] { connector->setSysRCVBuf(1); }},
      {"DPConnector::getSysRCVBuf() - not supported", [&] { connector->getSysRCVBuf(); }},
      {"DPConnector::requestData() - not supported", [&] { connector->requestData(buf, 4); }},
      {"DPConnector::sendBuffer() - not supported", [&] { connector->sendData("x", 1); }},
  };
  for (const Op& op : ops) {
    try {
      op.call();
      // Reached only when the call did not throw. It does not end the test, so the remaining
      // operations are still tried.
      ADD_FAILURE() << op.text << ": no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), op.text);
    }
  }
  // The refused setIOTimeOut(5, 4) has left no trace: the timeout still reads 0. Until a hand-over
  // the connector also names itself as the connection.
  EXPECT_EQ(connector->getIOTimeOutSec(), 0u);
  EXPECT_EQ(connector->getConnection(), connector.get());
  EXPECT_STREQ(connector->opName(ASIO::IOStream::OpConnect), "CONNECT");
  EXPECT_STREQ(connector->opName(ASIO::IOStream::OpRead), "READ");
  EXPECT_STREQ(connector->getName(), "DPConnector");
}

TEST_F(DPConnectorTest, AnIPv6PrefixCarriesTheServersIPv4AddressInItsLastBits) {
  struct Case {
    const char* host;
    const char* prefix;
    const char* mapped;
  };
  for (const Case& c : {Case{"192.168.1.10", "64:ff9b::", "64:ff9b::c0a8:10a"},
                        Case{"10.0.0.1", "64:ff9b::", "64:ff9b::a00:001"}}) {
    // A new capture for each address, so that the line of the first cannot satisfy the check of
    // the second.
    qrv_test::ScopedCapture log;
    make()->setChannelInterval(1h);
    connector->start(c.host, 4000, 10, "", 0, "", "", "", c.prefix);
    // The log is checked before the loop is driven: the mapping is done within start() and needs
    // no connection.
    EXPECT_TRUE(log->contains(std::string("Map IPv4 address [") + c.host + "] to IPv6 address [" + c.mapped +
                              "] for TCP(DP) endpoint"));
    connector->stop();
    connector.reset();
    qrv_test::drain(loop);
  }
}

TEST_F(DPConnectorTest, APlainDirectChannelHandsTheProtocolOverAtOnce) {
  Settings settings;
  settings.forceGateway();  // the empty gateway URL still connects directly
  // Five bytes are exactly the greeting. Anything the connector wrote ahead of it would take its
  // place in the comparison and fail the test.
  ReadingPeer peer(5);
  auto bytes = peer.bytes();
  qrv_test::ScopedCapture log;
  make()->start("127.0.0.1", peer.port, 10, "", 0, "", "", "", "");
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return heard("connected"); }));
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return bytes.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(bytes.get(), "PROTO");
  // After the hand-over the connector is an empty shell: closed, without channels and without a
  // protocol. Code that still holds it must not expect to reach the protocol through it.
  EXPECT_EQ(connector->getState(), ASIO::IOStream::StateClosed) << "closed once the protocol has moved";
  EXPECT_TRUE(connector->channels().empty());
  EXPECT_EQ(connector->getProtocol(), nullptr);
  bool logged = false;
  for (const auto& m : log->messages()) logged |= m.find("] established via [DIRECT] (HTTP proxy: NO)") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(DPConnectorTest, ADirectChannelToARelaySendsConnectBeforeTheProtocolsFirstByte) {
  // Fourteen bytes of Connect and the five of the greeting; the peer has to wait for both parts.
  ReadingPeer relay(14 + 5);
  auto bytes = relay.bytes();
  make(1)->start("127.0.0.1", relay.port, 10, "10.1.2.3", 4000, "", "", "", "");
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return bytes.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(hex(bytes.get()), "0e000000020a0000" "0302010aa00f" + hex("PROTO"));
}

TEST_F(DPConnectorTest, APinnedDirectChannelSendsStartTLSFirstThenTheHandshake) {
  Settings settings;
  settings.forceGateway();  // one channel
  // The whole StartTLS frame of 8 bytes and the first two of the TLS record, 0x16 for a handshake
  // and 0x03 for the major version. The rest of the record varies and is not compared.
  ReadingPeer relay(8 + 2);
  auto bytes = relay.bytes();
  make(1)->start("127.0.0.1", relay.port, 10, "10.1.2.3", 4000, "00112233445566778899aabbccddeeff00112233", "", "",
                 "");
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return bytes.wait_for(0s) == std::future_status::ready; }));
  // StartTLS, then a TLS handshake record: nothing of Connect or the protocol in the clear.
  EXPECT_EQ(hex(bytes.get()), "08000000030a0000" "1603");
  // The handshake does not complete against this peer. As the only channel has then failed, the
  // protocol hears the disconnect without ever having been connected.
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return heard("disconnected"); }));
  EXPECT_FALSE(heard("connected"));
}

TEST_F(DPConnectorTest, TheGatewayKindFollowsTheConnectorsKindAndTarget) {
  // The upgrade's request line names the service: a tunnel (tcp.gw) when
  // there is a server to reach, the bandwidth service (bwm.gw) when not.
  struct Case {
    const char* name;
    uint32_t kind;
    bool viaGatewayOnly;
    const char* requestLine;
  };
  // The first and last rows share kind 4 and differ only in having a server, so the kind alone
  // does not choose the service.
  for (const Case& c : {Case{"network test with a server", 4, false, "GET /media/tcp.gw HTTP/1.1"},
                        Case{"ordinary server", 2, false, "GET /media/tcp.gw HTTP/1.1"},
                        Case{"gateway only", 4, true, "GET /media/bwm.gw HTTP/1.1"}}) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.forceGateway();
    // The peer reads just as many bytes as the expected request line has, so the headers after it
    // stay out of the comparison.
    ReadingPeer gateway(std::string(c.requestLine).size());
    auto bytes = gateway.bytes();
    const std::string url = "ws://127.0.0.1:" + std::to_string(gateway.port) + "/media/";
    make(c.kind);
    if (c.viaGatewayOnly)
      connector->startViaGateway(url, 10);
    else
      connector->start("127.0.0.1", 4000, 10, "", 0, "", "", url, "");
    ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return bytes.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(bytes.get(), c.requestLine);
    // The upgrade is still unanswered here, so the connector is stopped and dropped before the
    // next row replaces it.
    connector->stop();
    connector.reset();
    qrv_test::drain(loop);
  }
}

}  // namespace
