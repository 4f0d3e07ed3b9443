// When and how fast the softphone client reconnects, on a test clock with a
// reconnect timer fired by hand. The processor is never started: what the
// client posts to the network side stays queued.
#include <gtest/gtest.h>

#include "CallTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "common/Processor.h"

namespace {

using spc_test::EventClient;
using State = SPC::AClient::State;

class Reconnect : public ::testing::Test {
 protected:
  void SetUp() override {
    client.nowMs = 1000000;
    SPC::AClient::ConnectSettings s;
    s.url = "wss://phone.quorvane.test/spm/";
    s.phone = "+1 555 123-4567";
    s.subscriptionId = "1001";
    client.connect(s, true);
  }
  // Seconds on the test clock; the milliseconds pick the jitter (0-9 %).
  void at(uint32_t seconds, uint32_t jitterMs = 0) { client.nowMs = 1000000 + seconds * 1000ull + jitterMs; }
  // A loss with the timer idle; answers the delay started for it.
  uint32_t lose() {
    const size_t before = timer().starts.size();
    client.onServerLost();
    EXPECT_EQ(timer().starts.size(), before + 1);
    const uint32_t delay = timer().starts.back();
    timer().fire();
    EXPECT_FALSE(timer().running());
    return delay;
  }
  spc_test::ManualTimer& timer() { return *client.manualTimer(); }

