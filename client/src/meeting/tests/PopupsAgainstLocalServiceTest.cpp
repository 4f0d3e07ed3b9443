// The popups after a meeting against the local service: the popup route's
// replies (held ones included) and the survey's answer posted to the web API.
#include <glib.h>
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "EndedConference.h"
#include "qrv_test/LogCapture.h"
#include "UiLoop.h"
#include "account/AccountController.h"
#include "analytics/AnalyticsController.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "async/Async.h"
#include "localservice/LocalService.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "preferences/Preferences.h"
#include "screen/ScreenController.h"

namespace qrv_test {
namespace {

namespace fs = std::filesystem;
using Screen::ModalBoxType;

// The fixture gives each test a local service of its own and a new set of application controllers.
// A test picks the popup reply through the service's admin requests, starts a session, runs the UI
// loop until a box is up or the session is gone, and then reads the screen state, the captured log
// and what the service recorded.
class PopupsAgainstLocalService : public ::testing::Test {
 protected:
  static fs::path dataHome() { return fs::temp_directory_path() / ("qrv-popups-service-" + std::to_string(::getpid())); }

  // The data directory is set first, so that the service and the controllers start with it in the
  // environment. The service comes before the settings that need its addresses. A failed start
  // leaves SetUp at once: the test body is skipped, but TearDown still runs.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dataHome() / "data").c_str(), 1);
    ASSERT_NO_THROW(service.start());
    Application::App::createControllers(Application::App::instance());
    screen = Application::App::getScreenController();
    screen->setActions({[](const std::string&) {}, [] {}, [] { return false; }});
    screen->showMainWindow(true);
    // This is a copy of the process-wide settings, taken before the web API address is replaced,
    // so that TearDown can put the old values back.
    settings = Application::serviceSettings();
    Application::serviceSettings().webApiUrl = service.webApiUrl();
    popupUrl = service.configUrl() + "/popups";
  }

  // The order matters: the task list is drained while the controllers still exist, and the
  // fixture's own reference to the screen controller is dropped before they are destroyed. The
  // service is stopped after that, if it is running, and its stop must return 0.
  void TearDown() override {
    Application::serviceSettings() = settings;
    async::task_list::global().drain();
    screen.reset();
    Application::App::instance().destroyControllers();
    if (service.running()) {
      EXPECT_EQ(service.stop(), 0);
    }
    std::error_code ignored;
    fs::remove_all(dataHome(), ignored);
  }

  // Runs the UI thread's loop and task list until cond holds.
  bool runUntil(const std::function<bool()>& cond) { return runUiUntil(window, cond); }

  // Reason 1 is a leave that brings no notice of its own, and role 1 is sent as the host, so a box
  // that follows this end comes from the service's reply or from the offers after it. A test that
  // needs another end changes the copy it gets.
  Meeting::MeetingEndInfo endInfo() {
    Meeting::MeetingEndInfo info;
    info.reason = 1;
    info.role = 1;
    info.popupServiceUrl = popupUrl;
    info.conference = conference;
    return info;
  }
  std::shared_ptr<Meeting::PostMeetingPopupController> current() {
    return Meeting::currentPostMeetingPopupController();
  }
  Testing::LocalService::Reply admin(const std::string& method, const std::string& path,
                                     const std::string& body = {}) {
    return service.admin(Testing::LocalService::portOf(service.configUrl()), method, path, body);
  }
  // rfind with position 0 matches at the start of a message and nowhere else. The capture lasts
  // for the whole test and the count adds up, so a test with several sessions has to compare it
  // with a count taken before.
  int logged(const std::string& prefix) {
    int n = 0;
    for (const auto& m : log->messages()) n += m.rfind(prefix, 0) == 0;
    return n;
  }

