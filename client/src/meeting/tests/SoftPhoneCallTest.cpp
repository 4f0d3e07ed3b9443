// A telephone call of the softphone run as the meeting: the session started
// from the call's texts, the start's outcome reported to the meeting
// controller and the call, the end handled once, and a running meeting
// stopped first.
#include <memory>
#include <string>
#include <vector>

#include "../../phone/tests/LibraryCalls.h"
#include "MeetingFixture.h"
#include "meeting/MeetingController.h"
#include "meeting/softphonecall/SoftPhoneCall.h"
#include "phone/Calls.h"
#include "phone/meeting/CallControllers.h"

namespace softphone_call_test {

using Lines = std::vector<std::string>;

// An outgoing call without a host that writes down what its meeting tells it,
// and whether the meeting controller already counted the meeting as started.
class ObservedCall : public Phone::OutgoingCall {
 public:
  ObservedCall(SPC::ACall* call, std::shared_ptr<Meeting::MeetingController> meeting)
      : OutgoingCall(call, nullptr), meeting_(std::move(meeting)) {}
  void onMeetingSessionStartResult(bool ok) override {
    // The line is written before the base class acts, so its suffix shows the controller as it
    // stands when the result arrives. "start result 1 (meeting started)" therefore proves that the
    // controller had an active meeting before the call was told.
    events.push_back(std::string("start result ") + (ok ? "1" : "0") +
                     (meeting_->activeMeeting() ? " (meeting started)" : ""));
    OutgoingCall::onMeetingSessionStartResult(ok);
  }
  void onMeetingSessionComplete() override {
    events.push_back("complete");
    OutgoingCall::onMeetingSessionComplete();
  }
  Lines events;

 private:
  std::shared_ptr<Meeting::MeetingController> meeting_;
};

// A running meeting that never ends when asked to stop.
class StuckMeeting : public Meeting::IMeeting {
 public:
  int type() const override { return conference; }
  // The request is only written down, as reason and flags, and no end is reported, so the
  // controller waits for this meeting in vain.
  void stop(const Meeting::StopRequest& r) override {
    stops.push_back(std::to_string(r.reason) + " " + std::to_string(r.flags));
  }
  Lines stops;
};

class SoftPhoneCallTest : public qrv_test::MeetingFixture {
 protected:
  std::shared_ptr<ObservedCall> call(uint64_t id, int32_t status = 1) {
    return std::make_shared<ObservedCall>(calls.make(id, 2, status, "15550100"), meeting);
  }
  // Gives null both when no meeting is current and when the current one is of another kind, so the
  // tests check the result before using it.
  std::shared_ptr<Meeting::SoftPhoneCall> running() {
    return std::dynamic_pointer_cast<Meeting::SoftPhoneCall>(meeting->currentMeeting());
  }
  // Searches the whole log of the test so far: a hit may come from an earlier step, and a miss
  // means the text has not been written up to this point.
  bool loggedText(const std::string& text) {
    for (const auto& m : log->messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  phone_test::LibraryCalls calls;
};

TEST_F(SoftPhoneCallTest, TheSessionStartsFromTheCallAsModeratorAndBindsTheControllers) {
  auto phoneCall = call(11);
  EXPECT_TRUE(meeting->startSoftPhoneCall(phoneCall));
  auto spc = running();
  ASSERT_NE(spc, nullptr);
  EXPECT_EQ(spc->state(), 1);
  EXPECT_EQ(spc->type(), Meeting::IMeeting::softPhoneCall);
  // The meeting counts as started already in state 1, before the session has joined; state 2 comes
  // with the join.
  EXPECT_TRUE(spc->isStarted() && spc->isModerator());
  EXPECT_EQ(spc->localMediaFlags(), 1u);
  EXPECT_EQ(spc->callId(), 11u);
  EXPECT_TRUE(loggedText("[meeting][phone] Start SPC meeting for call: 11 alive: :1"));
  EXPECT_EQ(session->count("startCall"), 1);
  EXPECT_EQ(session->parameters.wsURL, "wss://gateway.test/ws");
  // The number given in call(), 15550100, comes back between "900_" and "_host", so the two places
  // must be changed together.
  EXPECT_EQ(session->parameters.phoneNumber, "900_15550100_host");
  EXPECT_TRUE(session->parameters.isModerator);
  EXPECT_FALSE(session->parameters.enableWelcomePrompt || session->parameters.enableRingingTone ||
               session->parameters.enableBusyTone);
  EXPECT_EQ(session->parameters.initialMedia(), 1u);
  EXPECT_TRUE(session->parameters.callTypeFlag());

  joined();
  runFor(200);
  EXPECT_EQ(spc->state(), 2);
  EXPECT_EQ(meeting->softPhoneCall(), spc);
  EXPECT_EQ(phoneCall->events, Lines{"start result 1 (meeting started)"});
  EXPECT_TRUE(phoneCall->sessionStarted);
  EXPECT_EQ(spc->sessionId(), 42);
  // The three phone controllers must hold the same id as the joined session, 42.
  EXPECT_EQ(spc->muteController()->attendeeId, 42u);
  EXPECT_EQ(spc->holdController()->attendeeId, 42u);
  EXPECT_EQ(spc->recordingController()->attendeeId, 42u);
  for (const char* name : {"phone-mute-change", "phone-hold-change", "phone-recording-change"})
    EXPECT_NE(std::find(events.begin(), events.end(), name), events.end()) << name;

  // The stop closes the session whatever it asks; the end comes with the
  // session's report, once.
  spc->stop(Meeting::StopRequest{3, 0, "x"});
  EXPECT_TRUE(loggedText("[meeting][phone] Stop meeting"));
  EXPECT_EQ(session->count("close"), 1);
  // Closing does not end the meeting by itself: the state stays 2 until the session reports the
  // end.
  EXPECT_EQ(spc->state(), 2);
  hungUp();
  // A second report of the same end is logged with gotEndSession=1 and goes no further: the call
  // still gets one "complete" and the library one "drop".
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, "gone"); });
  EXPECT_TRUE(loggedText("[meeting][phone] Session ended. gotEndSession=0, state=2"));
  EXPECT_TRUE(loggedText("[meeting][phone] Session ended. gotEndSession=1, state=2"));
  EXPECT_EQ(phoneCall->events, (Lines{"start result 1 (meeting started)", "complete"}));
  EXPECT_EQ(meeting->currentMeeting(), nullptr);
  EXPECT_EQ(*calls.commands, Lines{"drop"});
  EXPECT_TRUE(phoneCall->completed);
}

