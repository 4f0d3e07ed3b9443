// The sign-in and the country code against the local service, on a fake
// task-list clock: the facade's replies come through the UI thread's message
// window, which the test runs between passes of the task list.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "LogCapture.h"
#include "RequestTestSupport.h"
#include "account/AccountController.h"
#include "account/TaskLoadSubscription.h"
#include "account/TaskLogin.h"
#include "application/App.h"
#include "application/MessageWindow.h"
#include "application/TBService.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "localservice/LocalServiceTest.h"
#include "preferences/PreferencesController.h"
#include "webapi/Service.h"
#include "webservices/ResultBuilder.h"
#include "webservices/ServicesProxy.h"

namespace {

using Testing::LocalService;

class SignInAgainstLocalServiceTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    now = (epoch_ += 1000000000);
    async::setClock([this] { return now; });
    proxy = std::make_shared<tb::web::QRV::ServicesProxy>(worker.loop());
    ASSERT_TRUE(proxy->init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    TBService::instance().setServicesProxy(proxy);
    auto& app = Application::App::instance();
    app.setWebService(std::make_shared<WebAPI::Service>());
    app.controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    account = std::make_shared<Controllers::AccountController>();
    app.controllers.account = account;
  }
  void TearDown() override {
    now += 1000000;
    async::task_list::global().drain();
    auto& app = Application::App::instance();
    app.controllers.account.reset();
    app.controllers.preferences.reset();
    app.setWebService(nullptr);
    TBService::instance().setServicesProxy(nullptr);
    proxy->terminate();
    async::setClock(nullptr);
    LocalServiceTest::TearDown();
  }

  // Passes of the task list (each 120 ms later on the fake clock) with the
  // replies that arrived in between, until the job has finished.
  bool runUntilFinished(const std::shared_ptr<async::job>& job) {
    auto* context = static_cast<GMainContext*>(window.context());
    // Wakes the blocking iteration now and then when no reply comes.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!job->isFinished() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context, TRUE);
      now += async::task_list::kPassIntervalMs;
      async::task_list::global().step();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return job->isFinished();
  }

  std::shared_ptr<Controllers::TaskLogin> signIn(const Controllers::LoginCredentials& credentials) {
    auto task = std::make_shared<Controllers::TaskLogin>(credentials, 0);
    async::task_list::add(task);
    EXPECT_TRUE(runUntilFinished(task));
    return task;
  }

  // A JSON POST to the service's test controls.
  void admin(const std::string& path, const std::string& json) {
    tb::web::ResultBuilderGeneric<tb::web::Handlers> builder(worker.loop());
    tb::HTTPRequest::Params p;
    p.url = service.webApiUrl() + path;
    p.method = "post";
    p.headers["Content-Type"] = "application/json";
    p.body = json;
    bool done = false;
    std::mutex lock;
    std::condition_variable cond;
    tb::web::Handlers h;
    h.onResult = [&](const std::shared_ptr<tb::web::string_entity>& r) {
      EXPECT_EQ(r->status, 200) << r->text;
      std::lock_guard<std::mutex> guard(lock);
      done = true;
      cond.notify_all();
    };
    ASSERT_TRUE(builder.startRequest(p, h));
    std::unique_lock<std::mutex> wait(lock);
    ASSERT_TRUE(cond.wait_for(wait, std::chrono::seconds(30), [&] { return done; }));
  }

  Application::MessageWindow window;
  qrv_test::Worker worker;
  std::shared_ptr<tb::web::QRV::ServicesProxy> proxy;
  std::shared_ptr<Controllers::AccountController> account;
  async::TickMs now = 0;
  qrv_test::ScopedCapture log;

 private:
  static inline async::TickMs epoch_ = 0;
};

TEST_F(SignInAgainstLocalServiceTest, PasswordAndTokenSignIns) {
  Controllers::LoginCredentials password;
  password.login = LocalService::kDemoEmail;
  password.password = LocalService::kDemoPassword;
  auto task = signIn(password);
  EXPECT_TRUE(task->succeeded());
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
  tokens.password = "not even tried";
  tokens.access_token = pair.access_token;
  tokens.refresh_token = pair.refresh_token;
  auto again = signIn(tokens);
  EXPECT_TRUE(again->succeeded());
  EXPECT_FALSE(again->authorize.call.handler);  // never issued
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
  admin("_admin/faults", R"({"path": "/api/v4/country_code", "fault": "status", "status": 503, "count": 2})");
  auto task = std::make_shared<Controllers::TaskLoadCountryCode>();
  async::task_list::add(task);
  std::vector<uint32_t> delays;
  auto watch = [&] {
    if (delays.empty() || delays.back() != task->delayMs()) delays.push_back(task->delayMs());
    return task->isFinished();
  };
  auto* context = static_cast<GMainContext*>(window.context());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!watch() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    now += 1;  // a millisecond at a time: the wait is exactly its delay
    task->step();
  }
  ASSERT_TRUE(task->isFinished());
  EXPECT_EQ(delays, (std::vector<uint32_t>{100, 200, 400}));
  EXPECT_FALSE(task->countryCode().empty());
}

}  // namespace