  Testing::LocalService service;
  Application::MessageWindow window;
  std::shared_ptr<Screen::ScreenController> screen;
  std::shared_ptr<EndedConference> conference = std::make_shared<EndedConference>();
  Application::ServiceSettings settings;
  std::string popupUrl;
  ScopedCapture log;
};

// What each reply of the popup service brings; a reply held longer than the
// client's 3 s without I/O is never read.
TEST_F(PopupsAgainstLocalService, EachReplyShowsItsPopupOrFallsThrough) {
  const struct Row {
    const char* reply;
    int type;  // the box shown; -1: none
    const char* logged;
  } rows[] = {
      {"image", int(ModalBoxType::ads_popup), "[sagacor] receive json: "},
      {"signup", int(ModalBoxType::signup_popup), "[sagacor] receive json: "},
      {"video", -1, "[sagacor] can't recognize popup type"},
      {"malformed", -1, "[sagacor] empty response or failed to parse"},
      {"none", -1, "[sagacor] empty response or failed to parse"},
      {"held", -1, nullptr},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(admin("POST", "/_admin/popups/reply", std::string(R"({"reply":")") + r.reply + "\"}").ok());
    // Both counts are taken before start(), since earlier rows have already left lines: image and
    // signup both log the receive line, so the count is 1 when signup begins and must be 2 after
    // it.
    const int received = logged("[sagacor] receive json: ");
    const int wanted = r.logged ? logged(r.logged) : 0;
    auto c = std::make_shared<Meeting::PostMeetingPopupController>(endInfo());
    c->start();
    ASSERT_EQ(current(), c) << r.reply;
    ASSERT_TRUE(runUntil([&] { return !current() || screen->state().modalBox; })) << r.reply;
    const auto& box = screen->state().modalBox;
    // The user is not signed in and the meeting is not meaningful, so no offer stands behind the
    // service here. A reply that falls through therefore ends the session with no box, seen as -1.
    EXPECT_EQ(box ? int(box->type) : -1, r.type) << r.reply;
    if (r.logged) {
      EXPECT_EQ(logged(r.logged), wanted + 1) << r.reply;
    }
    if (std::string(r.reply) == "image") {
      const auto& image = c->getState().content.desktopHorizontal;
      EXPECT_EQ(c->getState().content.type, "image");
      EXPECT_EQ(image.mediaFile.width, 728);
      EXPECT_EQ(image.mediaFile.url, "http://127.0.0.1/promo.png");
    }
    if (std::string(r.reply) == "signup") {
      EXPECT_EQ(box->title, "Sign up, it is free");
      ASSERT_TRUE(box->signupData);
      EXPECT_EQ(box->signupData->email, "guest@example.test");
    }
    if (std::string(r.reply) == "held") {
      EXPECT_EQ(logged("[sagacor] receive json: "), received) << "never read";
    }
    // Answering the box ends the session within the call: current() is empty below without another
    // run of the loop. The next row needs that, because a new session is dropped while one is
    // registered.
    if (box) screen->modalBoxResponse("close", true);
    EXPECT_FALSE(current()) << r.reply;
  }
  const auto queries = admin("GET", "/_admin/popups/queries");
  rapidjson::Document d;
  d.Parse(queries.body.c_str());
  // One query per row is expected, six in total. The held row counts too, because its request
  // reached the service although the reply was not read.
  ASSERT_TRUE(d.IsObject() && d["queries"].IsArray() && d["queries"].Size() == std::size(rows)) << queries.body;
  const std::string first = d["queries"][0].GetString();
  const std::string session = Application::App::getAnalyticsController()->sessionId();
  EXPECT_EQ(first.rfind("client=desktop&os_platform=win&locale=", 0), 0u) << first;
  EXPECT_NE(first.find("&service=qrv&categories=post_meeting_popups&session_id=" + session + "&role=host&country="),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("&meeting_subscription_id=77"), std::string::npos) << first;
  EXPECT_EQ(first.find("meeting_type"), std::string::npos) << "the meeting was not meaningful";
}

// The service's empty answer holds for the offers after it: the survey due
// now is not shown; an answer it cannot read, or one it does not know, falls
// through to the survey.
TEST_F(PopupsAgainstLocalService, AnEmptyAnswerShowsNothingAndAnUnreadableOneFallsThrough) {
  auto account = Application::App::getAccountController();
  account->tokens().access_token = "access";
  account->tokens().refresh_token = "refresh";
  account->tokens().subscription_id = "5501";
  conference->meaningful = true;
  auto* prefs = Application::App::getPreferences();
  for (const auto& [reply, shown] : {std::pair<std::string, bool>{"none", false}, {"malformed", true}, {"video", true}}) {
    // The survey comes on the third counted meeting: 2 plus this one makes 3. A survey that is
    // shown puts the counter back to 0, so it is set again for each reply.
    prefs->postmeeting_popup.last_survey_runs = 2;
    ASSERT_TRUE(admin("POST", "/_admin/popups/reply", R"({"reply":")" + reply + "\"}").ok());
    auto c = std::make_shared<Meeting::PostMeetingPopupController>(endInfo());
    c->start();
    ASSERT_TRUE(runUntil([&] { return !current() || screen->state().modalBox; })) << reply;
    const auto& box = screen->state().modalBox;
    EXPECT_EQ(box && box->type == ModalBoxType::survey_popup, shown) << reply;
    if (box) screen->modalBoxResponse("close", true);
    EXPECT_FALSE(current()) << reply;
  }
  // A host's end for all, after which the service is asked: its empty
  // answer leaves out the offers, not the notice of why the meeting ended.
  ASSERT_TRUE(admin("POST", "/_admin/popups/reply", R"({"reply":"none"})").ok());
  // The survey is made due here as well, yet once the notice is closed the session ends at once
  // with no second box.
  prefs->postmeeting_popup.last_survey_runs = 2;
  auto ended = endInfo();
  ended.reason = 3;
  ended.reasonText = "conference dropped by moderator";
  ended.role = 2;
  auto c = std::make_shared<Meeting::PostMeetingPopupController>(ended);
  c->start();
  ASSERT_TRUE(runUntil([&] { return !current() || screen->state().modalBox; }));
  const auto& box = screen->state().modalBox;
  ASSERT_TRUE(box);
  EXPECT_EQ(box->type, ModalBoxType::meeting_ended_auto_close);
  EXPECT_EQ(box->message, "The meeting has ended");
  screen->modalBoxResponse("close", true);
  EXPECT_FALSE(current());
}

