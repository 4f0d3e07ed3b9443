// The softphone's calls carried by meeting sessions, and the hold, mute and
// recording of the running call, over fakes: a recording call host, library
// calls whose commands are kept instead of sent, the meeting controller's
// hooks and an active meeting session with attendees the test sets.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LibraryCalls.h"
#include "qrv_test/LogCapture.h"
#include "application/App.h"
#include "application/NotificationAdaptors.h"
#include "phone/Calls.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "phone/meeting/CallControllers.h"
#include "phone/meeting/CallSession.h"
#include "ui/UIEvents.h"
#include "webapi/webdata/Subscription.h"

// A name as a sentence of the program holds it: in an isolate of its own.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

namespace calls_test {

using Lines = std::vector<std::string>;

// What the calls tell their host.
class Host : public Phone::ICallHost {
 public:
  // The callbacks append texts in the order they arrive, so comparing the whole list also proves
  // that nothing else was reported in between.
  void onCallEnded(std::shared_ptr<Phone::Call>) override { events.push_back("ended"); }
  void onIncomingCallEstablished(std::shared_ptr<Phone::Call>) override { events.push_back("incoming established"); }
  void onOutgoingCallEstablished(std::shared_ptr<Phone::Call>) override { events.push_back("outgoing established"); }
  void notifyCallStart() override { events.push_back("call start"); }
  void notifyOutgoingCallError(const std::string& error) override { events.push_back("error " + error); }
  // The loop flag becomes part of the text: playSound(3, true) is kept as "sound 3 loop",
  // playSound(4, false) as "sound 4".
  void playSound(int id, bool loop) override { events.push_back("sound " + std::to_string(id) + (loop ? " loop" : "")); }
  void stopSound() override { events.push_back("stop sound"); }
  std::shared_ptr<Phone::Call> getCurrentCall() const override { return current; }
  bool acceptIncomingCalls() override { return accepting; }

  Lines events;
  std::shared_ptr<Phone::Call> current;
  bool accepting = true;
};

// The active meeting session: attendees by id, and what was asked of it.
class Session : public Phone::CallSession {
 public:
  // Answers a copy of the entry, or nothing for an unknown id. A test that edits the map changes
  // what the next lookup finds, not what an earlier caller already holds.
  std::optional<Phone::CallAttendee> attendee(uint32_t id) override {
    auto it = attendees.find(id);
    if (it == attendees.end()) return std::nullopt;
    return it->second;
  }
  // The request is only written down and the attendee stays as it was. A test that wants the
  // change confirmed must deliver the matching attendee event itself.
  void holdSelf(bool hold) override { asked.push_back(hold ? "hold" : "unhold"); }
  void setMuted(uint32_t id, bool mute) override { asked.push_back((mute ? "mute " : "unmute ") + std::to_string(id)); }
  std::optional<bool> isRecording() override { return recording; }
  // The three arguments are joined with bars, so a swapped or empty one shows in the comparison,
  // as in "start recording 901|15550100|Far 15550100".
  void startRecording(const std::string& a, const std::string& b, const std::string& c) override {
    asked.push_back("start recording " + a + "|" + b + "|" + c);
  }
  void stopRecording() override { asked.push_back("stop recording"); }
  void sendDTMF(const std::string& digits) override { asked.push_back("dtmf " + digits); }

