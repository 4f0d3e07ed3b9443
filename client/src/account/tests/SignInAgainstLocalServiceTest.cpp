// The sign-in and the country code against the local service, on a fake
// task-list clock: the facade's replies come through the UI thread's message
// window, which the test runs between passes of the task list.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "account/AccountController.h"
#include "account/AdhocController.h"
#include "account/SubscriptionQuery.h"
#include "account/TaskLoadSubscription.h"
#include "account/TaskLogin.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "localservice/LocalServiceTest.h"
#include "notifications/NotificationController.h"
#include "platform/PlatformLinux.h"
#include "ui/UIEvents.h"
#include "preferences/PreferencesController.h"
#include "webapi/Service.h"
#include "webservices/ResultBuilder.h"
#include "webservices/ServicesProxy.h"
#include "qrv_test/UiLoop.h"

namespace {

using Testing::LocalService;

// Each test gets its own proxy, web service facade, preferences and account controller, published
// through the process-wide App and TBService. Time moves only when a test moves it, so a delayed
// task never becomes due by itself.
class SignInAgainstLocalServiceTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    // The preferences file and its key stay in the test's own folder.
    home_ = std::filesystem::temp_directory_path() / ("qrv-account-svc-" + std::to_string(::getpid()));
    // The folder's name holds only the process id, so the tests of one process use the same folder
    // in turn. A test that expects no preferences file relies on the removal in TearDown.
    std::filesystem::create_directories(home_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    // The task list outlives a test, so its clock must not run backwards between tests. Each test
    // starts a thousand million milliseconds after the last one's start: the first at 1000000000,
    // the second at 2000000000.
    now = (epoch_ += 1000000000);
    // The clock reads a member of this fixture through the captured pointer, so TearDown has to
    // take it out again before the fixture is destroyed.
    async::setClock([this] { return now; });
    proxy = std::make_shared<tb::web::QRV::ServicesProxy>(worker.loop());
    // The proxy is initialised before it is published, so whoever fetches it from TBService finds
    // it ready for requests.
    ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    TBService::instance().setServicesProxy(proxy);
    auto& app = Application::App::instance();
    app.setWebService(std::make_shared<WebAPI::Service>());
    app.controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    account = std::make_shared<Controllers::AccountController>();
    app.controllers.account = account;
  }
  void TearDown() override {
    // Jumps 1000 seconds ahead so that retries and delays still pending are due, then drains the
    // global list while the controllers and the proxy are still installed. A job left behind would
    // otherwise run into the next test.
    now += 1000000;
    async::task_list::global().drain();
    auto& app = Application::App::instance();
    // This drops only the app's reference. The fixture's own member keeps the controller alive
    // until the fixture is destroyed.
    app.controllers.account.reset();
    app.controllers.preferences.reset();
    app.setWebService(nullptr);
    TBService::instance().setServicesProxy(nullptr);
    proxy->terminate();
    async::setClock(nullptr);
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // cut the rest of the teardown short.
    std::filesystem::remove_all(home_, ignored);
    LocalServiceTest::TearDown();
  }

  // Passes of the task list (each 120 ms later on the fake clock) with the
  // replies that arrived in between, until the job has finished.
  bool runUntilFinished(const std::shared_ptr<async::job>& job) {
    return runUntil([&job] { return job->isFinished(); });
  }
  bool runUntil(const std::function<bool()>& done) {
    // A pass first advances the clock and then steps the list, so the step already sees the new
    // time. With 120 ms a pass, a task that waits 400 ms is due at the fourth one, at 480 ms. The
    // result is worth checking, since the wait gives up after its limit of 60 seconds.
    return qrv_test::blockLoopUntil(qrv_test::contextOf(window), done, std::chrono::seconds(60), [this] {
      now += async::task_list::kPassIntervalMs;
      async::task_list::global().step();
    });
  }

  // Runs the login task directly on the list, past the account controller, so no busy signal or
  // stored identity is involved. It checks only that the task finished; whether the sign-in
  // succeeded is left to the caller, which also uses it for refusals.
  std::shared_ptr<Controllers::TaskLogin> signIn(const Controllers::LoginCredentials& credentials) {
    auto task = std::make_shared<Controllers::TaskLogin>(credentials, 0);
    async::task_list::add(task);
    EXPECT_TRUE(runUntilFinished(task));
    return task;
  }