// The answers go straight to the controller instead of through the box. The session is over when
// the upload ends, whether it worked or not, and its box stays on the screen, so the helper takes
// it down before the next survey.
TEST_F(PopupsAgainstLocalService, TheSurveysAnswersArePostedAndTheirEndsEndTheSession) {
  auto account = Application::App::getAccountController();
  account->tokens().access_token = "access";
  account->tokens().refresh_token = "refresh";
  account->tokens().subscription_id = "5501";
  conference->meaningful = true;
  auto* prefs = Application::App::getPreferences();
  auto survey = [&] {
    prefs->postmeeting_popup.last_survey_runs = 2;
    auto info = endInfo();
    // With no service address the chooser asks no service and goes on to the offers.
    info.popupServiceUrl.clear();
    // The page closes the box of the session before.
    screen->cancelModal(false);
    auto c = std::make_shared<Meeting::PostMeetingPopupController>(info);
    c->start();
    EXPECT_TRUE(runUntil([&] { return !current() || screen->state().modalBox; }));
    EXPECT_TRUE(screen->state().modalBox && screen->state().modalBox->type == ModalBoxType::survey_popup);
    return c;
  };
  auto c = survey();
  c->sendPositiveFeedback();
  EXPECT_TRUE(c->getState().busy);
  ASSERT_TRUE(runUntil([&] { return !current(); }));
  EXPECT_FALSE(c->getState().busy);

  c = survey();
  Tools::FeedbackAnswer answer;
  // The thumb given here is overruled: the posted body below has "down", because the method called
  // decides it and not the answer.
  answer.thumb = "up";
  answer.missingFeatures = "a & b";
  answer.issueVideoPoorQuality = true;
  c->sendNegativeFeedback(answer);
  ASSERT_TRUE(runUntil([&] { return !current(); }));

  const auto polls = service.admin("GET", "/_admin/user_polls");
  rapidjson::Document d;
  d.Parse(polls.body.c_str());
  ASSERT_TRUE(d.IsObject() && d["polls"].IsArray() && d["polls"].Size() == 2) << polls.body;
  EXPECT_STREQ(d["polls"][0]["conference"].GetString(), "123");
  EXPECT_STREQ(d["polls"][0]["call"].GetString(), "456");
  EXPECT_STREQ(d["polls"][0]["content_type"].GetString(), "application/json");
  // The body is compared as text, so the order of the members and the empty texts count too. The
  // second body keeps "a & b" as it is, since an ampersand needs no escape in JSON.
  EXPECT_STREQ(d["polls"][0]["body"].GetString(),
               R"({"thumb":"up","missing_features":"","additional_comment":"","issue_audio_not_hear_me":false,)"
               R"("issue_audio_not_hear_others":false,"issue_audio_poor_quality":false,"issue_video_not_see_me":false,)"
               R"("issue_video_not_see_others":false,"issue_video_poor_quality":false})");
  EXPECT_STREQ(d["polls"][1]["body"].GetString(),
               R"({"thumb":"down","missing_features":"a & b","additional_comment":"","issue_audio_not_hear_me":false,)"
               R"("issue_audio_not_hear_others":false,"issue_audio_poor_quality":false,"issue_video_not_see_me":false,)"
               R"("issue_video_not_see_others":false,"issue_video_poor_quality":true})");
  EXPECT_EQ(logged("[pmp] The feedback upload failed"), 0);

  // An unreachable web application: the upload fails, is logged, and the
  // session still ends.
  Application::serviceSettings().webApiUrl = "http://127.0.0.1:1/";
  c = survey();
  c->sendPositiveFeedback();
  ASSERT_TRUE(runUntil([&] { return !current(); }));
  EXPECT_EQ(logged("[pmp] The feedback upload failed"), 1);
}

}  // namespace
}  // namespace qrv_test