  std::map<uint32_t, Phone::CallAttendee> attendees;
  std::optional<bool> recording;
  Lines asked;
};

// The time in microseconds that the calls' clock reads. It lives outside the fixture because the
// clock lambda captures nothing, and SetUp does not reset it, so a test that measures time sets
// its own start.
int64_t fakeNowUs = 0;

// Swaps the process-wide hooks (clock, session source, UI event sink, phone services) for lambdas
// that read or fill the fixture's fields. The fields are read when a hook is called, so a test
// steers the next step by assigning them in between, and reads the outcome from the lists with
// take().
class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Phone::Call::setClock([] { return fakeNowUs; });
    // Clearing sessionActive hides the session from the phone code, while the session object stays
    // alive and its asked list can still be read.
    Phone::setCallSessionSource([this]() -> std::shared_ptr<Phone::CallSession> { return sessionActive ? session : nullptr; });
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { uiEvents.push_back(name); });
    Phone::PhoneServices& s = Phone::PhoneServices::instance();
    // The copy must come before the blank value, because s refers to the shared instance itself.
    // The blank value then clears the hooks that this fixture does not set, so that none left from
    // elsewhere can answer.
    saved_ = s;
    s = Phone::PhoneServices{};
    s.meetingStateHook = [this] { return meetingState; };
    s.isInMeeting = [this] { return inMeeting; };
    s.hasTokens = [this] { return tokens; };
    s.subscription = [this] { return subscription; };
    // True only says that the start was taken on. How the session fared is told separately, by the
    // test calling onMeetingSessionStartResult.
    s.startSoftPhoneCall = [this](std::shared_ptr<Phone::Call>) {
      meeting.push_back("start");
      return true;
    };
    s.softPhoneCallId = [this] { return meetingCallId; };
    s.stopSoftPhoneCall = [this] { meeting.push_back("stop"); };
    s.hostOwnMeeting = [this](const std::shared_ptr<web::Subscription>&) {
      meeting.push_back("host own");
      return true;
    };
    s.joinPeerMeeting = [this](const std::string& phone, const std::string& code) {
      meeting.push_back("join peer " + phone + " " + code);
      return true;
    };
    s.showMainWindow = [this] { meeting.push_back("main window"); };
    s.showNotice = [this](const std::string& text) { notices.push_back(text); };
    s.showMessageBox = [this](const std::string& title, const std::string& text) { boxes.push_back(title + ": " + text); };
    // Three answers are possible: devices present, devices lacking, or an empty optional when
    // there is no devices controller to ask.
    s.audioDevicesPresent = [this]() -> std::optional<bool> { return devices; };
  }
  void TearDown() override {
    host.current.reset();  // its library call goes before the network client
    // The hooks set in SetUp capture this fixture, which is destroyed after the test, so none of
    // them may stay in the shared objects.
    Phone::PhoneServices::instance() = saved_;
    Controllers::setUIEventSink(nullptr);
    Phone::setCallSessionSource(nullptr);
    Phone::Call::setClock(nullptr);
  }

  // A library call as the phone service reports it.
  SPC::ACall* libraryCall(uint64_t id, int32_t direction, int32_t status, const std::string& remote,
                          const std::string& destination = "cconf:") {
    return calls_.make(id, direction, status, remote, destination);
  }
  // Changes the library call alone. The tests then call onSPC_CallChanged themselves, which lets
  // them set a status and choose when the phone call hears of it.
  static void setStatus(SPC::ACall* call, int32_t status) { phone_test::LibraryCalls::setStatus(call, status); }
  // Empties the list as it hands it over, so the next comparison covers only what happened since.
  // Called without using the result, it discards what the setup of a case produced, such as the
  // ringing sound of a new incoming call.
  Lines take(Lines& lines) {
    Lines out;
    out.swap(lines);
    return out;
  }
  // One list serves all library calls of a test, so it also shows the order of commands across two
  // calls, which the merge test relies on.
  Lines& commands() { return *calls_.commands; }
  // The number and the access code together form the destination the tests expect for this
  // meeting, "meeting:15550199_4321". The link is left for the test to set.
  std::shared_ptr<web::Subscription> ownMeeting() {
    auto s = std::make_shared<web::Subscription>();
    s->access_code = "4321";
    web::DialInNumber number;
    number.dial_in_number = "15550199";
    s->unidials.push_back(number);
    return s;
  }
  // Searches for a part of a message in everything captured so far and removes nothing. An earlier
  // line with the same text therefore still matches, and the place of a check within a test
  // matters.
  bool logged(const std::string& text) {
    for (const auto& m : log->messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

  // Declared before calls_ and so destroyed after it: a call still held in host.current would
  // outlive the library calls, which is why TearDown releases it first.
  Host host;
  std::shared_ptr<Session> session = std::make_shared<Session>();
  bool sessionActive = true;
  int meetingState = 0;
  bool inMeeting = false;
  bool tokens = true;
  std::optional<bool> devices = true;
  uint64_t meetingCallId = 0;
  std::shared_ptr<web::Subscription> subscription;
  Lines meeting, notices, boxes, uiEvents;
  qrv_test::ScopedCapture log;

 private:
  phone_test::LibraryCalls calls_;
  Phone::PhoneServices saved_;
};

// The fields are checked right after construction, so the state has to be set before the call is
// made. In a meeting (state 2) the expected accept type is 6 with tokens and 2 without. The rows
// with states 2 and 3 ring no sound although silent is false: silent marks the host's refusal and
// the blocked destination, not the mere lack of a ring.
TEST_F(CallsTest, IncomingCallsOfferTheAcceptModesOfTheMeetingState) {
  struct Case {
    int state;
    bool inMeeting, tokens, accepting;
    std::string destination;
    int context, acceptType;
    bool silent, blocked;
    Lines sounds;
  } cases[] = {
      {0, false, true, true, "cconf:", 2, 1, false, false, {"sound 1 loop"}},
      {1, false, true, true, "cconf:", 2, 1, false, false, {"sound 1 loop"}},
      {2, true, true, true, "cconf:", 1, 6, false, false, {}},
      {2, true, false, true, "cconf:", 1, 2, false, false, {}},
      {3, false, true, true, "cconf:", 2, 6, false, false, {}},  // another softphone call runs
      {0, false, true, false, "cconf:", 2, 1, true, false, {}},
      {0, false, true, true, "blocked:subscription-upgrade-required:na", 2, 1, true, true, {}},
  };
  uint64_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + c.destination);
    meetingState = c.state;
    inMeeting = c.inMeeting;
    tokens = c.tokens;
    host.accepting = c.accepting;
    auto call = std::make_shared<Phone::IncomingCall>(libraryCall(++id, 1, 1, "15550100", c.destination), &host);
    EXPECT_EQ(call->context, c.context);
    EXPECT_EQ(call->acceptType, c.acceptType);
    EXPECT_EQ(call->silent, c.silent);
    EXPECT_EQ(call->blocked, c.blocked);
    EXPECT_EQ(take(host.events), c.sounds);
  }
}

