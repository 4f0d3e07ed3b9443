// The audio feature through the real SDK on a call to the local service's
// SIP gateway.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <rapidjson/document.h>

#include "qrv_test/PulseDaemon.h"
#include "apigate/Api.h"
#include "localservice/LocalService.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "qrv_test/Eventually.h"

namespace vo_ip_feature_gateway_test {

bool waitFor(const std::function<bool()>& condition) {
  return qrv_test::eventually(condition, std::chrono::seconds(60), std::chrono::milliseconds(20));
}

TEST(VoIPFeatureGatewayTest, ToggleClientMuteSwitchesTheLocalLegOfALiveCall) {
  qrv_test::PulseDaemon pulse({{"speaker", "Speaker"}}, 0);
  ASSERT_EQ(pulse.error(), "");
  Testing::LocalService service;
  service.start();
  std::string ws;
  {
    std::ifstream in(service.urlsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document urls;
    urls.Parse(text.c_str());
    ASSERT_TRUE(urls.IsObject() && urls.HasMember("sip_gateway"));
    ws = urls["sip_gateway"].GetString();
  }

  ASSERT_TRUE(tb::InitAPI());
  {
    auto client = tb::meeting::MeetingClient::instance();
    ASSERT_TRUE(client);
    // The client starts no call without a session delegate.
    tb::SessionNotificationsNullDelegate sessionDelegate;
    tb::meeting::MeetingClientParameters params;
    params.delegates = tb::DelegatesProvider::create();
    params.delegates->setSessionNotificationsDelegate(&sessionDelegate);
    ASSERT_TRUE(client->init(params));
    ASSERT_TRUE(client->start());
    auto session = std::dynamic_pointer_cast<tb::meeting::MeetingSessionProxy>(client->session());
    ASSERT_TRUE(session);
    auto* voip = session->voipFeature();
    EXPECT_FALSE(voip->isClientMuted());

    tb::MeetingSessionParameters call;
    call.phoneNumber = "5550100";
    call.meetingId = "777";
    call.wsURL = ws;
    call.email = "ann@example.test";
    call.callingName = "Ann";
    call.wsToken = "TOKEN-1";
    call.userPhoneNumber = "5550199";
    ASSERT_NE(session->startCall(call), tb::types::CallId{});
    auto core = session->lockSession();
    ASSERT_TRUE(core && core->client());
    ASSERT_TRUE(waitFor([&] { return core->client()->isCallActive(); }));

    voip->toggleClientMute();
    EXPECT_TRUE(waitFor([&] { return voip->isClientMuted(); }));
    voip->toggleClientMute();
    EXPECT_TRUE(waitFor([&] { return !voip->isClientMuted(); }));

    core.reset();
    EXPECT_TRUE(session->close());
    session.reset();
    EXPECT_TRUE(client->deinit());
  }
  EXPECT_TRUE(tb::Release());
}

}  // namespace vo_ip_feature_gateway_test
