// Single sign-on: the page each provider opens (handed to the browser
// through the UI thread's message window), the 2-second wait of the sign-in
// task, its cancel, and the account's sign-in kind.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountTaskTest.h"
#include "account/SSOSession.h"
#include "account/TaskLogin.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "utils/TextUtils.h"
#include "qrv_test/UiLoop.h"

namespace {

using Controllers::LoginCredentials;
using Controllers::SSOSession;
using Controllers::TaskLogin;

class SsoTest : public qrv_test::AccountTaskTest {
 protected:
  void SetUp() override {
    AccountTaskTest::SetUp();
    saved_ = Application::serviceSettings();
    Application::serviceSettings().webSiteUrl = "http://site.test:81";
    Application::serviceSettings().oauthClientId = "0123456789abcdef";
    previous_ = SSOSession::setUrlOpener([this](const std::string& url) { opened.push_back(url); });
  }
  void TearDown() override {
    SSOSession::setUrlOpener(previous_);
    Application::serviceSettings() = saved_;
    AccountTaskTest::TearDown();
  }

  // Runs what was posted to the message window.
  void drainWindow() { qrv_test::drainLoop(qrv_test::contextOf(window)); }

  LoginCredentials sso(int brand) {
    LoginCredentials credentials;
    credentials.sso_brand = brand;
    return credentials;
  }

  Application::MessageWindow window;
  std::vector<std::string> opened;

 private:
  Application::ServiceSettings saved_;
  SSOSession::UrlOpener previous_;
};

TEST_F(SsoTest, EachProviderOpensItsPageWithTheRedirectEncodedTwice) {
  const std::string host = "http://site.test:81";
  const std::string authorize = host + "/api/v4/authorize?client_id=0123456789abcdef&redirect_uri=" +
                                "http%3A%2F%2Fsite.test%3A81%2Fauth%2Fcallback&response_type=code&nc_web=true";
  const std::string encodedAuthorize = Utils::urlEncode(authorize);
  // The redirect inside the provider page's URL, encoded twice.
  EXPECT_NE(encodedAuthorize.find("http%253A%252F%252Fsite.test%253A81%252Fauth%252Fcallback"), std::string::npos);
  struct Row {
    int provider;
    std::string url;
  };
  const Row rows[] = {
      {1, host + "/auth/google_oauth2?auth_origin=" + encodedAuthorize},
      {2, host + "/auth/facebook?auth_origin=" + encodedAuthorize},
      {3, host + "/auth/apple?auth_origin=" + encodedAuthorize},
      {4, host + "/logout?redirect_uri=" + encodedAuthorize},
      {5, ""},
      {9, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.provider);
    opened.clear();
    SSOSession session(row.provider);
    EXPECT_EQ(session.browserUrl(), row.url);
    session.openBrowser();
    EXPECT_TRUE(opened.empty());  // only once the UI thread's queue runs
    drainWindow();
    // An empty URL is logged but never handed to the browser.
    EXPECT_EQ(opened, row.url.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.url});
  }
  // The client id stays out of the log.
  EXPECT_TRUE(log->contains("[SSO] Open browser: "));
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("0123456789abcdef"), std::string::npos) << m;
  std::string masked = rows[2].url;
  masked.replace(masked.find("0123456789abcdef"), 16, "***");
  EXPECT_TRUE(log->contains("[SSO] Open browser: " + masked));
}

TEST_F(SsoTest, TheWaitEndsWithoutSuccessAfter300Periods) {
  auto task = std::make_shared<TaskLogin>(sso(5), 0);
  task->step();
  EXPECT_TRUE(log->contains("[login] Start Log IN. SSO=1"));
  EXPECT_TRUE(log->contains("[SSO] Open browser: "));  // provider 5: nothing after it
  for (int period = 1; period < 300; ++period) {
    now += TaskLogin::kSsoPeriodMs - 1;
    task->step();
    ASSERT_EQ(task->attemptsLeft(), 300 - period + 1) << period;  // not a full period yet
    now += 1;
    task->step();
    ASSERT_FALSE(task->isFinished()) << period;
  }
  EXPECT_EQ(task->attemptsLeft(), 1);
  now += TaskLogin::kSsoPeriodMs;
  task->step();
  ASSERT_TRUE(task->isFinished());
  EXPECT_EQ(task->result(), TaskLogin::kSsoEnded);
  EXPECT_FALSE(task->succeeded());
  EXPECT_TRUE(log->contains("[sso] Browser attempts exeeded or cancelled"));
  EXPECT_EQ(service->calls.size(), 0u);  // no web call at all
}

TEST_F(SsoTest, TheAccountCancelsAtTheEndOfThePeriodAndReopensTheSamePage) {
  for (int mode : {0, 7}) {
    SCOPED_TRACE(mode);
    opened.clear();
    EXPECT_EQ(account->getLoginKind(), 0);
    auto task = account->login(sso(1), mode);
    EXPECT_EQ(account->login(sso(2), mode), task);  // the running sign-in
    EXPECT_TRUE(account->isLoggingIn());
    pass();
    drainWindow();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(account->getLoginKind(), mode == 0 ? 1 : 2);
    EXPECT_EQ(account->ssoState(), account->getLoginKind());

    // Opening again posts the same page and leaves the periods alone.
    account->reopenSsoBrowser();
    drainWindow();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_EQ(task->attemptsLeft(), 300);

    account->cancelLogin();
    EXPECT_FALSE(task->isFinished());  // seen when the period ends
    now += TaskLogin::kSsoPeriodMs - 200;
    task->step();
    EXPECT_FALSE(task->isFinished());
    pass(200);
    ASSERT_TRUE(task->isFinished());
    EXPECT_EQ(task->result(), TaskLogin::kSsoEnded);
    EXPECT_TRUE(log->contains("[sso] Browser attempts exeeded or cancelled"));
    pass();  // the completion
    EXPECT_EQ(account->getLoginKind(), 0);
    EXPECT_FALSE(account->isLoggingIn());
    EXPECT_TRUE(log->contains("[account] Login failure: -3"));
  }
}

TEST_F(SsoTest, ReopeningASignInWithoutSingleSignOnLogsTheMissingSession) {
  LoginCredentials credentials;
  credentials.login = "a@q.test";
  credentials.password = "pw";
  account->login(credentials, 0);
  EXPECT_EQ(account->getLoginKind(), 0);
  account->reopenSsoBrowser();
  EXPECT_TRUE(log->contains("[sso] Missing session"));
  drainWindow();
  EXPECT_TRUE(opened.empty());
}

}  // namespace