// Mode 1 is answered in state 0 only, mode 2 in states 0 and 2, mode 4 here in state 2, and mode 3
// not at all. The main window comes up first in each row, also when the answer is refused, and
// "start" follows only where the call is to be carried by a session on this device.
TEST_F(CallsTest, AcceptAnswersByModeAndMeetingState) {
  struct Case {
    int state;
    bool inMeeting;
    int mode;
    bool answer;
    Lines commands, meeting;
  } cases[] = {
      {0, false, 1, true, {"answer 0 "}, {"main window", "start"}},
      {0, false, 2, true, {"answer 0 "}, {"main window", "start"}},
      {0, false, 4, false, {}, {"main window"}},
      {2, true, 1, false, {}, {"main window"}},
      {2, true, 2, true, {"answer 0 "}, {"main window", "start"}},
      {1, false, 1, false, {}, {"main window"}},
      {1, false, 2, false, {}, {"main window"}},
      {2, true, 4, true, {"answer 0 meeting:15550199_4321"}, {"main window"}},
      {0, false, 3, false, {}, {"main window"}},
  };
  // Mode 4 needs a meeting to send the caller to; its number and code end up in the expected
  // answer command.
  subscription = ownMeeting();
  uint64_t id = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " mode " + std::to_string(c.mode));
    meetingState = c.state;
    inMeeting = c.inMeeting;
    auto call = std::make_shared<Phone::IncomingCall>(libraryCall(++id, 1, 1, "15550100"), &host);
    // Discards the ring that the constructor started in state 0, so that the checks below see only
    // what accept caused.
    take(host.events);
    EXPECT_EQ(call->accept(c.mode), c.answer);
    EXPECT_EQ(take(commands()), c.commands);
    EXPECT_EQ(take(meeting), c.meeting);
    // An answer into the own meeting finishes the call for this client at once, so the host hears
    // "ended". The other accepted modes leave the call running with a looped sound while its
    // session starts.
    if (c.mode == 4 && c.answer) {
      EXPECT_TRUE(call->movedToMyMeeting);
      EXPECT_TRUE(call->completed);
      EXPECT_EQ(take(host.events), (Lines{"stop sound", "ended"}));
    } else if (c.answer) {
      EXPECT_TRUE(call->started);
      EXPECT_EQ(take(host.events), Lines{"sound 3 loop"});
    }
  }
}

// Answered into the own meeting while a conference runs: in the own meeting
// the caller shows among its participants, and nothing more is said; in
// another's meeting a box says where the caller is waiting.
TEST_F(CallsTest, AnAnswerIntoTheOwnMeetingDuringAnotherMeetingSaysWhereTheCallerWent) {
  struct Case {
    const char* name;
    bool own;
    std::string meetingUrl;
    Lines boxes;
  } cases[] = {
      {"own meeting", true, "meet.test/me", {}},
      {"another's meeting", false, "meet.test/me",
       {"Call answered in your meeting: " NAMED("Far 15550100") " is waiting for you in your own meeting "
        "(meet.test/me). The meeting you are in now is not yours, so the caller is not in it."}},
      {"another's meeting, the own one without a link", false, "",
       {"Call answered in your meeting: " NAMED("Far 15550100") " is waiting for you in your own meeting "
        "(15550199). The meeting you are in now is not yours, so the caller is not in it."}},
  };
  // The hook holds a reference to this local, so assigning it in the loop is enough to change the
  // answer. TearDown puts the saved services back, and the hook goes with them.
  bool own = false;
  Phone::PhoneServices::instance().inOwnMeeting = [&own] { return own; };
  meetingState = 2;
  inMeeting = true;
  uint64_t id = 250;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new subscription for each case keeps the link of one row out of the next. With an empty
    // link the box names the dial-in number instead, here 15550199.
    subscription = ownMeeting();
    subscription->meeting_url = c.meetingUrl;
    own = c.own;
    auto call = std::make_shared<Phone::IncomingCall>(libraryCall(++id, 1, 1, "15550100"), &host);
    EXPECT_TRUE(call->accept(4));
    EXPECT_EQ(take(commands()), Lines{"answer 0 meeting:15550199_4321"});
    EXPECT_EQ(take(boxes), c.boxes);
    EXPECT_TRUE(call->completed);
  }
}