  // A JSON POST to the service's test controls ("_admin/...").
  void admin(const std::string& path, const std::string& json) {
    // The slash is added here, so callers pass the path without one: "_admin/faults" becomes
    // "/_admin/faults".
    const auto reply = service.admin("POST", "/" + path, json);
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
  }

  // The order of these members matters because they are destroyed from the last to the first: the
  // account controller goes before the proxy, the proxy before the worker whose loop it was given,
  // and the message window last.
  Application::MessageWindow window;
  qrv_test::Worker worker;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  std::shared_ptr<Controllers::AccountController> account;
  async::TickMs now = 0;
  qrv_test::ScopedCapture log;

 private:
  std::filesystem::path home_;
  // Shared by all tests of the process and only ever raised, which keeps the starting times apart.
  static inline async::TickMs epoch_ = 0;
};

TEST_F(SignInAgainstLocalServiceTest, PasswordAndTokenSignIns) {
  Controllers::LoginCredentials password;
  password.login = LocalService::kDemoEmail;
  password.password = LocalService::kDemoPassword;
  auto task = signIn(password);
  EXPECT_TRUE(task->succeeded());
  // A successful sign-in does not leave Ok here, so success has to be read from succeeded() and
  // not from this number. A refusal does show its status, as the last part of this test checks.
  EXPECT_EQ(task->result(), -2);
  const auto& sub = task->loadSubscription.result().value;
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->available_rates);
  EXPECT_TRUE(sub->enabled_rates);
  EXPECT_TRUE(sub->enable_presence);  // from the user record of a managed subscription
  EXPECT_FALSE(sub->caller_country_code.empty());
  ASSERT_TRUE(task->authorize.result().value);
  const tb::web::AccessTokenCache pair = *task->authorize.result().value;

  // The pair signs in again without an authorization request.
  Controllers::LoginCredentials tokens;
  tokens.login = LocalService::kDemoEmail;
  // The service refuses a wrong password, as shown further down, so a success with this one can
  // only come from the token pair.
  tokens.password = "not even tried";
  tokens.access_token = pair.access_token;
  tokens.refresh_token = pair.refresh_token;
  auto again = signIn(tokens);
  EXPECT_TRUE(again->succeeded());
  EXPECT_FALSE(again->authorize.call.handler);  // never issued
  // The status is the same -2 that a successful login reports as its result, so the empty handler
  // above is what proves that no request was made.
  EXPECT_EQ(again->authorize.result().status, -2);
  ASSERT_TRUE(again->loadSubscription.result().value);
  EXPECT_EQ(again->loadSubscription.result().value->id, sub->id);

  // The service's 400 for a wrong password is a refused sign-in.
  Controllers::LoginCredentials wrong = password;
  wrong.password = "wrong";
  auto refused = signIn(wrong);
  EXPECT_FALSE(refused->succeeded());
  EXPECT_EQ(refused->result(), WebAPI::Denied);
}

TEST_F(SignInAgainstLocalServiceTest, TheCountryCodeComesAfterTwoFaults) {
  // The fault is used up after two requests, so the third one gets the real answer.
  admin("_admin/faults", R"({"path": "/api/v4/country_code", "fault": "status", "status": 503, "count": 2})");
  auto task = std::make_shared<Controllers::TaskLoadCountryCode>();
  async::task_list::add(task);
  std::vector<uint32_t> delays;
  auto watch = [&] {
    // Only a change of the delay is noted, so the thousands of passes within one wait leave a
    // single entry.
    if (delays.empty() || delays.back() != task->delayMs()) delays.push_back(task->delayMs());
    return task->isFinished();
  };
  auto* context = static_cast<GMainContext*>(window.context());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The delay is looked at before the first step, which is how the initial 100 gets into the list.
  // The deadline is real time, because the fake clock says nothing about a service that does not
  // answer.
  while (!watch() && std::chrono::steady_clock::now() < deadline) {
    // Replies arrive as work on the window's context. This runs what is ready without blocking, so
    // the task sees a reply before its next step.
    while (g_main_context_iteration(context, FALSE)) {
    }
    now += 1;  // a millisecond at a time: the wait is exactly its delay
    // The task is stepped directly and the list is left alone. The usual passes of 120 ms would
    // jump over the exact end of a wait.
    task->step();
  }
  ASSERT_TRUE(task->isFinished());
  // The delay starts at 100 ms and each of the two 503 answers doubles it: 100, then 200, then
  // 400. The third request succeeds, so there is no 800.
  EXPECT_EQ(delays, (std::vector<uint32_t>{100, 200, 400}));
  EXPECT_FALSE(task->countryCode().empty());
}

}  // namespace

