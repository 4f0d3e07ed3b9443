// A data-protocol session whose network manager answers the server
// connection with a connector of kind 1, against the local service: its
// relay (pinned by the certificate's fingerprint), its media gateway (ws and
// wss) and tinyproxy. The session must reach the server, be welcomed and
// join, whichever channel wins.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "LoopbackPeer.h"
#include "TestCertificates.h"
#include "TinyProxy.h"
#include "common/ClientConnection.h"
#include "common/SSLEngine.h"
#include "libdp/tests/DPTestSupport.h"
#include "libnode/NetworkManager.h"
#include "libnode/Session.h"
#include "libnode/SessionMgr.h"
#include "libnode/tests/NodeTestSupport.h"
#include "localservice/LocalService.h"
#include "voip/src/DPConnection.h"
#include "voip/src/DPConnector.h"
#include "voip/src/VoIPService.h"

namespace {

using namespace std::chrono_literals;

// What the connector of the server connection is started with.
struct Route {
  // Each test fills in only the channels it wants.
  std::string relayHost = "127.0.0.1";
  uint16_t relayPort = 0;
  std::string fingerprint;
  std::string certName;
  std::string gatewayUrl;
};

// Answers mode 1 (the server connection) with a connector of kind 1 whose
// target is the server the session asked for; other links are plain.
class ConnectorManager : public DP::NetworkManager {
 public:
  uint32_t getLocalIp(ASIO::IOStream*) override { return 0x7F000001; }
  std::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port, const std::string&,
                                                   const std::string&, uint32_t timeout, uint32_t mode,
                                                   ASIO::EventLoop& loop, Protocols::IProtocol* protocol) override {
    if (mode != DP::NetworkManager::kServer) {
      auto plain = std::make_shared<ASIO::ClientConnection>(loop, protocol, "ClientConnection");
      plain->connect(host, port, timeout);
      return plain;
    }
    // The record and session are handed to each connector, so the manager must have both before
    // the server connection is asked for.
    auto connector = std::make_shared<gn::DPConnector>(loop, protocol, stat, session, 1);
    // The relay is the address to dial; the host and port the session asked for travel along as
    // the target to be reached behind it.
    connector->start(route.relayHost, route.relayPort, timeout, host, port, route.fingerprint, route.certName,
                     route.gatewayUrl, "");
    return connector;
  }

  // Read when the session opens its server connection, so a test has to set it before connecting.
  Route route;
  DP::Session* session = nullptr;
  gn::DPTransportStat* stat = nullptr;
};