// Accepting with mode 4 while a call runs takes both calls into the own meeting, so that the two
// callers meet there. The test also covers the refusals when there is no meeting to go to.
TEST_F(CallsTest, AnAnswerIntoTheOwnMeetingDuringACallMergesBoth) {
  subscription = ownMeeting();
  meetingState = 3;  // a softphone call runs: not a conference
  auto current = std::make_shared<Phone::OutgoingCall>(libraryCall(301, 2, 4, "15550111"), &host);
  // accept finds the running call by asking the host for its current call, so this assignment is
  // what turns the answer into a merge.
  host.current = current;
  auto ringing = std::make_shared<Phone::IncomingCall>(libraryCall(302, 1, 1, "15550100"), &host);
  take(host.events);
  EXPECT_TRUE(ringing->accept(4));
  // The current call goes into the own meeting and lets this device go; the
  // ringing one is answered into it too; then the own meeting is hosted.
  EXPECT_EQ(take(commands()),
            (Lines{"answer 0 meeting:15550199_4321", "detach 0", "answer 0 meeting:15550199_4321"}));
  // No "start" appears: neither call is carried by a softphone session any more, and this client
  // hosts the meeting instead.
  EXPECT_EQ(take(meeting), (Lines{"main window", "host own"}));
  EXPECT_TRUE(current->completed && ringing->completed);
  EXPECT_TRUE(current->movedToMyMeeting && ringing->movedToMyMeeting);

  // Without a subscription a merge is refused, and a move drops the call as
  // does one whose subscription has no meeting number.
  subscription.reset();
  auto lone = std::make_shared<Phone::OutgoingCall>(libraryCall(303, 2, 4, "15550112"), &host);
  EXPECT_FALSE(lone->mergeCallIntoMyMeeting(nullptr));
  // Checked before the move below, whose longer log line contains this text too and would satisfy
  // the check by itself.
  EXPECT_TRUE(logged("[phone] Missing subscription"));
  lone->moveToMyMeeting(false);
  EXPECT_TRUE(logged("[phone] Missing subscription. Decline."));
  subscription = std::make_shared<web::Subscription>();
  auto numberless = std::make_shared<Phone::IncomingCall>(libraryCall(304, 1, 1, "15550113"), &host);
  numberless->moveToMyMeeting(false);
  // The first drop belongs to lone and the second to numberless; the refused merge sent no
  // command.
  EXPECT_EQ(take(commands()), (Lines{"drop", "drop"}));
  EXPECT_FALSE(numberless->movedToMyMeeting);
  EXPECT_TRUE(numberless->dropped);
}

// A call this client did not answer gives false for status 3 and is left alone. At status 4
// another device has it, so the host is told to let it go.
TEST_F(CallsTest, ACallAnsweredElsewhereIsHandedBackWithoutASound) {
  SPC::ACall* library = libraryCall(401, 1, 1, "15550100");
  auto call = std::make_shared<Phone::IncomingCall>(library, &host);
  take(host.events);
  setStatus(library, 3);
  EXPECT_FALSE(call->onSPC_CallChanged());
  setStatus(library, 4);
  EXPECT_TRUE(call->onSPC_CallChanged());
  EXPECT_EQ(take(host.events), (Lines{"stop sound", "ended"}));
  // The host hears "ended" although completed stays false, unlike after an answer into the own
  // meeting, so the two must not be taken for the same thing.
  EXPECT_FALSE(call->completed);

  // The same status after this client's answer establishes the call.
  SPC::ACall* mine = libraryCall(402, 1, 1, "15550100");
  auto answered = std::make_shared<Phone::IncomingCall>(mine, &host);
  // This answer is the only difference from the first half: status 4 now reports an established
  // call rather than an ended one.
  answered->accept(1);
  take(host.events);
  setStatus(mine, 4);
  EXPECT_TRUE(answered->onSPC_CallChanged());
  EXPECT_EQ(take(host.events), Lines{"incoming established"});
}

