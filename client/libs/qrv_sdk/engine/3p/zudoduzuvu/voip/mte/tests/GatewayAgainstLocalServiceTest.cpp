// The gateway transport over TCP against the local service's media gateway:
// the tunnel to the data-protocol server carries the server's first packet,
// and a bad answer to CONNECT fails the connection.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "common/ClientConnection.h"
#include "common/EventLoop.h"
#include "qrv_test/StreamFakes.h"
#include "localservice/LocalService.h"
#include "voip/src/GWTransport.h"

namespace gateway_against_local_service_test {

class GatewayTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(service.start());
    std::ifstream in(service.urlsFile());
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document urls;
    urls.Parse(text.str().c_str());
    ASSERT_TRUE(urls.IsObject() && urls.HasMember("media_gateway"));
    gatewayPort = Testing::LocalService::portOf(urls["media_gateway"].GetString());
  }
  // A tunnel of the kind to the data-protocol server; the protocol above
  // records what it hears.
  std::shared_ptr<ASIO::ClientConnection> open(uint32_t kind) {
    above = new qrv_test::RecordingProtocol(events, "", 64);
    const std::string target = "127.0.0.1:" + std::to_string(service.dpServerPort());
    auto* gateway = new gn::GWTransport(loop, above, target, "/media/",
                                        "127.0.0.1:" + std::to_string(gatewayPort), kind);
    auto connection = std::make_shared<ASIO::ClientConnection>(loop, gateway, "GatewayTunnelTest");
    connection->connect("127.0.0.1", gatewayPort, 10);
    return connection;
  }
  bool heardSomething(const std::string& part) const {
    for (const auto& e : *events)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }

  Testing::LocalService service;
  ASIO::EventLoop loop;
  unsigned short gatewayPort = 0;
  qrv_test::Events events = qrv_test::makeEvents();
  qrv_test::RecordingProtocol* above = nullptr;
};

TEST_F(GatewayTunnel, TheTunnelCarriesTheServersFirstPacket) {
  auto connection = open(1);
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return above->received.size() >= 8; }));
  EXPECT_EQ(above->received.substr(0, 8), std::string("\x08\0\0\0\x09\0\0\0", 8)) << "the server's Ready";
  EXPECT_EQ(events->front(), "connected");
  const std::string state = service.admin("GET", "/_admin/mediagw/state").body;
  EXPECT_NE(state.find("\"forward_my_ip\": true"), std::string::npos) << state;
  connection->close();
  qrv_test::drain(loop);
}

TEST_F(GatewayTunnel, ABadAnswerToConnectFailsTheConnection) {
  service.admin("POST", "/_admin/mediagw/script", R"({"bad_connect_reply": true})");
  auto connection = open(2);
  ASSERT_TRUE(qrv_test::runUntil(loop, [&] { return heardSomething("disconnected"); }));
  EXPECT_TRUE(heardSomething("Receive bad command [CONNECTED ] from WSGW server"));
  for (const auto& e : *events) EXPECT_NE(e, "connected") << "the protocol above never hears of a tunnel";
  qrv_test::drain(loop);
}

}  // namespace gateway_against_local_service_test