// The local service is started once for the suite, while the worker, session and record are new
// for each test. Settings a test changes on the service or the process must therefore be undone in
// the destructor.
class DPConnectorServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dp_test::createStaticObjects();
    // Makes the test certificates verifiable, which the wss gateway run relies on.
    SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
    const std::string cert = TestCertificates::certFile(TestCertificates::Valid);
    const std::string key = TestCertificates::keyFile(TestCertificates::Valid);
    service = new Testing::LocalService(
        Testing::LocalServiceOptions{{"--dp-cert", cert, "--dp-key", key, "--mediagw-cert", cert, "--mediagw-key", key}});
    // The file with the addresses is read only after the start, as the ports come from the running
    // service.
    service->start();
    std::ifstream in(service->urlsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document urls;
    urls.Parse(text.c_str());
    ws = urls["media_gateway"].GetString();
    wss = urls["media_gateway_tls"].GetString();
    relayPort = static_cast<uint16_t>(urls["dp_server"]["relay_port"].GetUint());
    fingerprint = urls["dp_server"]["fingerprint"].GetString();
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
  }

  // The manager gets the record before the session exists and the session before it is started, so
  // no connector can be made with either one missing.
  DPConnectorServiceTest() : stat(new gn::DPTransportStat()) {
    manager.stat = stat;
    session = DP::getSession("dp://connector/", &worker.processor, &manager);
    manager.session = session;
    session->start(&listener);
  }
  ~DPConnectorServiceTest() override {
    // The session goes first, then the worker is drained so that work already posted for the
    // release is done.
    DP::releaseSession(session, true);
    DP::SessionMgr::instance().releaseAll();
    worker.drain();
    // A closing connection (a TLS one says goodbye first) goes only once its
    // loop has seen the close through: wait for that (bounded) before the
    // loop stops, so no connection outlives the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ASIO::Connection::liveCount() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      worker.drain();
    }
    // Released only after the wait, since the connections count their bytes into this record.
    stat->release();
    // The proxy variable, the proxy address and the gateway's script outlive the fixture, so they
    // are reset whether or not this test changed them.
    unsetenv("ZV_FORCE_USE_PROXY");
    gn::VoIPService::instance().setProxy("");
    service->admin("POST", "/_admin/mediagw/script", R"({"refuse_upgrade": false})");
  }

  // Connects through the route and joins a conference; false when the
  // session does not get there.
  bool connectAndJoin(const Route& route) {
    manager.route = route;
    session->connectToServer(service->dpServerAddress(), service->dpServerPort(), "connector-test", 15);
    // Joining has to wait for state 3. Failure is returned rather than asserted, so the caller can
    // print the gateway's state with it.
    if (!listener.waitFor("state 3", 1, 30s)) return false;
    session->join2Conference("connector room");
    return listener.waitFor("joined 1", 1, 30s);
  }
  static bool logged(qrv_test::ScopedCapture& log, const std::string& part) {
    for (const std::string& m : log->messages())
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  // Whether the winner went on trial, read on the session's loop.
  bool winnerOnTrial() {
    // The lambda may use this local by reference because get() blocks until the value is set. For
    // the same reason this must not be called on the session's own loop, which would then wait for
    // itself.
    std::promise<bool> onTrial;
    worker.processor.post([&] { onTrial.set_value(stat->onTrial(1) != nullptr); });
    return onTrial.get_future().get();
  }
  std::string gatewayState() { return service->admin("GET", "/_admin/mediagw/state").body; }

  // Filled once by SetUpTestSuite from the running service and only read by the tests.
  static Testing::LocalService* service;
  static std::string ws, wss, fingerprint;
  static uint16_t relayPort;

  // Declared first and so destroyed last: the session runs on this worker and calls the listener
  // and manager below.
  node_test::Worker worker;
  node_test::RecordingListener listener;
  ConnectorManager manager;
  gn::DPTransportStat* stat;
  DP::Session* session = nullptr;
};

Testing::LocalService* DPConnectorServiceTest::service = nullptr;
std::string DPConnectorServiceTest::ws, DPConnectorServiceTest::wss, DPConnectorServiceTest::fingerprint;
uint16_t DPConnectorServiceTest::relayPort = 0;

TEST_F(DPConnectorServiceTest, WithTheRelayRefusingTheSessionJoinsThroughTheGateway) {
  for (const std::string* url : {&ws, &wss}) {
    SCOPED_TRACE(*url);
    qrv_test::ScopedCapture log;
    Route route;
    // Nothing listens on this port, so the direct channel fails and the gateway has to win.
    route.relayPort = qrv_test::closedPort();
    route.gatewayUrl = *url;
    ASSERT_TRUE(connectAndJoin(route)) << gatewayState();
    EXPECT_TRUE(logged(log, "] established via [" + *url + "] (HTTP proxy: NO)"));
    const std::string state = gatewayState();
    // The gateway must have been asked for the real server, not for the relay's address.
    EXPECT_NE(state.find("\"target\": \"127.0.0.1:" + std::to_string(service->dpServerPort()) + "\""),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("\"forward_my_ip\": true"), std::string::npos) << "kind 1 asks the gateway to forward its IP";
    EXPECT_TRUE(winnerOnTrial());
    // The second round uses the same session, so it has to be down first. Clearing the listener
    // keeps the first round's states from satisfying the next waits.
    session->disconnect();
    ASSERT_TRUE(listener.waitFor("state 4"));
    listener.clear();
  }
}

TEST_F(DPConnectorServiceTest, WithTheProxyForcedTheSessionJoinsThroughTinyproxy) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  // The address and the variable are both set before connecting: one says where the proxy is, the
  // other forces its use.
  gn::VoIPService::instance().setProxy(proxy.address());
  setenv("ZV_FORCE_USE_PROXY", "YES", 1);
  qrv_test::ScopedCapture log;
  Route route;
  route.relayPort = qrv_test::closedPort();
  route.gatewayUrl = ws;
  ASSERT_TRUE(connectAndJoin(route)) << gatewayState();
  EXPECT_TRUE(logged(log, "] established via [" + ws + "] (HTTP proxy: YES)"));
  // No channel may have been established around the proxy.
  EXPECT_FALSE(logged(log, "(HTTP proxy: NO)"));
}