  ASIO::Processor processor{"PHONE"};
  EventClient client{processor, true};
};

// A registration lost within its first kSteadySec is no connection that got
// through: each connect may succeed and still the wait grows.
TEST_F(Reconnect, LossesBackOffWithJitterUntilARegistrationHolds) {
  const uint32_t expected[] = {1500, 5000, 10000, 15000, 20000, 25000, 30000, 30000, 30000};
  uint32_t now = 0;
  for (uint32_t jitter : {0u, 9u, 4u}) {
    SCOPED_TRACE(jitter);
    for (size_t i = 0; i < std::size(expected); ++i) {
      at(now, jitter);
      EXPECT_EQ(lose(), expected[i] + expected[i] * jitter / 100) << i;
      EXPECT_EQ(client.state(), State::Reconnecting);
      // Registered again, and lost before it held.
      client.setState(State::Connecting);
      client.setState(State::Registered);
      now += SPC::AClient::kSteadySec - 1;
    }
    EXPECT_EQ(client.reconnectAttempts(), std::size(expected));
    // This one holds: the next loss waits the first wait.
    now += 1;
  }
}

TEST_F(Reconnect, LossWhileTheTimerRunsChangesNothing) {
  qrv_test::ScopedCapture log;
  client.onServerLost();
  ASSERT_TRUE(timer().running());
  const auto states = client.states;
  client.onServerLost();
  EXPECT_EQ(timer().starts.size(), 1u);
  EXPECT_EQ(client.states, states);
  EXPECT_EQ(client.reconnectAttempts(), 1u);
  EXPECT_TRUE(log->contains("SPC:: ignore server lost, already in reconnect state"));
  // Once it fired, the next loss takes the next delay.
  timer().fire();
  EXPECT_TRUE(log->contains("AClient::onReconnectTimer() ..."));
  EXPECT_EQ(lose(), 5000u);
}

TEST_F(Reconnect, ForcedReconnectAllowsThreeFastLossesWithinSevenSeconds) {
  at(0);
  lose();
  at(100);
  client.forceReconnect();
  EXPECT_EQ(client.fastReconnectsLeft(), 3u);
  for (uint32_t s : {101u, 103u, 107u}) {
    at(s, 9);
    EXPECT_EQ(lose(), 50u) << s;
  }
  at(107, 9);
  EXPECT_EQ(lose(), 5000u + 450u) << "three used up: the normal delay of the second attempt";

  // At 8 seconds the fast ones left are dropped.
  at(200);
  client.forceReconnect();
  at(208);
  EXPECT_EQ(lose(), 10000u);
  EXPECT_EQ(client.fastReconnectsLeft(), 0u);
}

TEST_F(Reconnect, ForcedReconnectWithTheTimerRunningConnectsNow) {
  qrv_test::ScopedCapture log;
  client.onServerLost();
  client.onServerLost();
  timer().fire();
  client.onServerLost();
  ASSERT_TRUE(timer().running());
  ASSERT_EQ(client.reconnectAttempts(), 2u);
  client.forceReconnect();
  EXPECT_FALSE(timer().running());
  EXPECT_EQ(client.reconnectAttempts(), 0u);
  char line[96];
  std::snprintf(line, sizeof line, "SPC::AClient[%p] force reconnect timer to NOW", static_cast<void*>(&client));
  EXPECT_TRUE(log->contains(line));
}

TEST_F(Reconnect, ForcedReconnectWhenRegisteredJudgesTheAcknowledgementAge) {
  struct Case {
    uint32_t ioTimeout;
    uint32_t age;
    bool restarts;
  };
  for (const Case& c : {Case{20, 5, false}, Case{20, 25, true}, Case{20, 20, true}, Case{0, 600, false}}) {
    SCOPED_TRACE(std::to_string(c.ioTimeout) + "/" + std::to_string(c.age));
    qrv_test::ScopedCapture log;
    at(1000);
    SPP::WelcomeCmd welcome;
    welcome.ioTimeout = c.ioTimeout;
    client.configureSession(welcome);
    EXPECT_EQ(client.ioTimeout(), c.ioTimeout);
    client.setState(State::Registered);
    at(1000 + c.age);
    client.forceReconnect();
    char line[160];
    if (c.restarts)
      std::snprintf(line, sizeof line, "SPC::AClient[%p] force start new connection by ack age %u, io timeout %u",
                    static_cast<void*>(&client), c.age, c.ioTimeout);
    else
      std::snprintf(line, sizeof line,
                    "SPC::AClient[%p] force reconnect ignore (ack age %u, io timeout %u), just send ACK now",
                    static_cast<void*>(&client), c.age, c.ioTimeout);
    EXPECT_TRUE(log->contains(line)) << line;
    EXPECT_EQ(client.state(), State::Registered);
  }
  // Any other state restarts at once.
  qrv_test::ScopedCapture log;
  client.setState(State::Connected);
  client.forceReconnect();
  char line[96];
  std::snprintf(line, sizeof line, "SPC::AClient[%p] force connection restart", static_cast<void*>(&client));
  EXPECT_TRUE(log->contains(line));
}

TEST_F(Reconnect, AcknowledgementAfterAForcedReconnectReportsTheConnectionAliveOnce) {
  client.disconnect();  // also turns automatic reconnection off
  client.forceReconnect();
  EXPECT_EQ(client.fastReconnectsLeft(), 0u) << "nothing else changes";
  client.onServerAck();
  client.onServerAck();
  EXPECT_EQ(client.alive, 1);
  client.onServerLost();
  EXPECT_EQ(client.state(), State::Disconnected);
  EXPECT_TRUE(timer().starts.empty()) << "no reconnect without automatic reconnection";
}

TEST_F(Reconnect, ReferIsFollowedOnlyWhenRegisteredAndNeverIntoTheClear) {
  struct Case {
    const char* from;
    bool allowPlainText;
    const char* to;
    const char* refusal;  // nullptr: followed
  };
  const Case cases[] = {
      {"wss://phone.quorvane.test/spm/", false, "wss://node2.quorvane.test/spm/", nullptr},
      {"wss://phone.quorvane.test/spm/", false, "HTTPS://node2.quorvane.test/spm/", nullptr},
      {"wss://phone.quorvane.test/spm/", true, "ws://127.0.0.1:9/spm/", "it would leave a secure connection"},
      {"wss://phone.quorvane.test/spm/", false, "http://node2.quorvane.test/spm/", "it would leave a secure connection"},
      {"ws://127.0.0.1:9/spm/", false, "ws://node2.quorvane.test/spm/", "plain text to another host"},
      {"ws://127.0.0.1:9/spm/", false, "ws://localhost:9/spm/node2/", nullptr},
      {"ws://127.0.0.1:9/spm/", true, "ws://node2.quorvane.test/spm/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    qrv_test::ScopedCapture log;
    SPC::AClient::ConnectSettings s;
    s.url = c.from;
    s.allowPlainText = c.allowPlainText;
    client.connect(s, true);
    client.setState(State::Registered);
    client.onRefer(c.to);
    if (c.refusal) {
      EXPECT_TRUE(log->contains(std::string("SPC:: ignore refer to [") + c.to + "]: " + c.refusal));
      EXPECT_EQ(client.settings().url, c.from);
    } else {
      EXPECT_TRUE(log->contains(std::string("SPC:: process refer to new URL [") + c.to + "]"));
      EXPECT_EQ(client.settings().url, c.to);
    }
    client.setState(State::Disconnected);
    EXPECT_EQ(client.state(), c.refusal ? State::Disconnected : State::Reconnecting)
        << "a followed REFER turns the end of the connection into a reconnect";
  }
  {
    // A key in the referred URL stays out of the log, followed or not.
    qrv_test::ScopedCapture log;
    SPC::AClient::ConnectSettings s;
    s.url = "wss://phone.quorvane.test/spm/";
    client.connect(s, true);
    client.setState(State::Registered);
    client.onRefer("ws://node2.quorvane.test/spm/?key=s3cret");
    client.onRefer("wss://node2.quorvane.test/spm/?key=s3cret");
    EXPECT_TRUE(log->contains("SPC:: process refer to new URL [wss://node2.quorvane.test/spm/?key=***]"));
    for (const auto& line : log->messages()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    client.setState(State::Disconnected);  // the followed one reconnects
  }
  qrv_test::ScopedCapture log;
  client.setState(State::Connected);
  client.onRefer("");
  EXPECT_TRUE(log->contains("SPC:: ignore refer in state 3"));
  client.setState(State::Disconnected);
  EXPECT_EQ(client.state(), State::Disconnected);
}

TEST_F(Reconnect, LookupAnswersGoByTheirIdPrefix) {
  qrv_test::ScopedCapture log;
  for (const char* id : {"user:id:42", "user:pn:+1 555 0100", "chat:x", "other:1"}) {
    SPP::LookupResponse r;
    r.id = id;
    r.response = "15550100";
    client.onLookupResponse(r);
  }
  EXPECT_EQ(client.lookupUsers, (std::vector<std::string>{"42", ""}));
  EXPECT_TRUE(log->contains("SPC chat not found for formated number [15550100]"));
  EXPECT_TRUE(log->contains("SPC: unknown number lookup request id [other:1]"));
}

TEST_F(Reconnect, LocalNumberIsDigitsOrTheStar) {
  EXPECT_EQ(client.localNumber(), "15551234567");
  SPC::AClient::ConnectSettings s;
  s.phone = "*";
  client.connect(s, false);
  EXPECT_EQ(client.localNumber(), "*");
}

}  // namespace
