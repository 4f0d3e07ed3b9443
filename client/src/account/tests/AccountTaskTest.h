// Fixture of the account's task tests: the application's account and
// preferences, a stand-in web service answered on each pass, and a fake
// task-list clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeWebService.h"
#include "qrv_test/LogCapture.h"
#include "account/AccountController.h"
#include "application/App.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "preferences/PreferencesController.h"

namespace qrv_test {

class AccountTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences saved by a test stay in its own folder.
    home_ = std::filesystem::temp_directory_path() / ("qrv-account-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    // The process-wide list remembers when its next pass is due: every test
    // starts later than the last one ended.
    now = (epoch_ += 1000000000);
    async::setClock([this] { return now; });
    auto& app = Application::App::instance();
    app.setWebService(service);
    app.controllers.preferences = std::make_shared<Controllers::PreferencesController>();
    account = std::make_shared<Controllers::AccountController>();
    app.controllers.account = account;
  }

  void TearDown() override {
    now += 1000000;
    list.drain();
    auto& app = Application::App::instance();
    app.controllers.account.reset();
    app.controllers.preferences.reset();
    app.setWebService(nullptr);
    async::setClock(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // One pass of the list after the clock moved on by ms; the service
  // answers what was asked before the pass.
  void pass(async::TickMs ms = async::task_list::kPassIntervalMs) {
    now += ms;
    service->deliver();
    list.step();
  }
  // Passes until the job has finished (at most n).
  template <class J>
  bool passUntilFinished(const std::shared_ptr<J>& job, int n = 50) {
    for (int i = 0; i < n && !job->isFinished(); ++i) pass();
    return job->isFinished();
  }

  bool hasLine(const std::string& prefix) {
    for (const auto& m : log->messages())
      if (m.rfind(prefix, 0) == 0) return true;
    return false;
  }

  void signInAccount(const std::string& access, const std::string& refresh, const std::string& subscriptionId) {
    account->tokens().access_token = access;
    account->tokens().refresh_token = refresh;
    account->tokens().subscription_id = subscriptionId;
  }

  async::TickMs now = 1000;
  async::task_list& list = async::task_list::global();
  std::shared_ptr<FakeWebService> service = std::make_shared<FakeWebService>();
  std::shared_ptr<Controllers::AccountController> account;
  ScopedCapture log;

 private:
  static inline async::TickMs epoch_ = 0;
  std::filesystem::path home_;
};

}  // namespace qrv_test
