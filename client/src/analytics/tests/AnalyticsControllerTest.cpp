// The analytics controller: the events it builds as the local collector
// receives them, the session rule on a manual clock, the wait of the close,
// and what it logs without a dispatcher.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CollectorSupport.h"
#include "FakeTicks.h"
#include "qrv_test/LogCapture.h"
#include "analytics/AnalyticsController.h"
#include "apigate/CPUInfo.h"
#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "common/VersionText.h"
#include "preferences/Preferences.h"
#include "qrv_test/UiLoop.h"

namespace Controllers {
namespace {

using Testing::waitForCollected;

// Runs one controller against replaced neighbours and two hand-moved clocks: ticks_, in
// milliseconds, drives the task list and the wait of the close, while clock_, in seconds, drives
// the session rule. Tests that never start the controller read its log lines and pending count.
// Those that start it run a local collector and compare the received bodies or hold back its
// reply. Completions come from the worker, so the count falls only when the window's loop is
// drained. The first two tests need no controller and check version and UUID text.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(VersionTextTest, FormatsWithTheGivenFormatOrDottedNumbers) {
  struct Case {
    Utils::Version version;
    const char* format;
    const char* text;
  };
  // An empty format falls back to the dotted form, and an explicit one gets major, minor and build
  // in that order: 1, 2, 3 gives "1_2 (build 3)".
  const Case cases[] = {{{6, 1, 7601}, "", "6.1.7601"},
                        {{10, 0, 19045}, "", "10.0.19045"},
                        {{1, 2, 3}, "%lu_%lu (build %lu)", "1_2 (build 3)"},
                        {{0, 0, 0}, "", "0.0.0"}};
  for (const auto& c : cases) EXPECT_EQ(Version::toString(c.version, c.format), c.text) << c.text;
}

TEST(SessionIdTest, IsAVersionFourUuidOfTheRandomBytes) {
  // Both extremes show that the fixed bits are set as well as cleared: byte 6 goes from ff to 4f
  // and from 00 to 40, and byte 8 from ff to bf and from 00 to 80.
  uint8_t ones[16], zeros[16] = {};
  std::fill(std::begin(ones), std::end(ones), 0xff);
  EXPECT_EQ(uuidV4Text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuidV4Text(zeros), "00000000-0000-4000-8000-000000000000");
}

// A controller with a manual clock, a fixed meeting state and preferences,
// on the fake tick count of the UI thread's task list.
class AnalyticsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads ticks_ at each call, so the start value assigned next is already in force
    // when the task list takes its first step, before a test schedules a wait.
    async::setClock([this] { return ticks_; });
    ticks_ = analytics_test::nextTestTicks();
    async::task_list::global().step();
    prefs_.identity.subscription_id = "S";
    prefs_.personal_number.guid = "G-1";
    AnalyticsController::Neighbours n;
    n.meetingState = [this] { return meetingState_; };
    n.preferences = [this]() -> const Preferences* { return &prefs_; };
    n.appVersion = [] { return Utils::Version(4, 5, 6); };
    n.osVersion = [] { return Utils::Version(6, 1, 7); };
    n.localNow = [this] { return clock_; };
    // Bytes differ from call to call: 0 to 15 for the first session, 16 to 31 for the second. The
    // session test recognises a new session by its changed id, so equal bytes would hide one.
    n.random = [this](uint8_t* bytes, size_t count) {
      if (randomFails_) return false;
      for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i + 16 * sessions_);
      ++sessions_;
      return true;
    };
    analytics_->setNeighbours(std::move(n));
  }
  void TearDown() override {
    // The worker is joined before the leftover tasks are drained. The clock goes last because its
    // lambda captures this fixture. A test may already have stopped the controller itself, or
    // never started it.
    analytics_->stop();
    async::task_list::global().drain();
    async::setClock(nullptr);
  }

  // Providers and period are set before start, since the period counts only for dispatchers made
  // afterwards. A failed ASSERT leaves just this helper, hence the ASSERT_NO_FATAL_FAILURE around
  // its callers.
  void startAgainstCollector(std::chrono::milliseconds period = std::chrono::milliseconds(200)) {
    service_ = std::make_unique<Testing::LocalService>();
    ASSERT_NO_THROW(service_->start());
    analytics_->setProviders({{0, {service_->analyticsUrl(), "", ""}}});
    analytics_->setDispatchPeriod(period);
    analytics_->start();
  }
  // Steps the task list every 10 ms of fake time.
  void runFor(async::TickMs ms) {
    for (const async::TickMs end = ticks_ + ms; ticks_ < end;) {
      ticks_ += 10;
      async::task_list::global().step();
    }
  }
  void drainPosted() { qrv_test::drainLoop(qrv_test::contextOf(window_)); }
  // Runs the UI thread's posted work until the sent events are reported.
  bool settle() {
    // Waits in real time, unlike runFor: up to 2000 rounds of 5 ms, about ten seconds, then
    // returns false if a send is still unreported.
    for (int i = 0; i < 2000 && analytics_->pendingSends() > 0; ++i) {
      drainPosted();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return analytics_->pendingSends() == 0;
  }
  size_t logged(const std::string& message) {
    size_t n = 0;
    for (const auto& m : log_->messages()) n += m == message;
    return n;
  }
  size_t loggedStarting(const std::string& prefix) {
    size_t n = 0;
    for (const auto& m : log_->messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the controller before the
  // service, preferences, window and log capture that it uses.
  qrv_test::ScopedCapture log_;
  Application::MessageWindow window_;
  async::TickMs ticks_ = 0;
  int64_t clock_ = 1'800'000'000;
  int32_t meetingState_ = 0;
  bool randomFails_ = false;
  int sessions_ = 0;
  Preferences prefs_;
  std::unique_ptr<Testing::LocalService> service_;
  std::shared_ptr<AnalyticsController> analytics_ = std::make_shared<AnalyticsController>();
  std::vector<std::string> ran_;
};

TEST_F(AnalyticsControllerTest, WithoutADispatcherEventsAreBuiltWithTheEmptyName) {
  const tb::Analytics::Event event = analytics_->makeEvent("login", "user_login", "email", "v");
  // Without a dispatcher no attribute has a name, so a single entry under the empty name remains,
  // holding the service.
  EXPECT_EQ(event.attributes, (tb::Analytics::Attributes{{"", "qrv"}}));
  analytics_->postAppEvent("app_close");
  analytics_->postLoginEvent("user_login", "email");
  EXPECT_EQ(logged("[analytics] postAppEvent app_initiation/app_close label \"\""), 1u);
  EXPECT_EQ(logged("[analytics] postAppEvent login/user_login label \"email\""), 1u);
  // The session rule without a dispatcher still starts the session.
  analytics_->postAppEvent("session_gen");
  EXPECT_FALSE(analytics_->sessionId().empty());
  EXPECT_EQ(logged("[analytics] Couldn't set context - no dispatcher"), 1u);
  // The two sends are app_close and the session's own event; the login event is queued and so
  // counts as the one post.
  EXPECT_EQ(logged("[analytics] Couldn't send event - no dispatcher"), 2u);
  EXPECT_EQ(logged("[analytics] Couldn't post event - no dispatcher"), 1u);
}

TEST_F(AnalyticsControllerTest, TheSessionRuleNeedsTwoHoursWithoutARequestAndNoConference) {
  struct Step {
    const char* name;
    int64_t advance;  // seconds since the previous request
    int32_t meetingState;
    bool randomFails;
    bool starts;
  };
  // The mark moves with every request, so 3600 s and then 5400 s start nothing although 9000 s
  // have passed since the first. Exactly 7200 s is enough, and meeting state 2 blocks a start
  // where 1 does not. A failed random generator moves the mark too, so the request 60 s later does
  // not try again. A clock set back takes the mark with it, and 7200 s from there start a session.
  const Step steps[] = {
      {"the first request", 0, 0, false, true},
      {"one hour later", 3600, 0, false, false},
      {"90 minutes after that", 5400, 0, false, false},
      {"two hours later, joined to a conference", 7200, 2, false, false},
      {"two hours later while joining", 7200, 1, false, true},
      {"two hours later, the random generator failing", 7200, 0, true, false},
      {"right after the failure", 60, 0, false, false},
      {"a clock set back", -10000, 0, false, false},
      {"two hours after it", 7200, 0, false, true},
  };
  std::string lastId;
  int started = 0;
  for (const auto& s : steps) {
    clock_ += s.advance;
    meetingState_ = s.meetingState;
    randomFails_ = s.randomFails;
    analytics_->postAppEvent("session_gen");
    const bool startedNow = analytics_->sessionId() != lastId;
    EXPECT_EQ(startedNow, s.starts) << s.name;
    if (startedNow) ++started;
    lastId = analytics_->sessionId();
    // This holds for steps that start nothing as well: a refused or failed start keeps the
    // previous id.
    EXPECT_TRUE(std::regex_match(lastId, kUuidV4)) << s.name << ": " << lastId;
  }
  // No dispatcher exists to report the session events, so each of the three starts leaves one send
  // pending.
  EXPECT_EQ(static_cast<int>(analytics_->pendingSends()), started);
  EXPECT_EQ(loggedStarting("[analytics] Couldn't start a session"), 1u);
}

TEST_F(AnalyticsControllerTest, EventsReachTheCollectorWithTheSessionContext) {
  ASSERT_NO_FATAL_FAILURE(startAgainstCollector());
  // The session comes first because it sets the context, session_id included, that precedes the
  // attributes of both bodies.
  analytics_->postAppEvent("session_gen", "", "");
  analytics_->postAppEvent("app_start_new", "", "");
  auto got = waitForCollected(*service_, 2);
  ASSERT_EQ(got.size(), 2u);
  const std::string id = analytics_->sessionId();
  ASSERT_TRUE(std::regex_match(id, kUuidV4)) << id;
  const CPUInfo& cpu = CPUInfo::get();
  const std::string context = R"({"session_id": ")" + id + R"(","short_message": "qrv desktop event",)";
  // Attributes appear in alphabetical order, and the empty label and value passed above are left
  // out of the body.
  EXPECT_EQ(got[0].body, context + R"("action": "session_gen","app_version": "4.5.6","category": "app_initiation",)" +
                             R"("cpu": ")" + cpu.vendor + " " + cpu.brand +
                             R"(","device_id": "G-1","os_platform": "linux","os_version": "6.1.7"})");
  EXPECT_EQ(got[1].body, context + R"("action": "app_start_new","category": "app_initiation","client": "desktop",)" +
                             R"("service": "qrv","subscription_id": "S"})");
  // A body can reach the collector before its completion reaches the UI thread, so the count is
  // settled before the log is searched for failures.
  EXPECT_TRUE(settle());
  EXPECT_EQ(loggedStarting("[analytics] Couldn't"), 0u);

  Testing::clearCollected(*service_);
  analytics_->postEnterMeetingEvent("mic_toggle", "mute");
  analytics_->postPostMeetingPopupEvent("pop_up_click", "survey", "thumb_up");
  analytics_->postMeetingTeamchatEvent("back_to_call");
  got = waitForCollected(*service_, 3);
  ASSERT_EQ(got.size(), 3u);
  std::vector<std::string> bodies;
  for (const auto& r : got) bodies.push_back(r.body);
  // Sorting frees the check from the arrival order. The bodies share the same context, so they
  // sort by action: back_to_call, mic_toggle, pop_up_click.
  std::sort(bodies.begin(), bodies.end());
  const std::string tail = R"("client": "desktop",)";
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        context + R"("action": "back_to_call","category": "meeting_teamchat",)" + tail +
                            R"("service": "qrv","subscription_id": "S"})",
                        context + R"("action": "mic_toggle","category": "enter_meeting",)" + tail +
                            R"("label": "mute","service": "qrv","subscription_id": "S"})",
                        context + R"("action": "pop_up_click","category": "post_meeting_popup",)" + tail +
                            R"("label": "survey","service": "qrv","subscription_id": "S","value": "thumb_up"})"}));
}

