/*
 * Checks the timer that reports when a call is left with too few attendees, and the texts of the
 * timed actions sent to the server. Arming stores a duration and a reason. On expiry the reason
 * goes to the delegate and the timer is disarmed, while another attendee joining cancels it
 * silently. Both ends leave the timer disarmed, so the tests tell them apart by the journal.
 */
#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/TimerActions.h"
#include "voip/src/AudioEngine.h"

namespace drop_timer_test {

using Events = std::vector<std::string>;

// Adds a way to fill the attendees manager and to wait for the timer.
class DropTimerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    startAndConnect();
    // Connecting leaves entries of its own, and the tests compare the whole journal.
    delegates.journal.events.clear();
  }
  // Adds to those already there. Ids count up from 100 and are not reused within a test, so the
  // first attendee is 100.
  void attendees(int count) {
    onLoop([&] {
      for (int i = 0; i < count; ++i)
        client->getAttendeesManager()->add(std::make_shared<tb::MeetingAttendee>(tb::types::SessionId{m_next++}));
    });
  }
  uint32_t m_next = 100;
  bool waitDisarmed() {
    // Becomes true after an expiry as well as after a cancel.
    return runUntil([&] { return !client->isDropTimerArmed(); });
  }
};

TEST_F(DropTimerTest, ArmingWithZeroChecksAtOnce) {
  struct Case {
    int attendees;
    uint8_t reason;
    Events expected;
  } cases[] = {{1, 0, {"onCallDropTimerExpired(0)"}},
               {1, 1, {"onCallDropTimerExpired(1)"}},
               {0, 1, {"onCallDropTimerExpired(1)"}},
               {2, 1, {}}};
  // Up to one attendee the timer reports, with two it stays silent. With duration 0 this is
  // decided inside the arming call, so nothing has to be waited for.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.attendees << " " << int(c.reason));
    // Empties the manager, or the attendees of earlier rows would add up and silence the later
    // ones.
    onLoop([&] { client->getAttendeesManager()->onSessionTerminated(); });
    attendees(c.attendees);
    onLoop([&] { client->armDropTimer(0, c.reason); });
    EXPECT_EQ(delegates.journal.events, c.expected);
    EXPECT_FALSE(client->isDropTimerArmed());
    EXPECT_EQ(client->dropTimerReason(), 0);
    delegates.journal.events.clear();
  }
}

TEST_F(DropTimerTest, ExpiryNotifiesOnceWithTheLastArmingsReason) {
  attendees(1);
  onLoop([&] {
    client->armDropTimer(20, 0);
    // Replaces the first arming, both its duration and its reason, so one event with reason 1 is
    // expected and none with 0.
    client->armDropTimer(30, 1);
  });
  EXPECT_EQ(client->dropTimerDuration(), 30u);
  ASSERT_TRUE(waitDisarmed());
  EXPECT_EQ(delegates.journal.events, (Events{"onCallDropTimerExpired(1)"}));
  // The timer can be armed again after an expiry.
  onLoop([&] { client->armDropTimer(20, 0); });
  ASSERT_TRUE(waitDisarmed());
  EXPECT_EQ(delegates.journal.events, (Events{"onCallDropTimerExpired(1)", "onCallDropTimerExpired(0)"}));
}

// The aborted wait of the first arming must not disarm the second: a join
// then still cancels it.
TEST_F(DropTimerTest, AnotherAttendeeJoiningCancelsTheTimer) {
  attendees(1);
  onLoop([&] {
    // A minute is far longer than the test runs, so the timer can only be disarmed by the join.
    client->armDropTimer(60000, 0);
    client->armDropTimer(60000, 1);
  });
  pump();  // the first wait's aborted handler runs
  EXPECT_TRUE(client->isDropTimerArmed());
  EXPECT_EQ(client->dropTimerReason(), 1);
  onLoop([&] { client->checkDropTimerOnJoin(tb::types::SessionId{7}); });  // the own id: nothing
  pump();
  EXPECT_TRUE(client->isDropTimerArmed());
  onLoop([&] { client->checkDropTimerOnJoin(tb::types::SessionId{55}); });
  ASSERT_TRUE(waitDisarmed());
  EXPECT_TRUE(delegates.journal.events.empty());
}