namespace {

// Records the controller's notifications in the order they arrive: its
// signals, the posted UI events and the desktop notifications it queues.
class AccountEvents : public Notifications::NotificationController {
 public:
  // All sources write into one list, which is what makes the order between signals, UI events and
  // notifications testable. The signals come only from the account given here, while the UI event
  // sink hears every controller.
  explicit AccountEvents(Controllers::IAccount& account) {
    connections_.push_back(account.loginBusy.connect([this](bool b) { events.push_back(b ? "busy" : "idle"); }));
    connections_.push_back(account.loggedInChanged.connect([this](bool b) { events.push_back(b ? "in" : "out"); }));
    connections_.push_back(account.accountChanged.connect([this] { events.push_back("accountChanged"); }));
    connections_.push_back(account.subscriptionChanged.connect([this] { events.push_back("subscriptionChanged"); }));
    connections_.push_back(account.signedOutByService.connect(
        [this](int status, const std::string& email) {
          events.push_back("signedOutByService " + std::to_string(status) + " " + email);
        }));
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
  }
  ~AccountEvents() override {
    // The sink and the slots hold a pointer to this object and the account may live longer, so
    // both are detached here. Plain connections do not disconnect by themselves. Two recorders
    // alive at once would interfere, since either one's end clears the sink.
    Controllers::setUIEventSink(nullptr);
    for (auto& c : connections_) c.disconnect();
  }
  void post(const Notifications::Notification& n) override {
    // Kind, title and text go into one string, so an untitled notification of kind 4 reads "notify
    // 4 [] " followed by its text.
    events.push_back("notify " + std::to_string(n.kind) + " [" + n.title + "] " + n.text);
  }
  // Hands over the events and leaves the list empty, so each check sees only what happened since
  // the one before.
  std::vector<std::string> take() { return std::exchange(events, {}); }
  std::vector<std::string> events;

