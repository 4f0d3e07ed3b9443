// A meeting call through the real SDK against the local service's SIP
// gateway, with the application's notification adaptors as the delegates:
// the way the application reaches meetings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include <rapidjson/document.h>

#include "qrv_test/PulseDaemon.h"
#include "apigate/Api.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/NotificationAdaptors.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingSessionProxy.h"

namespace {

// Runs the UI thread's posted work until the condition holds or the time-out
// passes; true when it held.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Application::postQuitMessage(0);
    Application::runMessageLoop();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// What reaches the application's session listeners, on the UI thread.
struct SessionListener : tb::SessionNotificationsNullDelegate {
  void onCallConnected() override { ++connected; }
  void onCallStartFailed(int code) override { failed = code; }
  int connected = 0;
  int failed = 0;
};

TEST(MeetingCall, StartsAgainstTheLocalGatewayConnectsAndCloses) {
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
  // The newest gateway session's summary field, "" without one.
  auto gatewaySession = [&](const char* field) -> std::string {
    rapidjson::Document state;
    state.Parse(service.admin("GET", "/_admin/sipgw/state").body.c_str());
    if (!state.IsObject() || !state.HasMember("sessions") || state["sessions"].Empty()) return "";
    const auto& s = state["sessions"][state["sessions"].Size() - 1];
    if (!s.HasMember(field)) return "";
    if (s[field].IsString()) return s[field].GetString();
    if (s[field].IsBool()) return s[field].GetBool() ? "true" : "false";
    return "";
  };

  Application::MessageWindow window;
  Application::NotificationAdaptors adaptors;
  SessionListener listener;
  adaptors.session.subscribe(&listener);

  ASSERT_TRUE(tb::InitAPI());
  {
    qrv_test::ScopedCapture log;
    auto client = tb::meeting::MeetingClient::instance();
    ASSERT_TRUE(client);
    EXPECT_TRUE(log->contains("added sdk module - meeting_client"));
    tb::meeting::MeetingClientParameters params;
    params.delegates = adaptors.delegates();
    ASSERT_TRUE(client->init(params));
    ASSERT_TRUE(client->start());
    bool succeeded = false;
    for (const auto& line : log->messages())
      succeeded = succeeded || line.rfind("[SDK] MeetingLobby::start succeeded (", 0) == 0;
    EXPECT_TRUE(succeeded);

    auto session = std::dynamic_pointer_cast<tb::meeting::MeetingSessionProxy>(client->session());
    ASSERT_TRUE(session);
    tb::MeetingSessionParameters call;
    call.phoneNumber = "5550100";
    call.meetingId = "777";
    call.wsURL = ws;
    call.email = "ann@example.test";
    call.callingName = "Ann";
    call.wsToken = "TOKEN-1";
    call.userPhoneNumber = "5550199";
    ASSERT_TRUE(call.areValidForStart());
    const tb::types::CallId id = session->startCall(call);
    EXPECT_NE(id, tb::types::CallId{});
    EXPECT_TRUE(pumpUntil([&] { return listener.connected > 0 || listener.failed != 0; }));
    EXPECT_EQ(listener.connected, 1);
    EXPECT_EQ(listener.failed, 0);
    EXPECT_EQ(gatewaySession("connected"), "true");

    EXPECT_TRUE(session->close());
    EXPECT_TRUE(log->contains("[SDK][API][Session] close "));
    // The gateway hears the call end.
    EXPECT_TRUE(pumpUntil([&] { return !gatewaySession("stop_reason").empty(); }))
        << service.admin("GET", "/_admin/sipgw/state").body;
    session.reset();
    EXPECT_TRUE(client->deinit());
  }
  pumpUntil([] { return true; });
  adaptors.session.unsubscribe(&listener);
  EXPECT_TRUE(tb::Release());
}

}  // namespace
