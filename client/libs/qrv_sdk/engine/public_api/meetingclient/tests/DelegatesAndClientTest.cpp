#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "qrv_test/LogCapture.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/src/proxies/MeetingClientProxy.h"

namespace delegates_and_client_test {

// An empty set answers its own null delegates, never null; an installed
// delegate is answered until it is removed; setters chain.
TEST(DelegatesProviderTest, CreateGivesEmptySetWithNullDelegates) {
  auto set = tb::DelegatesProvider::create();
  ASSERT_TRUE(set);
  auto nullSession = set->getSessionNotificationsDelegate();
  ASSERT_NE(nullSession, nullptr);
  EXPECT_NE(set->getVoIPNotificationsDelegate(), nullptr);
  EXPECT_NE(set->getSPCRecordingNotificationsDelegate(), nullptr);
  EXPECT_NE(set->getActiveSpeakerNotificationsDelegate(), nullptr);
  EXPECT_NE(set.get(), tb::DelegatesProvider::create().get());

  tb::SessionNotificationsNullDelegate session;
  tb::VoIPNotificationsNullDelegate voip;
  set->setSessionNotificationsDelegate(&session).setVoIPNotificationsDelegate(&voip);
  EXPECT_EQ(set->getSessionNotificationsDelegate(), &session);
  EXPECT_EQ(set->getVoIPNotificationsDelegate(), &voip);
  set->setSessionNotificationsDelegate(nullptr);
  EXPECT_EQ(set->getSessionNotificationsDelegate(), nullSession);
}

// Before init every operation that needs the lobby writes the fault line once
// and answers its neutral value; the others answer quietly.
TEST(MeetingClientBeforeInitTest, FaultLinesAndNeutralResults) {
  const std::string fault = "[SDK] MeetingClient is not initialized properly, use 'init' method first";
  struct Case {
    const char* name;
    std::function<bool(tb::meeting::MeetingClientProxy&)> call;  // true: neutral result
    int faults;
  } cases[] = {
      {"start", [](auto& c) { return !c.start(); }, 1},
      {"stop", [](auto& c) { return !c.stop(); }, 1},
      {"configuration", [](auto& c) { return !c.configuration(); }, 1},
      {"session", [](auto& c) { return !c.session(); }, 1},
      {"isStarted", [](auto& c) { return !c.isStarted(); }, 0},
      {"delegates", [](auto& c) { return c.delegates() == nullptr; }, 0},
      {"lobby", [](auto& c) { return c.lobby() == nullptr; }, 0},
      {"deinit", [](auto& c) { return c.deinit() && c.deinit(); }, 0},
  };
  for (const auto& c : cases) {
    tb::meeting::MeetingClientProxy client;
    qrv_test::ScopedCapture log;
    // The logger folds a line equal to the one before: a marker keeps each
    // case's lines apart.
    LOG_DBG("before-init case %s", c.name);
    EXPECT_TRUE(c.call(client)) << c.name;
    auto messages = log->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), fault), c.faults) << c.name;
  }
}

}  // namespace delegates_and_client_test