 private:
  std::vector<boost::signals2::connection> connections_;
};

// Reads the file as it is on disk, not the preferences in memory. A file that does not exist gives
// an empty string, so a check that something is absent goes together with one that it was there
// before.
std::string preferencesFileText() {
  std::filesystem::path path;
  EXPECT_TRUE(PlatformLinux::getPreferencesPath(path));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Strings = std::vector<std::string>;

TEST_F(SignInAgainstLocalServiceTest, ControllerSignInRestartSignOutSignUpAndARefusedReload) {
  auto events = std::make_shared<AccountEvents>(*account);
  // The app has to hold the recorder as its notification controller as well, or the desktop
  // notifications would not reach it.
  Application::App::instance().controllers.notification = events;
  auto* preferences = Application::App::getPreferences();

  Controllers::LoginCredentials credentials;
  credentials.login = LocalService::kDemoEmail;
  credentials.password = LocalService::kDemoPassword;
  credentials.persist = true;
  auto task = account->login(credentials, 0);
  // While a login runs, a further call hands back the same task. The single "busy" in the events
  // below confirms that no second one began.
  EXPECT_EQ(account->login(credentials, 0), task);  // the running one, no second busy
  ASSERT_TRUE(runUntilFinished(task));
  ASSERT_TRUE(task->succeeded());
  // The subscription is announced before "in", so whoever reacts to the login finds it loaded, and
  // "idle" comes only when everything else has been told.
  EXPECT_EQ(events->take(), (Strings{"busy", "subscriptionChanged", "account-change", "in", "accountChanged", "idle"}));
  ASSERT_TRUE(account->isLoggedIn());
  // A copy, because these values are compared with the file, the restarted controller and the
  // cache after the account itself has changed.
  const Controllers::AccountIdentity signedIn = account->tokens();
  EXPECT_EQ(preferences->identity.access_token, signedIn.access_token);
  EXPECT_EQ(preferences->identity.refresh_token, signedIn.refresh_token);
  EXPECT_EQ(preferences->identity.subscription_id, account->subscription()->id);
  EXPECT_EQ(preferences->identity.ws_token, account->subscription()->ws_token);
  EXPECT_EQ(preferences->hostprofile.email, account->subscription()->email);
  EXPECT_EQ(proxy->getCache().get("access_token"), signedIn.access_token);
  {
    const std::string file = preferencesFileText();
    EXPECT_NE(file.find(signedIn.subscription_id), std::string::npos);  // saved
    // Searching for an empty string always finds it at position 0, so this loop also fails if one
    // of the tokens was never filled in.
    for (const auto& secret : {signedIn.access_token, signedIn.refresh_token, signedIn.ws_token})
      EXPECT_EQ(file.find(secret), std::string::npos) << "a token in the clear";
  }
  for (const auto& m : log->messages()) EXPECT_EQ(m.find(signedIn.ws_token), std::string::npos) << m;

  // A restart on the saved file: signed in at once, the subscription loaded
  // with the stored tokens.
  auto& app = Application::App::instance();
  // Imitates a new process: the preferences in memory are replaced by what the file yields, and
  // the token cache is emptied below. Tokens found after startup can therefore come only from the
  // file.
  app.controllers.preferences->preferences = Controllers::Preferences::fromJson(preferencesFileText());
  auto second = std::make_shared<Controllers::AccountController>();
  app.controllers.account = second;
  proxy->getCache().clear();
  second->startup();
  EXPECT_TRUE(log->contains("[account] startup, will load subscription: 1"));
  EXPECT_EQ(second->tokens().access_token, signedIn.access_token);
  EXPECT_EQ(proxy->getCache().get("refresh_token"), signedIn.refresh_token);
  auto reload = second->loadSubscription();  // the one startup began
  ASSERT_TRUE(reload);
  ASSERT_TRUE(runUntilFinished(reload));
  ASSERT_TRUE(second->subscription());
  EXPECT_EQ(second->subscription()->id, signedIn.subscription_id);
  // The recorder is connected to the signals of the first controller, so from this second one it
  // sees just the posted UI events and the notifications.
  EXPECT_EQ(events->take(), (Strings{"account-change"}));  // a reload only tells the pages
  second->shutdown();
  app.controllers.account = account;

  // Sign-out: the stores forget the account, and so does the file at once.
  account->logout();
  // No loop runs between the call and this check, so the sign-out is complete when logout returns.
  // There is no request to wait for and hence no "busy" or "idle".
  EXPECT_EQ(events->take(), (Strings{"account-change", "out", "accountChanged"}));
  EXPECT_FALSE(account->isLoggedIn());
  EXPECT_FALSE(account->subscription());
  EXPECT_TRUE(preferences->identity.access_token.empty());
  EXPECT_TRUE(preferences->identity.subscription_id.empty());
  EXPECT_TRUE(preferences->hostprofile.email.empty());
  EXPECT_TRUE(proxy->getCache().get("access_token").empty());
  EXPECT_TRUE(proxy->getCache().get("refresh_token").empty());
  EXPECT_EQ(preferencesFileText().find(signedIn.subscription_id), std::string::npos);

  // Sign-up with a new e-mail signs the new account in and stores it.
  Controllers::LoginCredentials fresh;
  fresh.login = "new-account@quorvane.test";
  fresh.password = "a new password";
  auto signup = account->signup(fresh);
  ASSERT_TRUE(signup);
  // As with login, a call during a running sign-up returns the task already under way.
  EXPECT_EQ(account->signup(fresh), signup);
  ASSERT_TRUE(runUntilFinished(signup));
  EXPECT_EQ(events->take(), (Strings{"busy", "subscriptionChanged", "account-change", "in", "accountChanged", "idle"}));
  ASSERT_TRUE(account->isLoggedIn());
  EXPECT_EQ(account->subscription()->email, fresh.login);
  EXPECT_EQ(preferences->identity.subscription_id, account->subscription()->id);
  EXPECT_EQ(preferences->hostprofile.email, fresh.login);
  EXPECT_TRUE(log->contains("[account] Created with subscription_id=" + account->subscription()->id));
  EXPECT_NE(preferencesFileText().find(account->subscription()->id), std::string::npos);

  // The same e-mail again is refused and changes nothing but the busy signal.
  const std::string newId = account->subscription()->id;
  auto taken = account->signup(fresh);
  ASSERT_TRUE(runUntilFinished(taken));
  EXPECT_EQ(events->take(), (Strings{"busy", "idle"}));
  EXPECT_EQ(account->subscription()->id, newId);

  // A reload answered 400 signs out with the notification; the waiting
  // callers get an empty subscription. The personal-number task that the
  // sign-up started reloads the subscription first: that load ends before
  // the fault is set.
  ASSERT_TRUE(runUntilFinished(account->loadSubscription()));
  admin("_admin/faults", R"({"path": "/api/v4/subscription", "fault": "status", "status": 400, "count": 1})");
  // Without a held subscription the callers below have to wait for the next load. The events this
  // causes are thrown away, so the later check starts from an empty list.
  account->setSubscription(nullptr, false);
  events->take();
  Strings results;
  // Two callers wait at once, to show that both are answered, in the order they asked. The call
  // returns 2 when the callback has been queued.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(account->getSubscriptionAsync([&results, i](std::shared_ptr<web::Subscription> s) {
      results.push_back(std::to_string(i) + (s ? " set" : " empty"));
    }), 2);
  auto refused = account->loadSubscription();
  ASSERT_TRUE(refused);
  ASSERT_TRUE(runUntilFinished(refused));
  // The notice comes before the sign-out and the service's signal after it. The e-mail still
  // arrives with that last signal, although the account has been cleared by then.
  EXPECT_EQ(events->take(),
            (Strings{"notify 4 [] The password on your account has changed. Please log in to continue.",
                     "account-change", "out", "accountChanged", "signedOutByService 2 " + fresh.login}));
  EXPECT_EQ(results, (Strings{"0 empty", "1 empty"}));
  EXPECT_FALSE(account->isLoggedIn());
  // Signed out, the call returns 0 and the callback is dropped, not answered with an empty
  // subscription.
  EXPECT_EQ(account->getSubscriptionAsync([](std::shared_ptr<web::Subscription>) { ADD_FAILURE(); }), 0);
  // The app's reference has to go too, or the recorder would outlive the test with its connections
  // to the account.
  app.controllers.notification.reset();
}