TEST_F(DPConnectorServiceTest, TheRightPinReachesTheServerThroughTheRelay) {
  qrv_test::ScopedCapture log;
  Route route;
  route.relayPort = relayPort;
  route.fingerprint = fingerprint;  // and no name: the pin stands in for it
  route.gatewayUrl = ws;
  ASSERT_TRUE(connectAndJoin(route));
  // The relay's certificate was accepted by its fingerprint alone, since no name was given.
  EXPECT_TRUE(logged(log, "SSL certificate fingerprint  [" + fingerprint + "] accepted"));
  EXPECT_TRUE(logged(log, "] established via [DIRECT] (HTTP proxy: NO)"));
  EXPECT_TRUE(logged(log, "Send CONNECT [127.0.0.1:" + std::to_string(service->dpServerPort()) +
                              "] command to DP direct connection"));
  // The winner counts what it carried (StartTLS, handshake, Connect, the
  // session's packets) into the engine's byte counters.
  EXPECT_GT(stat->counters()->sent(), 8u);
  EXPECT_GT(stat->counters()->received(), 0u);
}

TEST_F(DPConnectorServiceTest, AWrongPinFailsThatChannelAndTheRaceGoesOn) {
  qrv_test::ScopedCapture log;
  Route route;
  route.relayPort = relayPort;
  // Differs from the relay's real fingerprint. A name is given as well, to show that it does not
  // make up for a wrong pin.
  route.fingerprint = std::string(40, '0');
  route.certName = "localhost";
  route.gatewayUrl = ws;
  ASSERT_TRUE(connectAndJoin(route));
  EXPECT_TRUE(logged(log, "Bad SSL certificate fingerprint [" + route.fingerprint + "] != [" + fingerprint + "]"));
  // Guards against the mismatch being logged and the certificate then accepted anyway.
  EXPECT_FALSE(logged(log, "] accepted"));
  EXPECT_TRUE(logged(log, "] established via [" + ws + "] (HTTP proxy: NO)"));
}

TEST_F(DPConnectorServiceTest, ALaterChannelWinsOverAPendingOneWhichIsClosed) {
  // A relay that takes the connection and never answers the TLS handshake.
  qrv_test::ReadingPeer silent(64 * 1024);
  // Becomes ready with everything the peer received once the connector's side has closed the
  // connection.
  auto seen = silent.bytes();
  qrv_test::ScopedCapture log;
  Route route;
  route.relayPort = silent.port;
  route.fingerprint = fingerprint;
  route.gatewayUrl = ws;
  ASSERT_TRUE(connectAndJoin(route));
  EXPECT_TRUE(logged(log, "] established via [" + ws + "] (HTTP proxy: NO)"));
  // The session has already joined through the gateway; the losing channel must be closed as well,
  // not left waiting for its handshake.
  ASSERT_EQ(seen.wait_for(20s), std::future_status::ready) << "the pending channel is closed";
  // The length 8 is given explicitly because the bytes contain zeros, at which a plain C string
  // would end.
  EXPECT_EQ(seen.get().substr(0, 8), std::string("\x08\0\0\0\x03\x0a\0\0", 8)) << "StartTLS came first";
}

TEST_F(DPConnectorServiceTest, WhenAllTransportsFailTheSessionHearsItOnce) {
  // With the upgrade refused here and the relay port closed below, neither channel can succeed.
  service->admin("POST", "/_admin/mediagw/script", R"({"refuse_upgrade": true})");
  qrv_test::ScopedCapture log;
  Route route;
  route.relayPort = qrv_test::closedPort();
  route.gatewayUrl = ws;
  manager.route = route;
  session->connectToServer(service->dpServerAddress(), service->dpServerPort(), "connector-test", 15);
  ASSERT_TRUE(listener.waitFor("state 4", 1, 30s));
  // Lets anything already queued run first, so that a second report of the failure would show in
  // the list below.
  worker.drain();
  EXPECT_TRUE(logged(log, "All transports failed to connect"));
  // State 4 appears once and state 3 not at all.
  EXPECT_EQ(listener.states(), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_FALSE(winnerOnTrial());
}

}  // namespace
