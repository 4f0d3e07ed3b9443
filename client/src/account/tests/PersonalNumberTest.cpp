// The personal-number task on a fake clock: the schedule it logs, what it
// stores in the preferences and what the binding request carries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AccountTaskTest.h"
#include "account/TaskUpdatePersonalNumber.h"
#include "async/TaskList.h"
#include "preferences/Preferences.h"

namespace {

using Controllers::TaskUpdatePersonalNumber;

class PersonalNumberTest : public qrv_test::AccountTaskTest {
 protected:
  void SetUp() override {
    AccountTaskTest::SetUp();
    signInAccount("at-account", "rt-account", "1001");
    service->subscription.id = "1001";
    service->subscription.products = {"meeting", "softphone"};
    service->subscription.customizations.softphone_enabled = "on";
    preferences().personal_number = {"+1999", "guid-1", "2026-01-01"};
    changed_ = account->personalNumberChanged.connect([this] { ++changes; });
    task = std::make_shared<TaskUpdatePersonalNumber>();
    async::task_list::add(task);
  }
  void TearDown() override {
    task->stop();
    changed_.disconnect();
    AccountTaskTest::TearDown();
  }

  static Controllers::Preferences& preferences() { return *Application::App::getPreferences(); }

  // The delays of the schedule lines logged so far.
  std::vector<std::string> schedule() {
    std::vector<std::string> out;
    const std::string prefix = "[personal_number] Schedule update in ms: ";
    for (const auto& m : log->messages())
      if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
    return out;
  }
  // Passes until the schedule has n lines.
  void runUntilScheduled(size_t n) {
    for (int i = 0; i < 100 && schedule().size() < n; ++i) pass();
    ASSERT_EQ(schedule().size(), n);
  }

  std::shared_ptr<TaskUpdatePersonalNumber> task;
  int changes = 0;

 private:
  boost::signals2::connection changed_;
};

TEST_F(PersonalNumberTest, BindsRenewsAndBacksOffAfterFailures) {
  runUntilScheduled(2);
  EXPECT_EQ(schedule(), (std::vector<std::string>{"0", "13800000"}));
  EXPECT_EQ(preferences().personal_number.number, "+15550100");
  EXPECT_EQ(preferences().personal_number.guid, "guid-1");
  EXPECT_EQ(preferences().personal_number.updated_at, "2026-01-01");
  EXPECT_EQ(changes, 1);
  const auto& record = account->getPersonalNumber();
  (void)record;
  EXPECT_TRUE(task->record().has_number);
  EXPECT_TRUE(task->record().softphone_on);
  EXPECT_FALSE(task->record().updating);
  // The binding carries both of the account's tokens.
  const auto& binding = service->lastBinding;
  EXPECT_EQ(binding.access_token, "at-account");
  EXPECT_EQ(binding.refresh_token, "rt-account");
  EXPECT_EQ(binding.subscriptionId, "1001");
  EXPECT_EQ(binding.guid, "guid-1");
  EXPECT_EQ(binding.maxTtl, 14400);

  // Nothing happens before the renewal is due, and the task says when that
  // is, so the message loop can sleep until then.
  EXPECT_EQ(task->dueAt(), async::now() + 13800000);
  const size_t bindings = service->count("bindPhoneNumber");
  pass(13800000 - 200);
  EXPECT_EQ(service->count("bindPhoneNumber"), bindings);

  service->failures["bindPhoneNumber"] = {WebAPI::Unauthorized, WebAPI::Failed};
  pass(200);
  runUntilScheduled(3);
  EXPECT_EQ(schedule().back(), "2000");
  EXPECT_EQ(preferences().personal_number.number, "");
  EXPECT_FALSE(task->record().softphone_on);
  pass(2000);
  runUntilScheduled(4);
  EXPECT_EQ(schedule().back(), "4000");
  pass(4000);
  runUntilScheduled(5);
  EXPECT_EQ(schedule().back(), "13800000");  // bound again: the doubling starts over
  EXPECT_EQ(preferences().personal_number.number, "+15550100");
}

TEST_F(PersonalNumberTest, APlanWithoutTheSoftphoneStoresAnEmptyNumber) {
  service->subscription.products = {"meeting", "Softphone"};  // compared exactly
  runUntilScheduled(2);
  EXPECT_EQ(schedule(), (std::vector<std::string>{"0", "13800000"}));
  EXPECT_EQ(service->count("bindPhoneNumber"), 0u);
  EXPECT_EQ(preferences().personal_number.number, "");
  EXPECT_FALSE(task->record().enabled);
}

TEST_F(PersonalNumberTest, AFailedLoadKeepsTheNumberAndRestartStartsOver) {
  service->failures["getSubscription"] = {WebAPI::Failed};
  runUntilScheduled(2);
  EXPECT_EQ(schedule().back(), "2000");
  EXPECT_EQ(preferences().personal_number.number, "+1999");  // left as it was
  EXPECT_EQ(changes, 0);

  task->restart();
  EXPECT_TRUE(log->contains("[account] UpdatePersonalNumber restart"));
  runUntilScheduled(3);
  EXPECT_EQ(schedule().back(), "0");
  runUntilScheduled(4);
  EXPECT_EQ(schedule().back(), "13800000");
}

TEST_F(PersonalNumberTest, SignedOutTheBindingGoesWithoutTokens) {
  account->tokens() = {};
  runUntilScheduled(2);
  EXPECT_EQ(service->count("getSubscription"), 0u);  // no load without an account
  EXPECT_TRUE(service->lastBinding.access_token.empty());
  EXPECT_TRUE(service->lastBinding.subscriptionId.empty());
}

}  // namespace