TEST_F(CallsTest, OutgoingCallsJoinTheirMeetingAndReportFailuresOnce) {
  SPC::ACall* library = libraryCall(501, 2, 1, "15550100");
  auto call = std::make_shared<Phone::OutgoingCall>(library, &host);
  EXPECT_EQ(take(host.events), Lines{"sound 3 loop"});
  // The first change at status 1 starts the meeting session, before the other side has answered.
  EXPECT_TRUE(call->onSPC_CallChanged());
  EXPECT_EQ(take(meeting), Lines{"start"});
  EXPECT_EQ(call->meetingSessionTexts(), (std::pair<std::string, std::string>{"wss://gateway.test/ws",
                                                                              "900_15550100_host"}));
  setStatus(library, 2);
  call->onSPC_CallChanged();
  setStatus(library, 3);
  call->onSPC_CallChanged();
  // Taken once after both changes, so it fixes their order too: establishment is reported for each
  // of them, and the looped sound 2 comes last.
  EXPECT_EQ(take(host.events), (Lines{"outgoing established", "outgoing established", "sound 2 loop"}));

  // The status is the one the call had when it finished, and it decides the sounds together with
  // the reason. A plain hangup at status 3 gives sound 5 and then "ended"; at status 4 the two
  // come in the other order. Reasons that count as errors add sound 6 and the error text, and a
  // call the user dropped ends with neither.
  struct Case {
    int32_t status;
    std::string reason;
    bool byUser;
    Lines events;
  } cases[] = {
      {2, "busy", false, {"stop sound", "sound 6", "error busy", "ended"}},
      {1, "no-answer", false, {"stop sound", "sound 6", "error no-answer", "ended"}},
      {3, "hangup", false, {"stop sound", "sound 5", "ended"}},
      {3, "pstn-forbiden", false, {"stop sound", "sound 6", "error pstn-forbiden", "sound 5", "ended"}},
      {3, "subscription-upgrade-required", false,
       {"stop sound", "sound 6", "error subscription-upgrade-required", "sound 5", "ended"}},
      {4, "fraud-detected", false, {"stop sound", "sound 6", "error fraud-detected", "ended"}},
      {4, "hangup", false, {"stop sound", "ended", "sound 5"}},
      {2, "canceled", true, {"stop sound", "ended"}},
  };
  uint64_t id = 510;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.reason);
    SPC::ACall* lib = libraryCall(++id, 2, c.status, "15550100");
    auto failing = std::make_shared<Phone::OutgoingCall>(lib, &host);
    failing->droppedByUser = c.byUser;
    take(host.events);
    setStatus(lib, 6);
    lib->impl()->status = c.status;  // the status the call had when it ended
    failing->onSPC_CallFinished(c.reason);
    failing->onSPC_CallFinished(c.reason);  // completes once
    // Read only after both finish calls, so anything the second one reported would show up as
    // extra events.
    EXPECT_EQ(take(host.events), c.events);
    EXPECT_TRUE(failing->dropped);
    EXPECT_EQ(failing->finishReason, c.reason);
  }
}

// The session is stopped only when it belongs to the finished call. Call 601 against a running 999
// stops nothing, while 602 against 602 stops it.
TEST_F(CallsTest, AFinishedCallStopsItsMeetingAndAFailedSessionDropsTheCall) {
  SPC::ACall* library = libraryCall(601, 2, 4, "15550100");
  auto call = std::make_shared<Phone::OutgoingCall>(library, &host);
  meetingCallId = 999;  // another call's meeting runs
  call->onSPC_CallFinished("hangup");
  EXPECT_TRUE(meeting.empty());
  auto second = std::make_shared<Phone::OutgoingCall>(libraryCall(602, 2, 4, "15550100"), &host);
  meetingCallId = 602;
  second->onSPC_CallFinished("hangup");
  EXPECT_EQ(take(meeting), Lines{"stop"});
  EXPECT_TRUE(logged("[phone] Stop meeting session for call: 602"));
  EXPECT_TRUE(take(commands()).empty()) << "a call the library finished is not dropped again";

  // The session's failure or end drops the library call once and ends the call.
  auto failed = std::make_shared<Phone::OutgoingCall>(libraryCall(603, 2, 1, "15550100"), &host);
  failed->onMeetingSessionStartResult(false);
  failed->onMeetingSessionComplete();
  EXPECT_EQ(take(commands()), Lines{"drop"});
  EXPECT_TRUE(failed->completed);
  auto ended = std::make_shared<Phone::OutgoingCall>(libraryCall(604, 2, 4, "15550100"), &host);
  // A successful start leaves the call running; it is the session's later end that drops the
  // library call and completes this one.
  ended->onMeetingSessionStartResult(true);
  EXPECT_TRUE(ended->sessionStarted);
  EXPECT_FALSE(ended->completed);
  ended->onMeetingSessionComplete();
  EXPECT_EQ(take(commands()), Lines{"drop"});
  EXPECT_TRUE(ended->completed);

  // A completion without a drop says so.
  auto undropped = std::make_shared<Phone::IncomingCall>(libraryCall(605, 1, 1, "15550100"), &host);
  undropped->processComplete();
  EXPECT_TRUE(logged("[phone] processComplete - call is not dropped "));
}