// A remembered sign-in whose access token has expired: when the token route
// refuses its refresh token for good (400, or 401 for the client), the start
// signs out with the notice and the personal-number cycle stops asking;
// when the route only fails for now (503), the user stays signed in.
TEST_F(SignInAgainstLocalServiceTest, ARememberedSignInTheTokenRouteRefusesForGoodSignsOut) {
  struct Case {
    const char* label;
    const char* fault;
    bool signedOut;
  };
  // Each fault counts for one request. The first two cases expect a sign-out, the third keeps the
  // user signed in although its reload fails as well.
  const Case cases[] = {
      {"refresh token refused", R"({"path": "/api/v4/token", "fault": "invalid_grant", "count": 1})", true},
      {"client refused", R"({"path": "/api/v4/token", "fault": "status", "status": 401, "count": 1})", true},
      {"token route failing", R"({"path": "/api/v4/token", "fault": "status", "status": 503, "count": 1})", false},
  };
  auto& app = Application::App::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case left its restarted controller here, so the fixture's own one is put back
    // before it signs in.
    app.controllers.account = account;
    Controllers::LoginCredentials credentials;
    credentials.login = LocalService::kDemoEmail;
    credentials.password = LocalService::kDemoPassword;
    credentials.persist = true;
    auto login = account->login(credentials, 0);
    ASSERT_TRUE(runUntilFinished(login));
    ASSERT_TRUE(account->isLoggedIn());
    // The service forgets the access token while the saved file keeps it, so the restarted
    // program's first load is refused and has to try the refresh token.
    admin("_admin/tokens", R"({"action": "expire", "access_token": ")" + account->tokens().access_token + R"("})");
    // Set only after the sign-in, so that no token request of the sign-in itself can use up the
    // single fault.
    admin("_admin/faults", c.fault);

    // The next start, on the saved file.
    app.controllers.preferences->preferences = Controllers::Preferences::fromJson(preferencesFileText());
    auto restarted = std::make_shared<Controllers::AccountController>();
    app.controllers.account = restarted;
    // Connected before startup, so nothing the restarted controller tells is missed. It is
    // declared after the controller and therefore disconnects before that one is destroyed.
    auto events = std::make_shared<AccountEvents>(*restarted);
    app.controllers.notification = events;
    proxy->getCache().clear();
    restarted->startup();
    auto reload = restarted->loadSubscription();
    ASSERT_TRUE(reload);
    ASSERT_TRUE(runUntilFinished(reload));
    const std::vector<std::string> seen = events->take();
    // The events are searched, not compared as a whole, because the cases differ in what else is
    // told. For the 503 case both searches must come up empty.
    const bool noticed = std::find(seen.begin(), seen.end(),
                                   "notify 4 [] The password on your account has changed. Please log in to continue.") !=
                         seen.end();
    // With the account's e-mail, which the sign-in form offers again.
    const bool toldTheWindow =
        std::find(seen.begin(), seen.end(), std::string("signedOutByService 2 ") + LocalService::kDemoEmail) !=
        seen.end();
    EXPECT_EQ(restarted->isLoggedIn(), !c.signedOut);
    EXPECT_EQ(noticed, c.signedOut);
    EXPECT_EQ(toldTheWindow, c.signedOut);
    if (c.signedOut) {
      EXPECT_TRUE(Application::App::getPreferences()->identity.refresh_token.empty());
      EXPECT_FALSE(restarted->loadSubscription()) << "a signed-out account loads nothing more";
    }
    restarted->shutdown();
    app.controllers.notification.reset();
  }
  // The last case has shut its controller down, so TearDown finds the fixture's own one in place
  // again.
  app.controllers.account = account;
}