TEST_F(DropTimerTest, ConferenceStartArmsTheRingingTimeoutAndADropTheBusyTimeout) {
  attendees(1);
  auto* audio = voip().getAudioEngine();
  onLoop([&] {
    // With the ringing tone off, a conference start reports its events but arms nothing, although
    // a timeout of 30 is set.
    audio->setRingingTone(false, 30);
    client->onConferenceStarted();
  });
  EXPECT_EQ(delegates.journal.events, (Events{"onSessionStarting", "onSessionStarted"}));
  EXPECT_FALSE(client->isDropTimerArmed());

  onLoop([&] {
    audio->setRingingTone(true, 30);
    client->onConferenceStarted();
  });
  // The tone's timeout is in seconds and the timer's duration in milliseconds: 30 * 1000 = 30000.
  EXPECT_EQ(client->dropTimerDuration(), 30000u);
  EXPECT_EQ(client->dropTimerReason(), 0);

  onLoop([&] {
    audio->setBusyTone(true, 5);
    // One attendee is present, so the drop arms the timer with 5 * 1000 = 5000 and reason 1, in
    // place of the ringing timeout still running.
    client->checkDropTimerOnDrop(tb::types::SessionId{100});
  });
  EXPECT_EQ(client->dropTimerDuration(), 5000u);
  EXPECT_EQ(client->dropTimerReason(), 1);

  onLoop([&] { client->cancelDropTimer(); });
  ASSERT_TRUE(waitDisarmed());
  attendees(1);  // two now: a drop arms nothing
  onLoop([&] { client->checkDropTimerOnDrop(tb::types::SessionId{100}); });
  EXPECT_FALSE(client->isDropTimerArmed());
}

TEST_F(DropTimerTest, ConferenceNoticeAfterTerminationIsIgnored) {
  callState(7);
  // The change of state makes entries of its own, which must not count against the notices below.
  delegates.journal.events.clear();
  qrv_test::ScopedCapture log;
  onLoop([&] {
    client->onConferenceStarted();
    client->onConferenceUpdated();
  });
  EXPECT_TRUE(delegates.journal.events.empty());
  EXPECT_TRUE(log->contains("Ignore SESSION_STARTED because session was terminated already"));
}

TEST(TimerActionTest, TextsOfTheTimedActions) {
  // The last row uses the largest 32-bit value to show that duration and call id are printed
  // unsigned, while room numbers may be negative.
  struct Case {
    std::shared_ptr<tb::TimerAction> action;
    const char* text;
  } cases[] = {
      {std::make_shared<tb::TimerAction>(30), "30"},
      {std::make_shared<tb::DropCallTimerAction>(30, 17), "30 DROP 17"},
      {std::make_shared<tb::DropConferenceTimerAction>(30), "30 CONF-DROP"},
      {std::make_shared<tb::SubconfStopTimerAction>(60, -3), "60 SUBCONF-STOP -3"},
      {std::make_shared<tb::SubconfCloseTimerAction>(30, -1), "30 SUBCONF-ROOM-CLOSE -1"},
      {std::make_shared<tb::DropCallTimerAction>(4294967295u, 4294967295u), "4294967295 DROP 4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.action->toString(), c.text);
}

TEST_F(DropTimerTest, ConferenceTimersGoOutAsSetTimerCommands) {
  // Leaves only the three timer commands to be counted.
  sip.clear();
  onLoop([&] {
    client->addConferenceTimer(std::make_shared<tb::DropCallTimerAction>(30, 17));
    // The last argument picks the action, false for SUBCONF-STOP and true for SUBCONF-ROOM-CLOSE.
    // Room -1 is passed on as it is.
    client->setSubConferenceRoomTimeout(2, 60, false);
    client->setSubConferenceRoomTimeout(-1, 60, true);
  });
  std::vector<std::string> sent;
  for (auto& n : sip.notices())
    if (n.kind() == gn::Notice::Message) sent.push_back(n.get("msg"));
  // Stops here on a wrong count, as the lines below index the list.
  ASSERT_EQ(sent.size(), 3u);
  // "SET-TIMER " is 10 characters long, so the search starts at the request id and finds the space
  // after it. "SET-TIMER 12 30 DROP 17" gives "30 DROP 17".
  auto params = [](const std::string& line) { return line.substr(line.find(' ', 10) + 1); };
  EXPECT_EQ(sent[0].rfind("SET-TIMER ", 0), 0u);
  EXPECT_EQ(params(sent[0]), "30 DROP 17");
  EXPECT_EQ(params(sent[1]), "60 SUBCONF-STOP 2");
  EXPECT_EQ(params(sent[2]), "60 SUBCONF-ROOM-CLOSE -1");
}

}  // namespace drop_timer_test