TEST_F(CallsTest, TwoAttendeesWithAudioConnectTheCall) {
  // The first value of each attendee is its audio: 7 and 9 have it, 8 does not.
  session->attendees[7] = {true, false, false};
  session->attendees[8] = {false, false, false};
  session->attendees[9] = {true, false, false};
  auto call = std::make_shared<Phone::OutgoingCall>(libraryCall(701, 2, 1, "15550100"), &host);
  call->onSPC_CallChanged();  // joins: the call listens to the attendees
  take(host.events);
  auto& adaptor = Application::App::instance().adaptors.bundledAttendee;
  EXPECT_TRUE(adaptor.isSubscribed(call.get()));
  fakeNowUs = 5'000'000;
  // The count goes 0 for attendee 8, 0 for the unknown 42, 1 for the first join of 7 and 2 for its
  // second, which connects the call.
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{8}); });   // without audio
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{42}); });  // unknown
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{7}); });
  EXPECT_FALSE(call->connected);
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{7}); });  // the same one counts again
  EXPECT_TRUE(call->connected);
  EXPECT_EQ(call->audioAttendees, 2);
  // A connected call has no more use for joins and gives up its subscription.
  EXPECT_FALSE(adaptor.isSubscribed(call.get()));
  EXPECT_EQ(take(host.events), (Lines{"sound 4", "call start"}));
  // Called directly because the adaptor no longer reaches this call. Attendee 9 has audio, yet the
  // count stays at 2 once the call is connected.
  call->onAttendeeJoined(tb::types::SessionId{9});
  EXPECT_EQ(call->audioAttendees, 2);

  // The duration counts from the connection.
  EXPECT_EQ(call->duration(), 0);
  // 3,725,000,000 microseconds are 3725 seconds. The connection was made at 5,000,000, so a
  // duration taken from the clock's zero would give 3730.
  fakeNowUs += 3725'000'000LL;
  EXPECT_EQ(call->duration(), 3725);
  auto ringing = std::make_shared<Phone::IncomingCall>(libraryCall(702, 1, 1, "15550100"), &host);
  // A call that never connected lasts 0 seconds, whatever the clock says.
  EXPECT_EQ(ringing->duration(), 0);

  // A call already established does not join again.
  auto established = std::make_shared<Phone::IncomingCall>(libraryCall(703, 1, 4, "15550100"), &host);
  // Removes the "start" of call 701, so that the check below speaks of call 703 alone.
  take(meeting);
  established->joinMeeting();
  EXPECT_TRUE(meeting.empty());
  EXPECT_TRUE(logged("[phone] Call ID 703 already joined"));
}

// The own attendee joins before its audio is set up (the session's first
// offer carries none): its audio, when it comes, counts once.
TEST_F(CallsTest, AnAttendeeWhoseAudioComesAfterItsJoinCountsOnce) {
  session->attendees[1] = {false, false, false};
  session->attendees[1001] = {true, false, false};
  auto call = std::make_shared<Phone::OutgoingCall>(libraryCall(704, 2, 1, "15550100"), &host);
  call->onSPC_CallChanged();
  take(host.events);
  auto& adaptor = Application::App::instance().adaptors.bundledAttendee;
  // The count stays at 0 through the join of 1 and its first media change, and becomes 1 with the
  // join of 1001. It reaches 2 only when the audio of 1 arrives.
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{1}); });
  adaptor.deliver([](auto* d) { d->onAttendeeMediaChanged(tb::types::SessionId{1}, 0); });  // still none
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{1001}); });
  EXPECT_FALSE(call->connected);
  session->attendees[1].hasAudio = true;
  // A media change of an attendee already counted adds nothing, whereas a repeated join does in
  // the test above. Counting it here would connect the call with one party still without audio.
  adaptor.deliver([](auto* d) { d->onAttendeeMediaChanged(tb::types::SessionId{1001}, 1); });  // counted already
  EXPECT_FALSE(call->connected);
  adaptor.deliver([](auto* d) { d->onAttendeeMediaChanged(tb::types::SessionId{1}, 1); });
  EXPECT_TRUE(call->connected);
  EXPECT_EQ(call->audioAttendees, 2);
  EXPECT_EQ(take(host.events), (Lines{"sound 4", "call start"}));
}

// Joins that come before the session lists their attendees (the session has
// not started yet) count once the session has started, or on the
// attendee's media change.
TEST_F(CallsTest, AttendeesTheSessionDidNotListAtTheirJoinCountOnceItHasStarted) {
  auto call = std::make_shared<Phone::OutgoingCall>(libraryCall(705, 2, 1, "15550100"), &host);
  call->onSPC_CallChanged();
  take(host.events);
  auto& adaptor = Application::App::instance().adaptors.bundledAttendee;
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{1001}); });
  adaptor.deliver([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{1}); });
  EXPECT_FALSE(call->connected);
  // Both attendees are listed before the start result comes. That result makes the call look again
  // at the joins it could not count: 1001 has audio and brings the count to 1, while 1 has to wait
  // for its media change.
  session->attendees[1001] = {true, false, false};
  session->attendees[1] = {false, false, false};
  call->onMeetingSessionStartResult(true);
  EXPECT_FALSE(call->connected);
  EXPECT_EQ(call->audioAttendees, 1);
  session->attendees[1].hasAudio = true;
  adaptor.deliver([](auto* d) { d->onAttendeeMediaChanged(tb::types::SessionId{1}, 1); });
  EXPECT_TRUE(call->connected);
  EXPECT_EQ(call->audioAttendees, 2);
  EXPECT_EQ(take(host.events), (Lines{"sound 4", "call start"}));
}