TEST_F(AnalyticsControllerTest, TheCloseGivesUpWhileTheCollectorHoldsItsReply) {
  ASSERT_NO_FATAL_FAILURE(startAgainstCollector());
  // The reply is held for 20 s of real time while the wait runs on fake ticks, so only the time
  // limit can end it.
  ASSERT_TRUE(service_
                  ->admin(Testing::LocalService::portOf(service_->analyticsUrl()), "POST", "/_admin/faults",
                          R"({"path": "/gelf", "fault": "delay", "delay_ms": 20000})")
                  .ok());
  analytics_->postAppEvent("app_close");
  analytics_->waitForComplete([&](bool) { ran_.push_back("quit"); });
  // Task-list passes are 120 ms apart: the wait ends within 3,000 to 3,240 ms.
  runFor(2990);
  EXPECT_TRUE(ran_.empty());
  runFor(300);
  EXPECT_EQ(ran_, std::vector<std::string>{"quit"});
  EXPECT_EQ(logged("[analytics] Completed. Success=no"), 1u);
  // The stop cancels the held request.
  analytics_->stop();
  EXPECT_EQ(logged("[analytics][dispatch] cancel all requests and close"), 1u);
  EXPECT_EQ(loggedStarting("[analytics] Couldn't"), 0u);
}

}  // namespace
}  // namespace Controllers