TEST_F(SignInAgainstLocalServiceTest, ASignInForThisRunOnlyStoresNothing) {
  Controllers::LoginCredentials credentials;
  credentials.login = LocalService::kDemoEmail;
  credentials.password = LocalService::kDemoPassword;
  credentials.persist = false;
  auto task = account->login(credentials, 0);
  ASSERT_TRUE(runUntilFinished(task));
  ASSERT_TRUE(task->succeeded());
  EXPECT_TRUE(account->isLoggedIn());  // usable for this run
  // The own names known for this run all the same.
  EXPECT_EQ(account->getHostProfile().first_name, "Dana");
  EXPECT_EQ(account->getHostProfile().email, LocalService::kDemoEmail);
  auto* preferences = Application::App::getPreferences();
  // Compared with default objects, so any single field that was stored would show.
  EXPECT_EQ(preferences->identity, Controllers::Preferences::Identity{});
  EXPECT_EQ(preferences->hostprofile, Controllers::Preferences::HostProfile{});
  std::filesystem::path path;
  ASSERT_TRUE(PlatformLinux::getPreferencesPath(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  // The token still goes into the request cache, since persist decides only about what is kept
  // beyond this run.
  EXPECT_EQ(proxy->getCache().get("access_token"), account->tokens().access_token);
}

TEST_F(SignInAgainstLocalServiceTest, StoredTokensWithoutASubscriptionIdLoadNothing) {
  auto* preferences = Application::App::getPreferences();
  preferences->identity.access_token = "stored-access";
  preferences->identity.refresh_token = "stored-refresh";
  account->startup();
  EXPECT_TRUE(log->contains("[account] startup, will load subscription: 0"));
  // Tokens alone do not make a login: without the subscription id, startup neither loads anything
  // nor hands the tokens to the request cache.
  EXPECT_FALSE(account->isLoggedIn());
  EXPECT_FALSE(account->loadSubscription());
  EXPECT_TRUE(proxy->getCache().get("access_token").empty());
  account->shutdown();
}

}  // namespace

namespace {

TEST_F(SignInAgainstLocalServiceTest, TheFiveFileOperationsInARow) {
  Controllers::LoginCredentials credentials;
  credentials.login = LocalService::kDemoEmail;
  credentials.password = LocalService::kDemoPassword;
  auto login = account->login(credentials, 0);
  ASSERT_TRUE(runUntilFinished(login));
  ASSERT_TRUE(account->isLoggedIn());

  const auto path = service.stateDir() / "notes.txt";
  // The stream is a temporary that closes at the end of this statement, so all 50000 bytes are on
  // disk before the upload opens the file.
  std::ofstream(path) << std::string(50000, 'n');
  // The progress callback writes to these by reference, so they have to stay in scope until the
  // upload has finished.
  uint64_t lastSent = 0, total = 0;
  auto upload = account->uploadFile(path.string(), "document",
                                    [&](uint64_t sent, uint64_t all, tb::HTTPRequest::Ptr) {
                                      lastSent = sent;
                                      total = all;
                                    });
  ASSERT_TRUE(runUntilFinished(upload));
  ASSERT_EQ(upload->result.status, WebAPI::Ok);
  ASSERT_TRUE(upload->result.value);
  const std::string id = upload->result.value->id;
  EXPECT_FALSE(id.empty());
  EXPECT_GT(total, 0u);
  EXPECT_EQ(lastSent, total);

  tb::web::FileResourceListParameters listing;
  listing.access_token = "stale";  // replaced by the account's
  auto list = account->filesList(listing);
  ASSERT_TRUE(runUntilFinished(list));
  ASSERT_EQ(list->result().status, WebAPI::Ok);
  bool listed = false;
  for (const auto& f : list->result().value->files) listed = listed || f.id == id;
  EXPECT_TRUE(listed);

  auto update = account->updateFile(id, "meeting notes");
  ASSERT_TRUE(runUntilFinished(update));
  EXPECT_EQ(update->result().status, WebAPI::Ok);
  auto get = account->getFile(id);
  auto again = account->getFile(id);
  EXPECT_NE(get, again);  // a new task on every call
  // Both tasks are on the list, so this wait moves the second one along too, and the next wait may
  // return at once.
  ASSERT_TRUE(runUntilFinished(get));
  ASSERT_TRUE(runUntilFinished(again));
  ASSERT_EQ(get->result().status, WebAPI::Ok);
  EXPECT_EQ(get->result().value->description, "meeting notes");

  auto remove = account->deleteFile(id);
  ASSERT_TRUE(runUntilFinished(remove));
  EXPECT_EQ(remove->result().status, WebAPI::Ok);
  auto gone = account->getFile(id);
  ASSERT_TRUE(runUntilFinished(gone));
  // Only that the file is no longer served matters here, not which status says so.
  EXPECT_NE(gone->result().status, WebAPI::Ok);
}

}  // namespace

namespace {

TEST_F(SignInAgainstLocalServiceTest, AdhocReferencesOfAnAccountWithoutAndOneWithTheBundle) {
  using Controllers::AdhocController;
  account->startup();  // the ad-hoc controller follows the account from here
  auto adhoc = account->adhocController();
  ASSERT_TRUE(adhoc);
  Strings events;
  // Scoped connections, declared after the events they write to: they disconnect first when the
  // test ends, even if an assertion leaves it early.
  std::vector<boost::signals2::scoped_connection> connections;
  connections.emplace_back(adhoc->listChanged.connect([&] { events.push_back("list"); }));
  connections.emplace_back(adhoc->availabilityChanged.connect([&](bool available) {
    // Released before the availability is told.
    events.push_back(std::string("available ") + (available ? "1" : "0") +
                     (adhoc->adhocReferences || adhoc->adhocSubscription ? " (stale)" : ""));
  }));
  connections.emplace_back(
      adhoc->subscriptionLoadingChanged.connect([&](bool loading) { events.push_back(loading ? "loading" : "loaded"); }));
  auto signInAs = [&](const char* email, const char* password) {
    Controllers::LoginCredentials credentials;
    credentials.login = email;
    credentials.password = password;
    auto task = account->login(credentials, 0);
    return runUntilFinished(task) && task->succeeded();
  };

  // The demo account's rates carry none of the bundles: not offered, and a
  // new subscription asks for no list.
  ASSERT_TRUE(signInAs(LocalService::kDemoEmail, LocalService::kDemoPassword));
  EXPECT_FALSE(AdhocController::isAvailable());
  EXPECT_EQ(events, (Strings{"available 0"}));
  // Asked anyway, its empty list replaces the one held: nothing is current.
  adhoc->adhocReferences = std::make_shared<web::AdhocReferenceList>();
  // Plants one blank reference, so that the empty reply has something to replace. A reply that was
  // merely ignored would leave a list of one.
  adhoc->adhocReferences->ad_hoc_references.resize(1);
  auto empty = adhoc->getAdhocReferencesList();
  ASSERT_TRUE(empty);
  ASSERT_TRUE(runUntilFinished(empty));
  ASSERT_TRUE(adhoc->adhocReferences);
  EXPECT_TRUE(adhoc->adhocReferences->ad_hoc_references.empty());
  EXPECT_TRUE(log->contains("[adhoc] Got adhoc list"));
  // An empty list counts as expired, but the log line about expiry is left out, as there was no
  // reference that could expire.
  EXPECT_TRUE(adhoc->isExpired());
  EXPECT_FALSE(log->contains("[adhoc] Adhoc expired."));
  EXPECT_FALSE(adhoc->getAdhocSubscription());  // nothing current: nothing sent, nothing told
  EXPECT_TRUE(log->contains("[adhoc] Tried to get adhoc subscription without an adhoc reference"));
  EXPECT_EQ(events, (Strings{"available 0", "list"}));
  // A reference generated while no list is held makes a list of just that
  // one.
  adhoc->adhocReferences.reset();
  auto first = adhoc->generateAdhoc();
  ASSERT_TRUE(first);
  ASSERT_TRUE(runUntilFinished(first));
  ASSERT_TRUE(adhoc->adhocReferences);
  EXPECT_EQ(adhoc->adhocReferences->ad_hoc_references.size(), 1u);
  EXPECT_EQ(events, (Strings{"available 0", "list", "list"}));

  account->logout();
  EXPECT_FALSE(adhoc->adhocReferences);
  events.clear();

  // The host's bundle offers ad-hoc meetings; its subscription, reloaded once
  // signed in, brings the list: the current reference first.
  ASSERT_TRUE(signInAs(LocalService::kHostEmail, LocalService::kHostPassword));
  EXPECT_TRUE(AdhocController::isAvailable());
  // The controller starts this load itself and the test holds no task for it, so it waits for the
  // list to appear.
  ASSERT_TRUE(runUntil([&] { return adhoc->adhocReferences != nullptr; }));
  EXPECT_EQ(events, (Strings{"available 1", "list"}));
  auto urls = [&] {
    Strings out;
    for (const auto& r : adhoc->adhocReferences->ad_hoc_references) out.push_back(r.meeting_url);
    return out;
  };
  EXPECT_EQ(urls(), (Strings{"meet.quorvane.test/adhoc-current", "meet.quorvane.test/adhoc-expired"}));
  // The list does contain an expired reference, but only in second place. The one in front is the
  // current one and decides.
  EXPECT_FALSE(adhoc->isExpired());

  // A generated reference goes first: C, A, B.
  auto generated = adhoc->generateAdhoc();
  ASSERT_TRUE(generated);
  ASSERT_TRUE(runUntilFinished(generated));
  ASSERT_TRUE(generated->result().value);
  const web::AdhocReference created = *generated->result().value;
  EXPECT_EQ(urls(), (Strings{created.meeting_url, "meet.quorvane.test/adhoc-current",
                             "meet.quorvane.test/adhoc-expired"}));
  EXPECT_TRUE(log->contains("[adhoc] Created new adhoc: " + created.meeting_url));
  EXPECT_FALSE(adhoc->isExpired());

  // The subscription of the current reference, with the account's client-side
  // members.
  events.clear();
  auto sub = adhoc->getAdhocSubscription();
  ASSERT_TRUE(sub);
  ASSERT_TRUE(runUntilFinished(sub));
  EXPECT_EQ(events, (Strings{"loading", "loaded"}));
  ASSERT_TRUE(adhoc->adhocSubscription);
  // The request takes its id from the reference in front, which is the one just generated.
  EXPECT_EQ(adhoc->adhocSubscription->id, created.subscription_id);
  EXPECT_EQ(adhoc->adhocSubscription->enabled_rates, account->subscription()->enabled_rates);
  EXPECT_TRUE(log->contains("[account][adhoc] setSubscription id=" + created.subscription_id));
  // Once the ad-hoc subscription is held, it is the active one in place of the account's own.
  EXPECT_TRUE(Controllers::SubscriptionQuery::isActiveSubscriptionId(created.subscription_id));
  EXPECT_FALSE(Controllers::SubscriptionQuery::isActiveSubscriptionId(account->subscription()->id));

  // Refused requests leave what is held and still end the loading.
  admin("_admin/faults",
        R"({"path": "/api/v4/subscription/ad_hoc_references", "fault": "status", "status": 503, "count": 1})");
  admin("_admin/faults", R"({"path": "/api/v4/subscriptions/)" + created.subscription_id +
                             R"(", "fault": "status", "status": 503, "count": 1})");
  events.clear();
  // Both requests run at the same time, each meeting its own fault. A failed list tells nothing,
  // so the "loading" and "loaded" below belong to the subscription alone.
  auto refusedList = adhoc->getAdhocReferencesList();
  auto refusedSub = adhoc->getAdhocSubscription();
  ASSERT_TRUE(runUntilFinished(refusedList));
  ASSERT_TRUE(runUntilFinished(refusedSub));
  EXPECT_EQ(events, (Strings{"loading", "loaded"}));
  EXPECT_TRUE(log->contains("[adhoc] Failed to get adhoc list"));
  EXPECT_TRUE(log->contains("[adhoc] Failed to get adhoc subscription"));
  // The three from before the failure: the generated one, the current one and the expired one.
  EXPECT_EQ(urls().size(), 3u);
  EXPECT_EQ(adhoc->adhocSubscription->id, created.subscription_id);

  // A sign-out releases both before telling.
  account->logout();
  EXPECT_EQ(events.back(), "available 0");
  EXPECT_FALSE(adhoc->adhocSubscription);
  account->shutdown();
}

}  // namespace