// The destination is split after "meeting:" into phone and access code, and a further part such as
// "_host" is left out. Without an underscore there is no code, so no meeting is joined.
TEST_F(CallsTest, AnEstablishedCallToAMeetingJoinsThePeerMeeting) {
  struct Case {
    std::string destination;
    bool handled;
    std::string joined;
  } cases[] = {
      {"meeting:15550100_1234", true, "join peer 15550100 1234"},
      {"meeting:15550100_1234_host", true, "join peer 15550100 1234"},
      {"meeting:15550100", false, ""},
  };
  uint64_t id = 800;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    SPC::ACall* lib = libraryCall(++id, 2, 1, "15550100", c.destination);
    auto call = std::make_shared<Phone::OutgoingCall>(lib, &host);
    take(meeting);
    setStatus(lib, 4);
    EXPECT_TRUE(call->onSPC_CallChanged());  // the outgoing call always handles it
    EXPECT_EQ(take(meeting), c.joined.empty() ? Lines{} : Lines{c.joined});
    // Joining the peer's meeting completes the phone call, as the conversation goes on there. A
    // destination that cannot be split leaves the call running.
    EXPECT_EQ(call->completed, c.handled);
  }
  EXPECT_TRUE(logged("[phone] Wrong destination value: 15550100"));
  EXPECT_TRUE(logged("[phone] joinToPeerMeeting phone: 15550100 access code: ***"));
  EXPECT_FALSE(logged("1234 "));
}

// Hold, mute and recording -----------------------------------------------------

TEST_F(CallsTest, HoldFollowsTheOwnAttendeeAndAToggleWaitsForItsConfirmation) {
  // The third value is the hold state that attach reads, so the controller begins on hold without
  // any event.
  session->attendees[5] = {true, false, true};
  auto hold = std::make_shared<Phone::HoldController>("phone-hold-change");
  hold->attach(5);
  EXPECT_TRUE(hold->hold);
  EXPECT_EQ(take(uiEvents), Lines{"phone-hold-change"});
  hold->onAttendeeHoldChanged(tb::types::SessionId{6}, false, false, false);  // another attendee
  hold->onAttendeeHoldChanged(tb::types::SessionId{5}, true, false, false);   // the value it has
  EXPECT_TRUE(uiEvents.empty());

  // A toggle asks for the opposite of the present state, here "unhold", and sets progress. The
  // hold value itself moves only when the attendee's event confirms it, so the display does not
  // run ahead of the session.
  hold->toggleHold();
  hold->toggleHold();  // still waiting: only logged
  EXPECT_EQ(session->asked, Lines{"unhold"});
  EXPECT_TRUE(hold->progress && hold->hold);
  EXPECT_EQ(take(uiEvents), Lines{"phone-hold-change"});
  hold->onAttendeeHoldChanged(tb::types::SessionId{5}, false, false, false);
  EXPECT_FALSE(hold->progress || hold->hold);
  EXPECT_EQ(take(uiEvents), Lines{"phone-hold-change"});

  // Without a session a toggle only sets its progress; attach clears it.
  sessionActive = false;
  hold->toggleHold();
  EXPECT_TRUE(hold->progress);
  hold->attach(5);
  EXPECT_FALSE(hold->progress);
  // With the session gone, attach has no attendee 5 to read from and logs that.
  EXPECT_TRUE(logged("[phone][hold] Missing SELF"));
  hold->detach();
  EXPECT_FALSE(Application::App::instance().adaptors.bundledAttendee.isSubscribed(hold.get()));
}

TEST_F(CallsTest, MuteNeedsDevicesAndAudio) {
  session->attendees[5] = {true, false, false};
  auto mute = std::make_shared<Phone::MuteController>("phone-mute-change");
  // Set before attach, which takes no id here, unlike that of the hold controller.
  mute->attendeeId = 5;
  // Having audio and being enabled are separate: the attendee has audio, but without devices the
  // control stays disabled.
  devices = false;  // no playout or no recording device
  mute->attach();
  EXPECT_TRUE(mute->hasAudio);
  EXPECT_FALSE(mute->enabled);
  devices = true;
  mute->attach();
  EXPECT_TRUE(mute->enabled);
  devices.reset();  // no devices controller: the last answer stays
  mute->attach();
  EXPECT_TRUE(mute->audioEnabled);

  mute->toggleMute();
  mute->toggleMute();
  // Two toggles give one request, because the second finds the first still waiting for its
  // confirmation.
  EXPECT_EQ(session->asked, Lines{"mute 5"});
  mute->onAttendeeMuteChanged(tb::types::SessionId{5}, {}, {}, {}, true);
  EXPECT_TRUE(mute->muted);
  EXPECT_FALSE(mute->progress);
  take(uiEvents);
  // The session still lists attendee 5 with audio, so the expected loss can only come from the
  // value in the event.
  mute->onAttendeeMediaChanged(tb::types::SessionId{5}, 4);  // video only: the audio went
  EXPECT_FALSE(mute->hasAudio || mute->enabled);
  EXPECT_EQ(take(uiEvents), Lines{"phone-mute-change"});
  mute->onAttendeeMediaChanged(tb::types::SessionId{6}, 1);
  EXPECT_TRUE(uiEvents.empty());
}