TEST_F(SoftPhoneCallTest, ACallNoLongerAliveOrASessionEndedWhileStartingFailsTheStart) {
  auto dropped = call(21);
  // Marked as dropped before the start, the call fails it without a session. No time is run before
  // the checks, so the result must be reported and the current meeting cleared by the time
  // startSoftPhoneCall returns.
  dropped->dropped = true;
  meeting->startSoftPhoneCall(dropped);
  EXPECT_EQ(session->count("startCall"), 0);
  EXPECT_EQ(dropped->events, Lines{"start result 0"});
  EXPECT_EQ(meeting->currentMeeting(), nullptr);
  EXPECT_TRUE(loggedText("alive: :0"));

  auto phoneCall = call(22);
  meeting->startSoftPhoneCall(phoneCall);
  auto spc = running();
  ASSERT_NE(spc, nullptr);
  hungUp();  // before the session joined
  runFor(200);
  EXPECT_TRUE(loggedText("[meeting][phone] Session ended. gotEndSession=0, state=1"));
  EXPECT_EQ(spc->state(), 0);
  // The comparison is exact: a session that ended in state 1 gives the call a failed start and no
  // "complete".
  EXPECT_EQ(phoneCall->events, Lines{"start result 0"});
  EXPECT_EQ(meeting->currentMeeting(), nullptr);
  // Checked after both calls, so the one marked as dropped and the one hung up may cause a single
  // "drop" between them.
  EXPECT_EQ(*calls.commands, Lines{"drop"});
}

// A call placed just after another: the last session's call reports its
// end late, while this one starts and once it runs; neither ends this one.
TEST_F(SoftPhoneCallTest, TheLastCallsLateEndLeavesTheNextCallsSession) {
  auto phoneCall = call(31);
  meeting->startSoftPhoneCall(phoneCall);
  auto spc = running();
  ASSERT_NE(spc, nullptr);
  // The late end carries call id 0, while the first test ends its own session with id 1. It is
  // sent in state 1 here and again in state 2 below, and must be ignored in both.
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{0}, ""); });
  sessionSays([](auto* d) { d->onCallHungUp(tb::types::CallId{0}); });
  joined();
  runFor(200);
  EXPECT_EQ(spc->state(), 2);
  EXPECT_EQ(phoneCall->events, Lines{"start result 1 (meeting started)"});
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{0}, ""); });
  // This must stand before hungUp(), which makes the session's own end write the same text.
  EXPECT_FALSE(loggedText("[meeting][phone] Session ended."));
  EXPECT_EQ(meeting->currentMeeting(), spc);

  hungUp();
  EXPECT_TRUE(loggedText("[meeting][phone] Session ended. gotEndSession=0, state=2"));
  EXPECT_EQ(phoneCall->events, (Lines{"start result 1 (meeting started)", "complete"}));
}

TEST_F(SoftPhoneCallTest, ARunningMeetingIsStoppedFirstAndACallItKeepsOutIsDroppedOnce) {
  auto stuck = std::make_shared<StuckMeeting>();
  meeting->setCurrentMeeting(stuck);
  auto phoneCall = call(31);
  // True does not mean that a session runs: the other meeting has to go first, and here startCall
  // is never reached.
  EXPECT_TRUE(meeting->startSoftPhoneCall(phoneCall));
  EXPECT_EQ(stuck->stops, Lines{"8 17"});
  runFor(6000);
  EXPECT_TRUE(loggedText("[meeting] Failed to stop meeting. Drop SPC call."));
  EXPECT_EQ(*calls.commands, Lines{"drop"});
  EXPECT_TRUE(phoneCall->dropped);
  EXPECT_EQ(session->count("startCall"), 0);
  // The stuck meeting is still current, since its stop() only records, so the test takes it out by
  // hand.
  meeting->setCurrentMeeting(nullptr);
}

}  // namespace softphone_call_test
