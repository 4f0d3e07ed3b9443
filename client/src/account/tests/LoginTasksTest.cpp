// The sign-in and subscription-loading tasks against a stand-in web service
// on a fake clock: which calls go out with which tokens, and what the
// sign-in, the load and the country code end with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AccountTaskTest.h"
#include "account/TaskLoadSubscription.h"
#include "account/TaskLogin.h"
#include "async/TaskList.h"

namespace {

using Controllers::LoginCredentials;
using Controllers::TaskLoadCountryCode;
using Controllers::TaskLoadSubscription;
using Controllers::TaskLogin;
using WebAPI::CallStatus;

class LoginTasksTest : public qrv_test::AccountTaskTest {
 protected:
  // managed is on so that a load makes its user call, and the presence flag set on the user is
  // expected to turn up in the loaded subscription. Tests that need a plain subscription switch
  // managed off themselves.
  void SetUp() override {
    AccountTaskTest::SetUp();
    service->subscription.id = "1001";
    service->subscription.user_id = "u-1001";
    service->subscription.managed = true;
    service->user.enable_presence = true;
  }

  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. The task is
  // therefore returned even when it did not finish, and the caller's own checks then judge it.
  std::shared_ptr<TaskLogin> run(const LoginCredentials& credentials) {
    auto task = std::make_shared<TaskLogin>(credentials, 0);
    async::task_list::add(task);
    EXPECT_TRUE(passUntilFinished(task));
    return task;
  }
};

TEST_F(LoginTasksTest, SignInOutcomes) {
  struct Row {
    const char* label;
    const char* login;
    const char* access;
    const char* refresh;
    // Statuses queued under the name of a call; each request takes the next one, and with none
    // left it is answered normally.
    std::vector<std::pair<std::string, CallStatus>> failures;
    bool refreshInReply;
    bool authorized;  // an authorization request went out
    bool succeeded;
    // -2 stands for success. A 400 on authorization and a denied subscription both give 1, another
    // authorization error gives 4, and an Ok reply without a refresh token ends as WebAPI::Failed.
    int result;
  };
  // Authorization is skipped only when both tokens are given; "at-in" alone still goes by the
  // password. The last row queues a single denial and still fails, so a sign-in does not ask for
  // the subscription a second time.
  const Row rows[] = {
      {"password", "demo@q.test", "", "", {}, true, true, true, -2},
      {"both tokens win over a password", "demo@q.test", "at-in", "rt-in", {}, true, false, true, -2},
      {"one token is not enough", "demo@q.test", "at-in", "", {}, true, true, true, -2},
      {"authorize answered 400", "demo@q.test", "", "", {{"authorize", WebAPI::BadToken}}, true, true, false, 1},
      {"authorize failed otherwise", "demo@q.test", "", "", {{"authorize", WebAPI::Unauthorized}}, true, true, false,
       4},
      {"authorize Ok without a refresh token", "demo@q.test", "", "", {}, false, true, false, WebAPI::Failed},
      {"subscription denied", "demo@q.test", "", "", {{"getSubscription", WebAPI::Denied}}, true, true, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The service is shared by the rows, so recorded calls and unused failures of one row must not
    // reach the next.
    service->calls.clear();
    service->failures.clear();
    for (const auto& [name, status] : row.failures) service->failures[name].push_back(status);
    service->tokens.refresh_token = row.refreshInReply ? "rt-new" : "";
    LoginCredentials credentials;
    credentials.login = row.login;
    credentials.password = "pw";
    credentials.access_token = row.access;
    credentials.refresh_token = row.refresh;
    auto task = run(credentials);
    EXPECT_EQ(task->succeeded(), row.succeeded);
    EXPECT_EQ(task->result(), row.result);
    EXPECT_EQ(service->count("authorize"), row.authorized ? 1u : 0u);
    // Without a request in this row, lastAuthorization would still hold the values of an earlier
    // one.
    if (row.authorized) {
      EXPECT_EQ(service->lastAuthorization.userName, "demo@q.test");
      EXPECT_EQ(service->lastAuthorization.password, "pw");
    }
    if (row.succeeded) {
      // The load runs with exactly the pair the sign-in got.
      const bool tokens = row.access[0] && row.refresh[0];
      // For "one token is not enough" the given "at-in" must be dropped in favour of "at-new", so
      // an old and a new token are not mixed in one pair.
      EXPECT_EQ(service->lastSubscription.access_token, tokens ? "at-in" : "at-new");
      EXPECT_EQ(service->lastSubscription.refresh_token, tokens ? "rt-in" : "rt-new");
      // The login name has served its purpose in the authorization; the load itself goes by tokens
      // only.
      EXPECT_TRUE(service->lastSubscription.email.empty());
      const auto& sub = task->loadSubscription.result().value;
      ASSERT_TRUE(sub);
      EXPECT_TRUE(sub->enable_presence);
      EXPECT_EQ(sub->caller_country_code, "de");
      EXPECT_TRUE(sub->available_rates);
      EXPECT_TRUE(sub->enabled_rates);
    }
  }
  EXPECT_TRUE(log->contains("[login] Start Log IN. SSO=0"));
}

TEST_F(LoginTasksTest, LoadAsksOnlyWhatTheAccountLacksAndUsesTheLoadsOwnTokens) {
  // Signed in as the account; the load runs as someone else.
  signInAccount("at-account", "rt-account", "1001");
  account->setCountryCode("us");
  auto current = std::make_shared<web::Subscription>();
  // The same id as the subscription the service will return, which is the condition for sharing
  // its rates.
  current->id = "1001";
  current->available_rates = std::make_shared<web::Rates>();
  account->setSubscription(current, false);

  auto load = std::make_shared<TaskLoadSubscription>(true);
  load->parameters.access_token = "at-load";
  load->parameters.refresh_token = "rt-load";
  async::task_list::add(load);
  ASSERT_TRUE(passUntilFinished(load));
  ASSERT_EQ(load->result().status, WebAPI::Ok);
  const auto& sub = load->result().value;
  EXPECT_EQ(service->count("getCountryCode"), 0u);
  EXPECT_EQ(sub->caller_country_code, "us");
  EXPECT_EQ(service->count("getAvailableRates"), 0u);  // the same subscription's rates are shared
  // Compares pointers, so the rates must be the very same object and not an equal copy.
  EXPECT_EQ(sub->available_rates, current->available_rates);
  EXPECT_EQ(service->count("getEnabledRates"), 1u);
  EXPECT_EQ(service->lastRates.access_token, "at-load");
  EXPECT_EQ(service->lastUser.access_token, "at-load");
  EXPECT_EQ(service->lastUser.refresh_token, "rt-load");

  // Without tokens of its own the load's calls run as the account; without
  // rates, a plain subscription makes no user and no rate call.
  service->calls.clear();
  service->subscription.managed = false;
  auto plain = std::make_shared<TaskLoadSubscription>(false);
  async::task_list::add(plain);
  ASSERT_TRUE(passUntilFinished(plain));
  // The full list of calls is compared, so an extra one would fail. The country code is missing
  // from it because the account still holds "us" from above.
  EXPECT_EQ(service->calls, std::vector<std::string>{"getSubscription"});
  // The service's user does have presence enabled, but without a user call the load does not learn
  // of it and the flag stays off.
  EXPECT_FALSE(plain->result().value->enable_presence);
  EXPECT_FALSE(plain->result().value->enabled_rates);
  EXPECT_TRUE(hasLine("[account] Subscription loaded in "));
}

TEST_F(LoginTasksTest, AFailedRateCallIsLoggedAndTheLoadStillSucceeds) {
  service->failures["getAvailableRates"] = {WebAPI::Failed};
  service->failures["getEnabledRates"] = {WebAPI::Unauthorized};
  service->failures["getCountryCode"] = {WebAPI::Failed};
  service->failures["getUser"] = {WebAPI::Failed};
  auto load = std::make_shared<TaskLoadSubscription>(true);
  async::task_list::add(load);
  ASSERT_TRUE(passUntilFinished(load));
  // Only the subscription call decides the status of the load; the four calls around it may fail
  // and just leave their parts empty.
  ASSERT_EQ(load->result().status, WebAPI::Ok);
  EXPECT_FALSE(load->result().value->available_rates);
  EXPECT_FALSE(load->result().value->enabled_rates);
  // Only one failure is queued, so a second request would have brought "de". The load asks once
  // and leaves repeating to TaskLoadCountryCode.
  EXPECT_TRUE(load->result().value->caller_country_code.empty());
  EXPECT_FALSE(load->result().value->enable_presence);
  EXPECT_TRUE(log->contains("[account] Available rates loading failure"));
  EXPECT_TRUE(log->contains("[account] Enabled rates loading failure"));
}

TEST_F(LoginTasksTest, ADeniedSubscriptionIsAskedOnceMoreWithTheFallback) {
  for (int denials : {1, 2}) {
    SCOPED_TRACE(denials);
    service->calls.clear();
    // With one denial the second request finds an empty queue and succeeds; with two, the fallback
    // is denied as well.
    service->failures["getSubscription"] = std::deque<CallStatus>(denials, WebAPI::Denied);
    auto load = std::make_shared<TaskLoadSubscription>(false);
    load->parameters.meetingId = "first";
    load->fallbackParameters.emplace();
    load->fallbackParameters->meetingId = "second";
    async::task_list::add(load);
    ASSERT_TRUE(passUntilFinished(load));
    // Two requests in both cases: a denied fallback is not followed by a third.
    EXPECT_EQ(service->count("getSubscription"), 2u);
    EXPECT_EQ(service->lastSubscription.meetingId, "second");
    EXPECT_EQ(load->result().status, denials == 1 ? WebAPI::Ok : WebAPI::Denied);
  }
}

TEST_F(LoginTasksTest, ALoadWithItsOwnPasswordGivesTheSignedInAccountItsTokensBack) {
  signInAccount("at-account", "rt-account", "1001");
  auto load = std::make_shared<TaskLoadSubscription>(false);
  load->parameters.email = "other@q.test";
  load->parameters.password = "pw";
  async::task_list::add(load);
  ASSERT_TRUE(passUntilFinished(load));
  EXPECT_EQ(service->lastAuthorization.userName, "other@q.test");
  EXPECT_EQ(service->lastSubscription.access_token, "at-new");
  // Authorizing as someone else leaves the service with that person's tokens, so after the load
  // the signed-in account's pair is handed back to it, once.
  ASSERT_EQ(service->storedTokens.size(), 1u);
  EXPECT_EQ(service->storedTokens[0], std::make_pair(std::string("at-account"), std::string("rt-account")));

  // Signed out, there is nothing to give back.
  account->tokens() = {};
  auto again = std::make_shared<TaskLoadSubscription>(false);
  again->parameters.email = "other@q.test";
  again->parameters.password = "pw";
  async::task_list::add(again);
  ASSERT_TRUE(passUntilFinished(again));
  // Still the one entry from the first load, so the second added none.
  EXPECT_EQ(service->storedTokens.size(), 1u);
}

TEST_F(LoginTasksTest, TheCountryCodeIsAskedAgainAfter200Then400Ms) {
  service->failures["getCountryCode"] = {WebAPI::Failed, WebAPI::HttpOutOfRange};
  // The task stays off the list and is stepped by hand, because the list's own pass interval is
  // too coarse for checks to the millisecond.
  auto task = std::make_shared<TaskLoadCountryCode>();
  std::vector<async::TickMs> asked;
  // Steps the task directly on the fake clock, a millisecond at a time
  // around the expected retries.
  auto stepAt = [&](async::TickMs t) {
    // The answer is delivered before the step, so a request sent at one time is seen as answered
    // at the next stepAt().
    now = t;
    service->deliver();
    const size_t before = service->count("getCountryCode");
    task->step();
    if (service->count("getCountryCode") > before) asked.push_back(now);
  };
  const async::TickMs start = now;
  stepAt(start);        // first request
  EXPECT_EQ(task->dueAt(), async::job::kDueNow);  // the answer is polled for
  stepAt(start + 1);    // its failure: wait 200
  // The wait starts at 100 and doubles on each failure before it is used, so the first real wait
  // is 200. It counts from the failure at start + 1, which makes start + 201 the due time.
  EXPECT_EQ(task->delayMs(), 200u);
  EXPECT_EQ(task->dueAt(), start + 201);
  stepAt(start + 200);  // not yet
  stepAt(start + 201);  // second request
  stepAt(start + 202);  // its failure: wait 400
  EXPECT_EQ(task->delayMs(), 400u);
  stepAt(start + 601);
  stepAt(start + 602);  // third request
  stepAt(start + 603);
  // The third request follows the failure at start + 202 by 400 ms, hence start + 602. The steps
  // at 200 and 601 came a millisecond early and sent nothing.
  EXPECT_EQ(asked, (std::vector<async::TickMs>{start, start + 201, start + 602}));
  ASSERT_TRUE(task->isFinished());
  EXPECT_EQ(task->countryCode(), "de");
}

TEST_F(LoginTasksTest, TheCountryCodeWaitNeverExceedsAMinute) {
  // Twelve failures go past the limit: nine doublings take 100 to 51,200, the tenth would give
  // 102,400 and is held at 60,000, and the last two stay there.
  service->failures["getCountryCode"] = std::deque<CallStatus>(12, WebAPI::Failed);
  auto task = std::make_shared<TaskLoadCountryCode>();
  std::vector<uint32_t> delays;
  // The waits add up to 102,200 ms for the doublings and 180,000 ms for three full minutes. The
  // 5,000 steps of 100 ms cover 500,000 ms, so the loop ends by the task finishing.
  for (int i = 0; i < 5000 && !task->isFinished(); ++i) {
    now += 100;
    service->deliver();
    task->step();
    // Only changes are recorded, so the repeated 60,000 appears once, and the leading 100 is the
    // value before the first failure.
    if (delays.empty() || delays.back() != task->delayMs()) delays.push_back(task->delayMs());
  }
  ASSERT_TRUE(task->isFinished());
  EXPECT_EQ(delays, (std::vector<uint32_t>{100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 60000}));
}

}  // namespace
