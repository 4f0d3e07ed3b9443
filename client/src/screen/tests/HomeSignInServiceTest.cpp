// The home screen's sign-in over the real account controller against the
// local service: a refused password, a sign-in, and hosting after a sign-in
// asked for by "Host". The service's replies come through the UI thread's
// message window, which the test runs between passes of the task list on a
// fake clock.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeUIHost.h"
#include "RequestTestSupport.h"
#include "account/AccountController.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "localservice/LocalServiceTest.h"
#include "meeting/MeetingController.h"
#include "notifications/NotificationController.h"
#include "notifications/NotificationCenter.h"
#include "notifications/NotificationQueue.h"
#include "utils/FormModels.h"
#include <ctime>
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "ui/UIEvents.h"
#include "webapi/Service.h"
#include "webservices/ServicesProxy.h"
#include "qrv_test/UiLoop.h"

namespace {

using Testing::LocalService;
using Home = Screen::HomeScreenController;

class HomeSignInServiceTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    home_ = std::filesystem::temp_directory_path() / ("qrv-home-svc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    // The task list is the process's: each test's clock starts after the
    // last pass of the test before.
    now = (epoch_ += 1000000000);
    async::setClock([this] { return now; });
    proxy = std::make_shared<tb::web::QRV::ServicesProxy>(worker.loop());
    ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    TBService::instance().setServicesProxy(proxy);
    auto& app = Application::App::instance();
    Application::App::createControllers(app);
    app.setWebService(std::make_shared<WebAPI::Service>());
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    screen = Application::App::getScreenController();
    meeting = Application::App::getMeetingController();
    screen->start(host);
    home = screen->homeScreen();
  }

