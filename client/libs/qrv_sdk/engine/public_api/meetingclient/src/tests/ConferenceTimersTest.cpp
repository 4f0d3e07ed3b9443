/*
 * Checks how conference timers are sent, stored under the id the server gives them, and forgotten
 * again. A timer goes out as SET-TIMER with a request id, and it is stored only when the RESPONSE
 * for that request brings result 0 and a readable timer id. Two ids are therefore in play: the
 * request id matches an answer to its command, and the timer id is used for lookup, deletion and
 * expiry.
 */
#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/ConferenceTimersController.h"
#include "meetingclient/src/TimerActions.h"

namespace conference_timers_test {

// Keeps the timers controller at hand on a connected call.
class TimersTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    timers = client->getConferenceTimersController();
    sip.clear();
  }
  void TearDown() override {
    // Released before the base fixture takes the client down.
    timers.reset();
    MeetingFixture::TearDown();
  }
  // Sends SET-TIMER for the action; answers its request id.
  uint32_t set(std::shared_ptr<tb::TimerAction> action) {
    onLoop([&] { timers->setTimer(action); });
    auto line = sentLines().back();
    // stoul stops at the first character that is not a digit, so "12 30 DROP 12" yields the
    // request id 12.
    return static_cast<uint32_t>(std::stoul(line.substr(line.find(' ') + 1)));
  }
  std::shared_ptr<tb::ConferenceTimersController> timers;
};

TEST(TimerActionsTest, TheFiveSetTimerTexts) {
  EXPECT_EQ(tb::TimerAction(30).toString(), "30");
  EXPECT_EQ(tb::DropCallTimerAction(30, 12).toString(), "30 DROP 12");
  EXPECT_EQ(tb::DropConferenceTimerAction(30).toString(), "30 CONF-DROP");
  EXPECT_EQ(tb::SubconfStopTimerAction(30, -3).toString(), "30 SUBCONF-STOP -3");
  EXPECT_EQ(tb::SubconfCloseTimerAction(30, 2).toString(), "30 SUBCONF-ROOM-CLOSE 2");
}

TEST_F(TimersTest, AnsweredTimersAreKeptReplacedAndForgotten) {
  auto first = std::make_shared<tb::DropCallTimerAction>(30, 12);
  auto second = std::make_shared<tb::DropConferenceTimerAction>(60);
  uint32_t a = set(first);
  EXPECT_EQ(sentLines().back(), "SET-TIMER " + std::to_string(a) + " 30 DROP 12");
  rt("RESPONSE " + std::to_string(a) + " 0 42");
  // Compares pointers: the very action passed to setTimer is kept, not a copy.
  EXPECT_EQ(timers->timer(42), first);
  uint32_t b = set(second);
  rt("RESPONSE " + std::to_string(b) + " 0 42");
  EXPECT_EQ(timers->timer(42), second);  // the same id replaces
  EXPECT_EQ(timers->timerCount(), 1u);

  // A timer id beyond 32 bits goes back to the server as it came.
  uint32_t c = set(std::make_shared<tb::TimerAction>(5));
  rt("RESPONSE " + std::to_string(c) + " 0 8589934593");
  // The id is passed as two halves, the low one first: 2 * 4294967296 + 1 = 8589934593.
  onLoop([&] { client->deleteConferenceTimer(1, 2); });
  auto del = sentLines().back();
  EXPECT_EQ(del.substr(del.rfind(' ') + 1), "8589934593");
  // The request id lies between the first and the last space of the delete line. The entry goes
  // once the server answers 0.
  rt("RESPONSE " + del.substr(del.find(' ') + 1, del.rfind(' ') - del.find(' ') - 1) + " 0");
  EXPECT_EQ(timers->timer(8589934593ull), nullptr);

  // Executed: forgotten and reported, a never-stored id reported as well.
  rt("RESPONSE 1 0");  // nothing pending under 1: harmless
  onLoop([&] {
    timers->onTimerExecuted(42);
    timers->onTimerExecuted(43);
  });
  // 42 was executed and the large id deleted, so nothing is left.
  EXPECT_EQ(timers->timerCount(), 0u);
  auto& events = delegates.journal.events;
  EXPECT_EQ(std::count(events.begin(), events.end(), "onTimerExecuted(42)"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "onTimerExecuted(43)"), 1);
}

TEST_F(TimersTest, FailedUnansweredAndUnreadableAnswersStoreNothing) {
  qrv_test::ScopedCapture log;
  onLoop([&] {
    timers->setTimer(std::make_shared<tb::TimerAction>(1));
  });
  auto line = sentLines().back();
  uint32_t a = static_cast<uint32_t>(std::stoul(line.substr(line.find(' ') + 1)));
  rt("RESPONSE " + std::to_string(a) + " 3");
  EXPECT_TRUE(log->contains("Invalid setConferenceTimer response " + std::to_string(a) + " result=3"));

  // Unreadable timer id: caught for this answer, logged at FLT; the channel
  // goes on with the next line.
  uint32_t b = set(std::make_shared<tb::TimerAction>(2));
  uint32_t c = set(std::make_shared<tb::TimerAction>(3));
  // The first answer cannot be read and the second is good. Timer 7 being stored shows that the
  // error did not stop the rest of the message.
  rt("RESPONSE " + std::to_string(b) + " 0 x9\nRESPONSE " + std::to_string(c) + " 0 7");
  bool flt = false;
  for (auto& e : log->entries()) flt = flt || (e.level == Log::FLT && e.message.find("x9") != std::string::npos);
  EXPECT_TRUE(flt);
  EXPECT_NE(timers->timer(7), nullptr);
  EXPECT_EQ(timers->timerCount(), 1u);

  // A failed delete keeps the entry; abandoned requests (255) log nothing.
  onLoop([&] { timers->deleteTimer(7); });
  auto del = sentLines().back();
  rt("RESPONSE " + del.substr(del.find(' ') + 1, del.rfind(' ') - del.find(' ') - 1) + " 2");
  EXPECT_NE(timers->timer(7), nullptr);
  set(std::make_shared<tb::TimerAction>(4));
  // The log already holds an "Invalid setConferenceTimer" message from the answer with result 3,
  // so only entries added from here on are searched.
  size_t before = log->entries().size();
  onLoop([&] { client->getRTNotificationsController()->failPendingCommands(); });
  for (size_t i = before; i < log->entries().size(); ++i)
    EXPECT_EQ(log->entries()[i].message.find("Invalid setConferenceTimer"), std::string::npos);
  EXPECT_EQ(timers->timerCount(), 1u);
}

}  // namespace conference_timers_test
