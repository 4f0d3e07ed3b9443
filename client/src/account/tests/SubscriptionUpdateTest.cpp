// The account's subscription changes on a fake clock with a stand-in web
// service: the bodies as sent, the chat event, one change at a time with the
// later ones waiting, the result signals and the updating flag.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AccountTaskTest.h"
#include "ui/UIEvents.h"
#include "webapi/TaskWSCall.h"

namespace {

class SubscriptionUpdateTest : public qrv_test::AccountTaskTest {
 protected:
  void SetUp() override {
    AccountTaskTest::SetUp();
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      if (name == "set-attendee-chat-request") chatRequests.push_back(value.getOr("disabled").boolValue());
    });
    connections_.emplace_back(account->audioAttrsUpdated.connect([this](int s) { results.emplace_back("audio", s); }));
    connections_.emplace_back(
        account->customizationsUpdated.connect([this](int s) { results.emplace_back("custom", s); }));
    connections_.emplace_back(
        account->resourcePasswordUpdated.connect([this](int s) { results.emplace_back("code", s); }));
    connections_.emplace_back(
        account->resourcePasswordScopeUpdated.connect([this](int s) { results.emplace_back("scope", s); }));
    connections_.emplace_back(account->subscriptionUpdating.connect([this](bool on) { updating.push_back(on); }));
  }
  void TearDown() override {
    for (auto& c : connections_) c.disconnect();
    Controllers::setUIEventSink(nullptr);
    AccountTaskTest::TearDown();
  }
  void signIn() {
    signInAccount("at-1", "rt-1", "1001");
    auto s = std::make_shared<web::Subscription>();
    s->id = "1001";
    s->enable_presence = true;
    s->caller_country_code = "de";
    s->available_rates = std::make_shared<web::Rates>();
    account->setSubscription(s, false);
  }
  // Passes until nothing runs or waits any more.
  void settle() {
    for (int i = 0; i < 20; ++i) pass();
  }

  std::vector<bool> chatRequests;
  std::vector<std::pair<std::string, int>> results;
  std::vector<bool> updating;

 private:
  std::vector<boost::signals2::connection> connections_;
};

TEST_F(SubscriptionUpdateTest, BodiesAreSentAsWrittenAndEachTellsItsOwnSignal) {
  signIn();
  struct Case {
    std::function<void()> ask;
    const char* body;
    const char* signal;
  };
  const std::vector<Case> cases = {
      {[this] { account->setAudioAttribute("chat", "off"); }, R"({"audio_attrs":{"chat":"off"}})", "audio"},
      {[this] { account->setAudioAttribute("wait_for_host", "5m"); }, R"({"audio_attrs":{"wait_for_host":"5m"}})",
       "audio"},
      {[this] { account->setCustomization("suppress_heart_badge", "on"); },
       R"({"customizations":{"suppress_heart_badge":"on"}})", "custom"},
      {[this] { account->setResourcePassword("246810"); }, R"({"resource_password":"246810"})", "code"},
      {[this] { account->setResourcePassword(""); }, R"({"resource_password":"","resource_password_scope":[]})",
       "code"},
      {[this] { account->setResourcePasswordScope({"meeting", "radio"}); },
       R"({"resource_password_scope":["meeting","radio"]})", "scope"},
      {[this] { account->setResourcePasswordScope({}); }, R"({"resource_password_scope":[]})", "scope"},
      {[this] { account->setAudioAttribute("a\"b", "c\\d\n"); }, R"({"audio_attrs":{"a\"b":"c\\d\n"}})", "audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    service->updateBodies.clear();
    results.clear();
    c.ask();
    settle();
    ASSERT_EQ(service->updateBodies.size(), 1u);
    EXPECT_EQ(service->updateBodies[0], c.body);
    EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{c.signal, 0}}));
  }
  // "chat" tells the meeting before it goes out: disabled exactly for "off".
  account->setAudioAttribute("chat", "on");
  settle();
  EXPECT_EQ(chatRequests, (std::vector<bool>{true, false}));
  // The answer replaced the subscription and kept what only the client knows.
  ASSERT_TRUE(account->subscription());
  EXPECT_TRUE(account->subscription()->enable_presence);
  EXPECT_EQ(account->subscription()->caller_country_code, "de");
  EXPECT_TRUE(account->subscription()->available_rates);
  // No line shows the security code.
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("246810"), std::string::npos) << m;
  EXPECT_TRUE(hasLine("[account] updateSubscription {\"resource_password\":\"***\"}"));
}

TEST_F(SubscriptionUpdateTest, ALaterChangeWaitsForTheRunningOneAndGoesOutWithItsOwnSignal) {
  signIn();
  auto first = account->setCustomization("suppress_heart_badge", "on");
  ASSERT_TRUE(first);
  auto second = account->setAudioAttribute("wait_for_host", "1m");
  auto third = account->setAudioAttribute("wait_for_host", "5m");  // replaces the waiting body of its key
  auto fourth = account->setResourcePassword("135790");
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(third, second);
  EXPECT_NE(fourth, second);
  EXPECT_EQ(service->updateBodies.size(), 1u);  // only the running one is out
  settle();
  EXPECT_EQ(service->updateBodies,
            (std::vector<std::string>{R"({"customizations":{"suppress_heart_badge":"on"}})",
                                      R"({"audio_attrs":{"wait_for_host":"5m"}})", R"({"resource_password":"135790"})"}));
  EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"custom", 0}, {"audio", 0}, {"code", 0}}));
  EXPECT_EQ(updating, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(SubscriptionUpdateTest, AFailureEndsTheUpdateAndARefusalForWantOfASignInSignals) {
  // Signed out: nothing sent, but the change is not silently lost.
  EXPECT_FALSE(account->setAudioAttribute("chat", "off"));
  EXPECT_TRUE(service->updateBodies.empty());
  EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"audio", WebAPI::Unauthorized}}));
  EXPECT_TRUE(updating.empty());
  results.clear();

  signIn();
  service->failures["updateSubscription"] = {WebAPI::Failed};
  account->setResourcePasswordScope({"meeting"});
  account->setCustomization("suppress_heart_badge", "off");  // waits, then goes out
  settle();
  EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"scope", WebAPI::Failed}, {"custom", 0}}));
  // The failure emits false as well, so the window does not stay disabled.
  EXPECT_EQ(updating, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(service->updateBodies.size(), 2u);

  // A change waiting when the account signs out is answered without a request.
  results.clear();
  account->setAudioAttribute("display_al", "host");
  account->setAudioAttribute("chat", "text");
  signInAccount("", "", "");
  settle();
  EXPECT_EQ(service->updateBodies.size(), 3u);
  EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"audio", 0}, {"audio", WebAPI::Unauthorized}}));
}

}  // namespace