// Runs with the application's real phone controller, since the recording controller looks for the
// current call there and not in the fake host. The events come through the session adaptor, where
// attendee 5 is this client and another id is the remote party.
TEST_F(CallsTest, RecordingNoticesBoxesAndTheToggle) {
  Application::App& app = Application::App::instance();
  // The application fills the phone's hooks with its controllers: the
  // test's own go back in place.
  const Phone::PhoneServices hooks = Phone::PhoneServices::instance();
  Application::App::createControllers(app);
  Phone::PhoneServices::instance() = hooks;
  auto phone = app.controllers.phone;
  auto recording = std::make_shared<Phone::RecordingController>("phone-recording-change");

  // Not allowed, or no current call: nothing, not even a log line.
  tokens = false;
  recording->attach(5);
  EXPECT_FALSE(recording->enabled);
  tokens = true;
  recording->attach(5);
  recording->toggleRecording();
  EXPECT_FALSE(logged("toggleRecording"));
  auto call = std::make_shared<Phone::OutgoingCall>(libraryCall(901, 2, 4, "15550100"), &host);
  phone->setCurrentCall(call);
  recording->toggleRecording();
  recording->toggleRecording();  // in progress: nothing more
  // Call id, remote number and remote name, in this order.
  EXPECT_EQ(session->asked, Lines{"start recording 901|15550100|Far 15550100"});

  auto& adaptor = app.adaptors.session;
  EXPECT_TRUE(adaptor.isSubscribed(recording.get()));
  // The remote party's recording gives a notice but leaves the own state off; only attendee 5
  // turns it on and ends the progress.
  adaptor.deliver([](auto* d) { d->onSpcRecordingStarted(tb::types::SessionId{6}); });
  EXPECT_FALSE(recording->on);
  adaptor.deliver([](auto* d) { d->onSpcRecordingStarted(tb::types::SessionId{5}); });
  EXPECT_TRUE(recording->on);
  EXPECT_FALSE(recording->progress);
  // A failed stop leaves the recording on. Its text is shown as a notice, and an empty text shows
  // none, so the seven events up to the own stop give six notices.
  adaptor.deliver([](auto* d) { d->onSpcRecordingStopFailed(3, "The recording goes on"); });
  adaptor.deliver([](auto* d) { d->onSpcRecordingStopFailed(3, ""); });
  EXPECT_TRUE(recording->on);
  // An empty warning text is replaced by the phone's own sentence about the storage.
  adaptor.deliver([](auto* d) { d->onSpcRecordingQuotaWarning(""); });
  adaptor.deliver([](auto* d) { d->onSpcRecordingStopped(tb::types::SessionId{6}); });
  adaptor.deliver([](auto* d) { d->onSpcRecordingStopped(tb::types::SessionId{5}); });
  EXPECT_FALSE(recording->on);
  EXPECT_EQ(take(notices),
            (Lines{"Remote party started call recording", "You started call recording", "The recording goes on",
                   "Your recording storage is almost full. Please consider upgrading and/or deleting old recordings",
                   "Remote party stopped call recording", "You stopped call recording"}));

  // Only the quota rejection means a full storage.
  recording->toggleRecording();
  // Code 17 swaps the given text for the advice about a full storage, while code 3 below shows its
  // text as it came. Both failures clear the progress, without which the next toggle would be
  // ignored.
  adaptor.deliver([](auto* d) { d->onSpcRecordingStartFailed(17, "Recording rejected"); });
  EXPECT_FALSE(recording->on || recording->progress);
  recording->toggleRecording();
  adaptor.deliver([](auto* d) { d->onSpcRecordingStartFailed(3, "The bridge is busy"); });
  EXPECT_EQ(take(boxes),
            (Lines{"Recording was not started: Recording could not be started because your recording storage is full. "
                   "Please upgrade your storage and/or delete old recordings",
                   "Recording was not started: The bridge is busy"}));
  recording->detach();
  EXPECT_FALSE(adaptor.isSubscribed(recording.get()));

  // The application object is shared by the whole process, so the call and the controllers are
  // taken out again before the next test uses it.
  phone->setCurrentCall(nullptr);
  app.destroyControllers();
  app.controllers.phone.reset();
}

}  // namespace calls_test