  void TearDown() override {
    screen->stop();
    now += 1000000;
    async::task_list::global().drain();
    Controllers::setUIEventSink(nullptr);
    auto& app = Application::App::instance();
    app.destroyControllers();
    app.setWebService(nullptr);
    TBService::instance().setServicesProxy(nullptr);
    proxy->terminate();
    async::setClock(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    LocalServiceTest::TearDown();
  }

  // Passes of the task list with the replies in between, until the home
  // screen waits no more.
  bool runUntil(const std::function<bool()>& done) {
    return qrv_test::blockLoopUntil(qrv_test::contextOf(window), done, std::chrono::seconds(60), [this] {
      now += async::task_list::kPassIntervalMs;
      async::task_list::global().step();
    });
  }

  static Screen::LoginForm demo(const std::string& password) {
    Screen::LoginForm form;
    form.login = LocalService::kDemoEmail;
    form.password = password;
    form.persist = false;  // this run only: nothing written
    return form;
  }

  Application::MessageWindow window;
  qrv_test::Worker worker;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  std::shared_ptr<qrv_test::FakeUIHost> host = std::make_shared<qrv_test::FakeUIHost>();
  std::shared_ptr<Screen::ScreenController> screen;
  std::shared_ptr<Meeting::MeetingController> meeting;
  std::shared_ptr<Home> home;
  std::vector<std::string> events;
  async::TickMs now = 0;

 private:
  std::filesystem::path home_;
  static inline async::TickMs epoch_ = 0;
};

TEST_F(HomeSignInServiceTest, ARefusedPasswordIsTheFormsSummaryThenTheSignInGoesHome) {
  home->login();
  ASSERT_EQ(home->page(), Home::kLoginPage);

  home->loginWithCredentials(demo("wrong-password"));
  EXPECT_TRUE(home->state().progress);  // the page waits
  ASSERT_TRUE(runUntil([&] { return !home->state().progress; }));
  ASSERT_TRUE(home->state().loginError);
  EXPECT_EQ(home->state().loginError->fields,
            (std::vector<std::pair<std::string, std::string>>{{"_summary", "Invalid email or password."}}));
  EXPECT_EQ(home->page(), Home::kLoginPage);
  EXPECT_FALSE(home->state().loggedIn);
  EXPECT_FALSE(screen->state().modalBox);

  events.clear();
  home->loginWithCredentials(demo(LocalService::kDemoPassword));
  ASSERT_TRUE(runUntil([&] { return home->state().loggedIn && !home->state().progress; }));
  EXPECT_EQ(home->page(), Home::kHomePage);
  EXPECT_FALSE(home->state().loginError);
  EXPECT_EQ(meeting->hostRequests, 0);
  EXPECT_EQ(screen->profile().firstName, "Dana");
  EXPECT_EQ(screen->profile().email, LocalService::kDemoEmail);
  EXPECT_NE(std::find(events.begin(), events.end(), "home-screen-change"), events.end());

  // Signed in, a second sign-in is ignored; the sign-out goes back.
  home->loginWithCredentials(demo("wrong-password"));
  EXPECT_FALSE(home->state().progress);
  home->logoutFromHome();
  EXPECT_FALSE(home->state().loggedIn);
  EXPECT_EQ(screen->profile().email, "");
}

TEST_F(HomeSignInServiceTest, HostSignedOutSignsInThenHostsThePersonalMeeting) {
  home->setMeetingOption(Home::kExistingAdhoc);
  home->hostMeeting();
  ASSERT_EQ(home->page(), Home::kLoginPage);
  ASSERT_TRUE(home->state().hostAfterLogin);

  home->loginWithCredentials(demo(LocalService::kDemoPassword));
  ASSERT_TRUE(runUntil([&] { return home->state().loggedIn && !home->state().progress; }));
  // Whatever the option was: the personal meeting, hosted at once.
  EXPECT_EQ(meeting->hostRequests, 1);
  EXPECT_EQ(meeting->adhocHostRequests, 0);
  EXPECT_FALSE(home->state().hostAfterLogin);
  EXPECT_EQ(home->page(), Home::kHomePage);
}

TEST_F(HomeSignInServiceTest, ANewAdhocIdIsGeneratedAndHostedWhenNoCurrentOneIsLoaded) {
  home->loginWithCredentials(demo(LocalService::kDemoPassword));
  ASSERT_TRUE(runUntil([&] { return home->state().loggedIn && !home->state().progress; }));
  home->setMeetingOption(Home::kNewAdhoc);
  EXPECT_EQ(home->state().meetingOption, Home::kNewAdhoc);
  ASSERT_FALSE(home->currentAdhoc());  // no list loaded: counts as expired

  home->hostMeeting();
  ASSERT_TRUE(runUntil([&] { return meeting->adhocHostRequests > 0; }));
  EXPECT_EQ(meeting->adhocHostRequests, 1);
  EXPECT_EQ(meeting->hostRequests, 0);
  ASSERT_TRUE(home->currentAdhoc());  // the generated one is the current one now
  EXPECT_FALSE(home->currentAdhoc()->meeting_url.empty());
}


// Sign-up against the service's answers: a new account, the existing one with
// its own password (the service's code 5: signed in to it) and with another
// one (code 17: the popup asks for a sign-in with the address filled in).
TEST_F(HomeSignInServiceTest, SignUpAnswersAreAMessageASignInOrTheLoginPopup) {
  auto box = [&] { return screen->state().modalBox; };
  Screen::LoginForm taken = demo("not-the-password");
  home->signup(taken);
  ASSERT_TRUE(runUntil([&] { return box().has_value(); }));
  EXPECT_EQ(box()->type, Screen::ModalBoxType::signup_popup);
  EXPECT_EQ(box()->title, "Oops! You’ve already created an account with this email.");
  EXPECT_EQ(box()->message, "Log in to your account");
  ASSERT_TRUE(box()->signupData);
  EXPECT_EQ(box()->signupData->email, LocalService::kDemoEmail);
  EXPECT_EQ(box()->signupData->mode, 1);
  EXPECT_FALSE(home->state().loggedIn);
  EXPECT_FALSE(home->state().progress);  // a sign-up never sets it

  screen->cancelModal(true);
  home->signup(demo(LocalService::kDemoPassword));
  ASSERT_TRUE(runUntil([&] { return box().has_value(); }));
  EXPECT_EQ(box()->type, Screen::ModalBoxType::login_message);
  EXPECT_EQ(box()->message, "Success! You have logged in to your existing account.");
  EXPECT_TRUE(home->state().loggedIn);
  EXPECT_EQ(screen->profile().email, LocalService::kDemoEmail);
  EXPECT_EQ(home->page(), Home::kHomePage);
  home->logoutFromHome();

  screen->cancelModal(true);
  Screen::LoginForm fresh;
  fresh.login = "fresh-" + std::to_string(::getpid()) + "@quorvane.test";
  fresh.password = "pw-fresh-1";
  home->signup(fresh);
  ASSERT_TRUE(runUntil([&] { return box().has_value(); }));
  EXPECT_EQ(box()->type, Screen::ModalBoxType::login_message);
  EXPECT_TRUE(home->state().loggedIn);
  EXPECT_EQ(screen->profile().email, fresh.login);
  EXPECT_FALSE(home->state().loginError);
}

// An invitation the service takes queues its notification and goes home; one
// whose address the service refuses stays on its page with the address
// beside its field.
TEST_F(HomeSignInServiceTest, AnInvitationIsSentOrItsRefusedAddressesStayBesideTheField) {
  struct Shown : Notifications::NotificationCenter {
    void showNotification(const std::shared_ptr<Notifications::Notification>& n) override { texts.push_back(n->text); }
    std::vector<std::string> texts;
  } shown;
  auto notifications = Application::App::getNotificationController();
  ASSERT_TRUE(notifications);
  notifications->setNeighbours({[] { return true; }, [&shown]() -> Notifications::NotificationCenter* { return &shown; }});
  notifications->start();
  home->loginWithCredentials(demo(LocalService::kDemoPassword));
  ASSERT_TRUE(runUntil([&] { return home->state().loggedIn && !home->state().progress; }));
  home->schedule({});
  Utils::ScheduleForm form;
  form.dateTimeUtc = static_cast<int32_t>(std::time(nullptr) + 3600);
  form.duration = 45;
  form.subject = "Planning";
  form.emails = "a@x.test,refused@quorvane.test";
  home->sendInvitation(form);
  EXPECT_TRUE(home->state().progress);
  home->sendInvitation(form);  // busy: ignored
  ASSERT_TRUE(runUntil([&] { return !home->state().progress; }));
  ASSERT_TRUE(home->state().sendInvitationError);
  EXPECT_EQ(home->state().sendInvitationError->fields,
            (std::vector<std::pair<std::string, std::string>>{{"emails", "Incorrect email: refused@quorvane.test"}}));
  EXPECT_EQ(home->page(), Home::kSchedulePage);

  form.emails = "a@x.test,b@x.test";
  home->sendInvitation(form);
  ASSERT_TRUE(runUntil([&] { return !home->state().progress; }));
  EXPECT_FALSE(home->state().sendInvitationError);
  EXPECT_EQ(home->page(), Home::kHomePage);
  EXPECT_FALSE(screen->state().modalBox);
  ASSERT_TRUE(runUntil([&] { return !shown.texts.empty(); }));
  EXPECT_EQ(shown.texts, std::vector<std::string>{"Schedule successfully sent"});
  notifications->stop();
}

}  // namespace
