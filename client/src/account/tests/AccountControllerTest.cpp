// The account's sign-in through the real sign-in task: the signals, the
// identity it keeps and the tokens it hands to the web-service layer.
#include "account/AccountController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountTaskTest.h"
#include "account/TaskLogin.h"
#include "preferences/Preferences.h"

namespace {

class AccountSignInTest : public qrv_test::AccountTaskTest {};

TEST_F(AccountSignInTest, APasswordSignInKeepsTheSubscriptionAndTheTokens) {
  service->subscription.id = "1001";
  service->subscription.ws_token = "ws";
  std::vector<std::string> events;
  auto busy = account->loginBusy.connect([&](bool b) { events.push_back(b ? "busy" : "idle"); });
  auto in = account->loggedInChanged.connect([&](bool b) { events.push_back(b ? "in" : "out"); });
  Controllers::LoginCredentials credentials;
  credentials.login = "demo@q.test";
  credentials.password = "pw";
  credentials.persist = true;
  auto task = account->login(credentials, 0);
  EXPECT_TRUE(account->isLoggingIn());
  for (int i = 0; i < 50 && account->isLoggingIn(); ++i) pass();
  ASSERT_TRUE(task->succeeded());
  EXPECT_EQ(events, (std::vector<std::string>{"busy", "in", "idle"}));
  EXPECT_TRUE(account->isLoggedIn());
  EXPECT_EQ(account->tokens().access_token, "at-new");
  EXPECT_EQ(account->tokens().subscription_id, "1001");
  ASSERT_TRUE(account->subscription());
  EXPECT_EQ(account->subscription()->id, "1001");
  ASSERT_FALSE(service->storedTokens.empty());
  EXPECT_EQ(service->storedTokens.back(), std::make_pair(std::string("at-new"), std::string("rt-new")));
  EXPECT_EQ(Application::App::getPreferences()->identity.refresh_token, "rt-new");  // persisted
  EXPECT_TRUE(log->contains("[account] Logged on OK subscription_id=1001"));
  for (const auto& m : log->messages()) {
    EXPECT_EQ(m.find("at-new"), std::string::npos) << m;
    EXPECT_EQ(m.find("rt-new"), std::string::npos) << m;
  }
}

TEST_F(AccountSignInTest, AFailedSignInLeavesTheAccountSignedOut) {
  service->failures["authorize"] = {WebAPI::BadToken};
  Controllers::LoginCredentials credentials;
  credentials.login = "demo@q.test";
  credentials.password = "wrong";
  auto task = account->login(credentials, 0);
  for (int i = 0; i < 50 && account->isLoggingIn(); ++i) pass();
  EXPECT_FALSE(account->isLoggingIn());
  EXPECT_EQ(task->result(), 1);
  EXPECT_FALSE(account->isLoggedIn());
  EXPECT_TRUE(log->contains("[account] Login failure: 1"));
  EXPECT_TRUE(service->storedTokens.empty());
}

}  // namespace
