// The connection check: its stages in order, the texts of its measurements
// and failures, the task's life across "start" and "stop", and the script
// object's state map. The configuration fetch, the web service and the SDK
// worker are stood in for; the network tests report through the delegate
// as the SDK would.
#include <glib.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeWebService.h"
#include "qrv_test/LogCapture.h"
#include "application/App.h"
#include "async/TaskList.h"
#include "application/MessageWindow.h"
#include "checkconnection/CheckConnectionController.h"
#include "checkconnection/TaskCheckConnection.h"
#include "om/checkconnection/CheckConnection.h"
#include "ui/UIEvents.h"
#include "ui/engine/Binding.h"
#include "update/WebConfig.h"
#include "qrv_test/UiLoop.h"

namespace check_connection_test {

using CheckConnection::CheckConnectionController;
using CheckConnection::TaskCheckConnection;

const char kConfigServer[] = "http://cfg.test:8082";
const char kMediaBase[] = "ws://127.0.0.1:7000/";
const char kReply[] = R"({"voip": {"baseURLs": ["ws://127.0.0.1:7000/", "ws://other/"]}})";

TEST(CheckConnectionTexts, MeasurementsReadAsThePopupShowsThem) {
  const struct {
    bool latency;
    uint32_t value;
    const char* text;
  } cases[] = {
      {true, 40, "40ms"},      {true, 0, "0ms"},           {false, 0, "0Kb/s"},      {false, 1023, "1023Kb/s"},
      {false, 1024, "1024Kb/s"}, {false, 1025, "1.0Mb/s"},  {false, 2560, "2.5Mb/s"}, {false, 10240, "10.0Mb/s"},
      {false, 10241, "OK"},    {false, 20000, "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckConnection::formatMeasurement(c.latency, c.value), c.text) << c.value;
}

TEST(CheckConnectionTexts, StatusAndFailedTestWordsFallBackOutsideTheirTables) {
  const char* statuses[] = {"pending", "in_progress", "fail", "success", "pending", "pending"};
  const int32_t statusValues[] = {0, 1, 2, 3, 4, -1};
  for (size_t i = 0; i < 6; ++i) EXPECT_STREQ(OM::checkStageStatusText(statusValues[i]), statuses[i]);
  const char* tests[] = {"online_configuration", "web_services", "media_server", "available_bandwidth",
                         "online_configuration", "online_configuration"};
  const int32_t testValues[] = {0, 1, 2, 3, 4, 77};
  for (size_t i = 0; i < 6; ++i) EXPECT_STREQ(OM::checkFailedTestText(testValues[i]), tests[i]);
}

class CheckConnectionTest : public ::testing::Test {
 public:
  void SetUp() override {
    Application::App::instance().setWebService(web);
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    auto& s = TaskCheckConnection::services();
    s.makeWebConfig = [this] {
      Update::WebConfig::Environment env;
      env.configServerUrl = kConfigServer;
      config = Update::WebConfig::create(nullptr, env);
      config->sendHook = [this](const std::string& url) { urls.push_back(url); };
      return config;
    };
    s.configServerUrl = [] { return std::string(kConfigServer); };
    s.startMeetingClient = [this] { ++meetingClientStarts; };
    s.sdkLoop = [this] { return &sdk; };
    s.runTest = [this](bool services, const std::string& url) {
      tests.push_back(std::string(services ? "services " : "bandwidth ") + url);
    };
    controller = std::make_shared<CheckConnectionController>();
    controller->stateChanged.connect([this] { snapshots.push_back(stages()); });
    object = new OM::CheckConnection(controller);
    object->asset_add_ref();
  }
  void TearDown() override {
    controller->stop();
    object->asset_release();
    controller.reset();
    sdk.restart();
    sdk.poll();
    TaskCheckConnection::services() = TaskCheckConnection::defaultServices();
    Controllers::setUIEventSink(nullptr);
    Application::App::instance().setWebService(nullptr);
  }

  // The four stage words, as the popup reads them.
  std::string stages() {
    uie::Value s = state();
    std::string out;
    for (const char* key : {"onlineConfiguration", "webServices", "mediaServer", "availableBandwidth"})
      out += (out.empty() ? "" : " ") + uie::valueToUtf8String(s.getOr(key));
    return out;
  }
  uie::Value state() { return uie::callMethod(object, "getState", {}); }
  std::string field(const char* key) { return uie::valueToUtf8String(state().getOr(key)); }
  std::string report(const char* key) { return uie::valueToUtf8String(state().getOr("report").getOr(key)); }

  // Steps the held task and runs the UI thread's and the SDK worker's queues.
  void pump() {
    for (int i = 0; i < 5; ++i) {
      sdk.restart();
      sdk.poll();
      qrv_test::drainLoop(qrv_test::contextOf(window));
      if (auto task = controller->task()) task->step();
      web->deliver();
    }
  }
  void start() {
    uie::callMethod(object, "start", {});
    pump();
  }
  void configReply(bool ok, const char* body = kReply) {
    ASSERT_TRUE(config);
    config->deliverReply(ok, body);
    pump();
  }
  TaskCheckConnection& task() { return *controller->task(); }
  void services(int32_t step, bool ok, bool finished) {
    task().onVoIPServicesTestResult(kMediaBase, finished, step, ok, "127.0.0.1:4000", false);
    pump();
  }
  void bandwidth(int32_t type, bool ok, uint32_t value, bool finished) {
    task().onBandwidthTestResult(kMediaBase, finished, type, ok, value);
    pump();
  }
  void passServices() {
    services(1, true, false);
    services(2, true, false);
    services(3, true, true);
  }

  Application::MessageWindow window;
  std::shared_ptr<qrv_test::FakeWebService> web = std::make_shared<qrv_test::FakeWebService>();
  boost::asio::io_context sdk;
  std::shared_ptr<Update::WebConfig> config;
  std::shared_ptr<CheckConnectionController> controller;
  OM::CheckConnection* object = nullptr;
  std::vector<std::string> events, urls, tests, snapshots;
  int meetingClientStarts = 0;
};

TEST_F(CheckConnectionTest, BeforeAnyStartTheStateIsPendingAndEmpty) {
  EXPECT_EQ(uie::toJson(state()),
            R"({"onlineConfiguration":"pending","webServices":"pending","mediaServer":"pending",)"
            R"("availableBandwidth":"pending","report":{"failedTest":"online_configuration","message":""},)"
            R"("latency":"","uploadSpeed":"","downloadSpeed":""})");
  // Without a controller the object answers neutrally.
  auto* bare = new OM::CheckConnection(nullptr);
  bare->asset_add_ref();
  EXPECT_TRUE(uie::callMethod(bare, "getState", {}).isUndefined());
  uie::callMethod(bare, "start", {});
  bare->asset_release();
}

TEST_F(CheckConnectionTest, AFullPassRunsTheStagesInOrderWithTheirResults) {
  qrv_test::ScopedCapture log;
  start();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_NE(urls[0].find("query_action=check_connection"), std::string::npos) << urls[0];
  EXPECT_EQ(urls[0].find("disable_update"), std::string::npos);
  configReply(true);
  EXPECT_EQ(task().mediaBaseUrl(), kMediaBase);
  EXPECT_EQ(web->calls, std::vector<std::string>{"authorize"});
  EXPECT_EQ(web->lastAuthorization.userName, "qrv-connection-check");
  EXPECT_EQ(web->lastAuthorization.password, "qrv-connection-check");
  EXPECT_EQ(meetingClientStarts, 1);
  EXPECT_EQ(tests, std::vector<std::string>{std::string("services ") + kMediaBase});
  passServices();
  EXPECT_EQ(tests.back(), std::string("bandwidth ") + kMediaBase);
  bandwidth(1, true, 40, false);
  bandwidth(4, true, 20000, false);
  bandwidth(2, true, 2560, true);
  EXPECT_EQ(stages(), "success success success success");
  EXPECT_EQ(field("latency"), "Latency: 40ms");
  EXPECT_EQ(field("uploadSpeed"), "Upload speed: OK");
  EXPECT_EQ(field("downloadSpeed"), "Download speed: 2.5Mb/s");
  EXPECT_EQ(report("message"), "");
  EXPECT_TRUE(task().isFinished());
  // Each stage was seen in progress, then done, in order.
  const std::vector<std::string> order = {
      "in_progress pending pending pending", "success pending pending pending", "success in_progress pending pending",
      "success success pending pending",     "success success in_progress pending",
      "success success success pending",     "success success success in_progress"};
  std::vector<std::string> seen;
  for (const auto& s : snapshots)
    if (seen.empty() || seen.back() != s) seen.push_back(s);
  seen.erase(std::remove(seen.begin(), seen.end(), "success success success success"), seen.end());
  EXPECT_EQ(seen, order);
  EXPECT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e, "check-connection-state-change");
  for (const auto& line : log->messages()) EXPECT_EQ(line.find("password=qrv-connection-check"), std::string::npos);
}

TEST_F(CheckConnectionTest, EachFailureFailsItsStageAndEveryLaterOneWithItsText) {
  const std::string cfg = std::string(kConfigServer) + "/config";
  const struct {
    const char* label;
    std::function<void(CheckConnectionTest&)> run;
    const char* stages;
    const char* failedTest;
    std::string message;
  } cases[] = {
      {"configuration unreachable", [](CheckConnectionTest& t) { t.configReply(false); },
       "fail fail fail fail", "online_configuration",
       "The Internet connection appears to be offline - make sure your firewall doesn't block " + cfg},
      {"no media base in the reply", [](CheckConnectionTest& t) { t.configReply(true, R"({"action": "none"})"); },
       "success fail fail fail", "web_services",
       "Could not connect to the server - make sure your firewall doesn't block " + cfg},
      {"web service unreachable",
       [](CheckConnectionTest& t) {
         t.web->failures["authorize"] = {WebAPI::HttpOutOfRange};
         t.configReply(true);
       },
       "success fail fail fail", "web_services",
       "Could not connect to the server - make sure your firewall doesn't block " + cfg},
      {"signalling fails",
       [](CheckConnectionTest& t) {
         t.configReply(true);
         t.services(1, false, true);
       },
       "success success fail fail", "media_server",
       std::string("Unable to start signaling channel - make sure your firewall doesn't block ") + kMediaBase},
      {"the services test could not start",
       [](CheckConnectionTest& t) {
         t.configReply(true);
         t.services(0, false, true);
       },
       "success success fail fail", "media_server",
       std::string("Unable to start signaling channel - make sure your firewall doesn't block ") + kMediaBase},
      {"the download could not be measured",
       [](CheckConnectionTest& t) {
         t.configReply(true);
         t.passServices();
         t.bandwidth(1, true, 12, false);
         t.bandwidth(2, false, 0, true);
       },
       "success success success fail", "available_bandwidth",
       std::string("Unable to test \"Download speed\" with ") + kMediaBase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    start();
    c.run(*this);
    EXPECT_EQ(stages(), c.stages);
    EXPECT_EQ(report("failedTest"), c.failedTest);
    EXPECT_EQ(report("message"), c.message);
    EXPECT_TRUE(!controller->task() || controller->task()->isFinished());
    controller->stop();
    web->failures.clear();
    web->calls.clear();
  }
}

TEST_F(CheckConnectionTest, ARefusedSignInPassesAndATooLowSpeedFailsWithoutAMessage) {
  web->failures["authorize"] = {WebAPI::Denied};
  start();
  configReply(true);
  EXPECT_EQ(stages(), "success success in_progress pending");
  passServices();
  bandwidth(1, true, 40, false);
  bandwidth(4, true, 1024, false);
  EXPECT_EQ(field("uploadSpeed"), "Upload speed: 1024Kb/s");
  bandwidth(2, true, 1023, true);
  EXPECT_EQ(field("downloadSpeed"), "Download speed 1023Kb/s is too low to participate in the meeting");
  EXPECT_EQ(stages(), "success success success fail");
  EXPECT_EQ(report("message"), "");
}

TEST_F(CheckConnectionTest, StartTwiceKeepsOneTaskAndStopEndsIt) {
  start();
  auto first = controller->task();
  ASSERT_TRUE(first);
  uie::callMethod(object, "start", {});
  EXPECT_EQ(controller->task(), first);
  EXPECT_EQ(urls.size(), 1u);  // one fetch: the same check goes on

  // Results that arrive after "stop" show nothing.
  configReply(true);
  events.clear();
  uie::callMethod(object, "stop", {});
  EXPECT_EQ(events, std::vector<std::string>{"check-connection-state-change"});
  EXPECT_FALSE(controller->task());
  EXPECT_TRUE(first->stopped());
  first->onVoIPServicesTestResult(kMediaBase, true, 1, false, "", false);
  pump();
  EXPECT_EQ(stages(), "pending pending pending pending");
  EXPECT_EQ(report("message"), "");

  // "stop" then "start": a new check.
  start();
  EXPECT_NE(controller->task(), first);
  EXPECT_EQ(urls.size(), 2u);

  // A finished check started again without "stop" runs nothing new.
  configReply(false);
  auto finished = controller->task();
  ASSERT_TRUE(finished->isFinished());
  start();
  EXPECT_EQ(controller->task(), finished);
  EXPECT_EQ(urls.size(), 2u);
  EXPECT_EQ(stages(), "pending pending pending pending");
}

TEST_F(CheckConnectionTest, ATaskWithoutAnSdkWorkerSaysSoAndDoesNotWait) {
  qrv_test::ScopedCapture log;
  TaskCheckConnection::services().sdkLoop = [] { return static_cast<boost::asio::io_context*>(nullptr); };
  start();
  std::weak_ptr<TaskCheckConnection> weak = controller->task();
  controller->stop();
  // As at the program's stop, the task list lets go of its jobs.
  async::task_list::global().drain();
  ASSERT_TRUE(weak.expired());
  EXPECT_TRUE(log->contains("[CheckConnection] clean was ignored"));
}

}  // namespace check_connection_test
