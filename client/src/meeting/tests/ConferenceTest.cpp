// The conference, its notifications and its session tasks on a fake SDK
// session, reporting to a recording owner.
#include <gtest/gtest.h>

#include <set>

#include "MeetingFixture.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "meeting/Conference.h"
#include "meeting/IMeetingControl.h"
#include "meeting/SessionTasks.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/WaitingList.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "meeting/recording/RecordingController.h"
#include "video/VideoController.h"
#include "webapi/webdata/Subscription.h"

namespace qrv_test {
namespace {

// Each callback is written down as one short line, so a test compares the whole list and thereby
// checks order, number and absence of calls at once. The meeting passed in is not recorded, so a
// test with two conferences on this owner cannot tell from the list which one spoke.
class RecordingOwner : public Meeting::IMeetingControl {
 public:
  void onMeetingStarted(const std::shared_ptr<Meeting::IMeeting>&) override { calls.push_back("started"); }
  void onMeetingStartFailed(const std::shared_ptr<Meeting::IMeeting>&, int32_t code) override {
    calls.push_back("startFailed " + std::to_string(code));
  }
  void onMeetingJoined(const std::shared_ptr<Meeting::IMeeting>&) override { calls.push_back("joined"); }
  void onMeetingEnded(const std::shared_ptr<Meeting::IMeeting>&) override { calls.push_back("ended"); }
  void onModeratorChanged(const std::shared_ptr<Meeting::IMeeting>&) override { calls.push_back("moderator"); }
  void onConferenceAttributeChanged(const std::shared_ptr<Meeting::IMeeting>&,
                                    const tb::meeting::Attribute& a) override {
    calls.push_back("attribute " + std::to_string(a.getId()));
  }
  void onLeaveCancelled(const std::shared_ptr<Meeting::IMeeting>&) override { calls.push_back("leaveCancelled"); }
  // Answers no and leaves no line in the list, so that being asked does not disturb the lists the
  // tests compare in full.
  bool isBeingReplaced(const std::shared_ptr<Meeting::IMeeting>&) override { return false; }
  // Only the time left is kept; the limit itself is dropped, so a notice of (3600, 60) reads
  // "timeLimit 60".
  void onTimeLimit(const std::shared_ptr<Meeting::IMeeting>&, int32_t, int32_t left) override {
    calls.push_back("timeLimit " + std::to_string(left));
  }
  void onTimeLimitReached() override { calls.push_back("timeLimitReached"); }
  void onConnectionChanged(const std::shared_ptr<Meeting::IMeeting>&, bool lost) override {
    calls.push_back(lost ? "lost" : "restored");
  }

  std::vector<std::string> calls;
};

class ConferenceTest : public MeetingFixture {
 protected:
  // The popup hook is reached through a function and not held by the fixture, so it outlives a
  // single test. It is set after the base set-up and copies each end's info, because the tests
  // look at it after the conference has finished with it.
  void SetUp() override {
    MeetingFixture::SetUp();
    Meeting::postMeetingPopupActions().started = [this](const Meeting::MeetingEndInfo& info) {
      popupStarts.push_back(info);
    };
  }
  // The hook captures this fixture. It is emptied before the base tear-down, so that an end
  // reported during that tear-down does not write into a list that is about to go.
  void TearDown() override {
    Meeting::postMeetingPopupActions().started = nullptr;
    MeetingFixture::TearDown();
  }
  // Every popup session the conferences' ends started.
  std::vector<Meeting::MeetingEndInfo> popupStarts;

  // Builds a conference that is not started yet. The owner goes in as a plain pointer to a member
  // of the fixture, so a conference must not outlive the test that made it. The lobby setting
  // stays empty unless a test is about lobbies.
  std::shared_ptr<Meeting::Conference> make(bool moderator, const std::string& lobby = "") {
    auto s = std::make_shared<web::Subscription>();
    s->meeting_url = "room-9";
    s->audio_attrs.conference_lobby = lobby;
    // The request is built in place as its first alternative, the one that holds a subscription,
    // so the start needs no look-up of a meeting code in these tests.
    return std::make_shared<Meeting::Conference>(&owner, moderator, Meeting::SessionRequest(std::in_place_index<0>, s));
  }
  // A conference that has entered.
  std::shared_ptr<Meeting::Conference> entered(bool moderator) {
    auto c = make(moderator);
    // The order matters: start, time for the start to reach the session, the join report, then
    // time for the entry to be worked off. A join reported before the start had got that far would
    // have nobody waiting for it.
    c->start(std::nullopt);
    runFor(130);
    joined();
    runFor(400);
    EXPECT_EQ(c->state(), 2);
    // Drops "started" and "joined", so that tests using this helper list only what happens after
    // the entry.
    owner.calls.clear();
    return c;
  }

  // An attendee manager for the local attendee 42 (with these media flags,
  // screen-sharing presenter when presenting) among count attendees.
  std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees(int32_t count, uint32_t media, bool presenting) {
    // The fake's list is shared by all rows of a table, so it is emptied first. With count 3 the
    // ids are 42, 43 and 44; with count 1 only the local attendee 42 is left. Presenting adds bit
    // 8 to the media flags, so media 1 becomes 9.
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42, media | (presenting ? 8u : 0u));
    for (int32_t i = 1; i < count; ++i) attendeeSdk->add(42 + i);
    return std::make_shared<Meeting::Attendee::AttendeeManager>(tb::types::SessionId{42},
                                                                std::vector<tb::types::SessionId>{});
  }

  RecordingOwner owner;
};

TEST_F(ConferenceTest, EntryKeepsTheFactsReportedBeforeIt) {
  auto c = make(false);
  Meeting::JoinOptions options;
  options.startWithVideo = true;
  c->start(options);
  EXPECT_EQ(c->state(), 1);
  EXPECT_EQ(c->duration(), 0);
  runFor(130);
  // These five reports come between the start and the join, when the controllers checked below may
  // not exist yet. The conference has to hold on to each fact and hand it over at entry, since the
  // session does not repeat them here.
  sharingSays([](auto* d) { d->onSharingModeChanged(3); });
  videoSays([](auto* d) { d->onViewLayoutSlotsChanged(gn::ViE::ViewLayout{}, {}, 0); });
  sessionSays([](auto* d) { d->onRecordingStarted(31); });
  sessionSays([](auto* d) { d->onLobbyModeChanged(tb::types::LobbyMode::wait); });
  sessionSays([](auto* d) { d->onConferencePinChanged("9911"); });
  joined();
  runFor(400);
  ASSERT_EQ(c->state(), 2);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"started", "joined"}));
  EXPECT_EQ(c->screenSharingController()->whiteboardController()->streamProperty, 3);
  EXPECT_TRUE(c->videoController()->state().layoutReceived);
  EXPECT_EQ(c->recordingState(), 31);
  EXPECT_EQ(c->conferenceLobbyController()->lobbyMode(), tb::types::LobbyMode::wait);
  EXPECT_EQ(c->pin(), "9911");
  EXPECT_EQ(c->meetingUrl(), "room-9");
  EXPECT_EQ(c->meetingURL(), "room-9");
  // Entered, the conference follows no more screen sharing and no second layout.
  sharingSays([](auto* d) { d->onSharingModeChanged(1); });
  EXPECT_EQ(c->sharingMode(), 3);
  // The duration counts whole seconds and stays 0 until the entry. At most 3.4 s have passed since
  // the join (400 ms and 3000 ms), which is cut down to 3.
  runFor(3000);
  EXPECT_EQ(c->duration(), 3);
}

// The attendee model is made at entry from the attendees reported before
// it, fills its waiting list only when the meeting has a lobby, and is
// stopped but still held once the session ended.
TEST_F(ConferenceTest, EntryMakesTheAttendeeModelFromTheAttendeesReportedBeforeIt) {
  // A lobby setting counts as a lobby for "wait" and "team"; an empty setting and "off" both mean
  // none. Only the waiting list depends on it, so the other expectations are the same in all four
  // rows.
  const struct {
    const char* lobby;
    bool waiting;
  } rows[] = {{"wait", true}, {"team", true}, {"", false}, {"off", false}};
  auto attendeeSays = [](auto call) { Application::App::instance().adaptors.bundledAttendee.deliver(call); };
  for (const auto& r : rows) {
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42, 1);                     // the local attendee, computer audio
    attendeeSdk->add(43)->setConnectionKind(1);  // hidden kind, reported before entry
    attendeeSdk->add(44)->setConnectionKind(1);  // hidden kind, gone again before entry
    attendeeSdk->add(45)->setInLobby(true);
    auto c = make(false, r.lobby);
    c->start(std::nullopt);
    runFor(130);
    // 43 joins and stays, 44 joins and leaves again, all before the attendee manager exists. The
    // hidden set must therefore come out as 43 alone: a leave before entry has to take back the
    // join noted earlier. No join is reported here for 45, which still has to be in the waiting
    // list when there is a lobby.
    attendeeSays([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{43}); });
    attendeeSays([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{44}); });
    attendeeSays([](auto* d) { d->onAttendeeLeft(tb::types::SessionId{44}); });
    EXPECT_FALSE(c->attendeeManager()) << r.lobby;
    joined();
    runFor(400);
    auto manager = c->attendeeManager();
    ASSERT_TRUE(manager) << r.lobby;
    EXPECT_EQ(manager->hidden(), (std::set<tb::types::SessionId>{{43}})) << r.lobby;
    ASSERT_TRUE(manager->selfAttendee) << r.lobby;
    EXPECT_EQ(c->localMediaFlags(), 1u) << r.lobby;
    EXPECT_TRUE(c->audioController()->state().audioCallStarted) << r.lobby;
    ASSERT_TRUE(manager->waitingListPtr()) << r.lobby;
    EXPECT_EQ(manager->waitingListPtr()->waiting.count(tb::types::SessionId{45}), r.waiting ? 1u : 0u) << r.lobby;
    hungUp();
    EXPECT_EQ(c->attendeeManager(), manager) << r.lobby;
    EXPECT_FALSE(manager->waitingListPtr()) << r.lobby;  // stopped
  }
}

TEST_F(ConferenceTest, NotificationsWhileEntered) {
  auto c = entered(false);
  // Being in no room is -1, which leaves 0 free as a room id.
  sessionSays([](auto* d) { d->onSubconferenceEntered(3); });
  EXPECT_EQ(c->roomId(), 3);
  sessionSays([](auto* d) { d->onSubconferenceLeft(); });
  EXPECT_EQ(c->roomId(), -1);
  // The first list creates the rooms controller. The list sent after it replaces the earlier one
  // and is not merged: after {1, 2} and then {5} only room 5 is open.
  sessionSays([](auto* d) { d->onSubconferenceRoomsChanged({1, 2}); });
  EXPECT_EQ(c->roomsController()->openedRooms(), (std::vector<int32_t>{1, 2}));
  // Made on the first list, the rooms controller follows the later ones itself.
  sessionSays([](auto* d) { d->onSubconferenceRoomsChanged({5}); });
  EXPECT_EQ(c->roomsController()->openedRooms(), (std::vector<int32_t>{5}));
  sessionSays([](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute(3, 2, "")); });
  EXPECT_EQ(c->videoPolicy(), 2);
  sessionSays([](auto* d) { d->onOwnRoleChanged(tb::types::CallRole::Moderator); });
  EXPECT_TRUE(c->isModerator());
  // Room changes stay inside the conference; only the attribute and the new role are passed on to
  // the owner, in the order they came.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"attribute 3", "moderator"}));
}

// The rights a row of the participants panel offers come from the running
// conference: its host flag, the subscription's products and chat setting
// and its screen-sharing controller. Before entry and after the end the
// attendee model answers as without a conference.
TEST_F(ConferenceTest, ARunningConferenceGivesTheAttendeeModelItsRights) {
  using tb::types::CallRole;
  // Writes the rights as text in the order of this table. Every flag that is set is followed by a
  // space and the presenter entry comes last without one, so an expected text without a presenter
  // entry ends in a space, as in "mute ".
  auto rights = [](const Meeting::Attendee::AttendeePermissions& p) {
    std::string out;
    const std::pair<bool, const char*> flags[] = {
        {p.chat, "chat"},     {p.drop, "drop"},
        {p.mute, "mute"},     {p.hold, "hold"},
        {p.lock, "lock"},     {p.requestControl, "request_control"},
        {p.allowControl, "allow_control"}, {p.stopControl, "stop_control"},
        {p.setExtraRole, "set_extra_role"}, {p.lobbyAdmitDeny, "lobby_admit_deny"},
    };
    for (const auto& [on, name] : flags)
      if (on) out += std::string(name) + ' ';
    if (p.makePresenter) out += "presenter=" + p.makePresenter->context;
    return out;
  };
  // The first two rows differ only in the screen_sharing product. Without it the host loses the
  // control request and the presenter entry on the other's row, and the presenter entry on its own
  // row, while the remaining rights stay.
  const struct Row {
    const char* label;
    bool host;
    std::vector<std::string> products;
    const char* otherRow;  // the viewer's rights on attendee 43
    const char* ownRow;    // and on its own row
  } rows[] = {
      {"host", true, {"screen_sharing", "video"}, "chat drop mute hold request_control set_extra_role presenter=switch_presenter",
       "mute presenter=switch_presenter"},
      {"host without the screen-sharing product", true, {"video"}, "chat drop mute hold set_extra_role ", "mute "},
      {"attendee", false, {"screen_sharing", "video"}, "", "mute "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    attendeeSdk->attendees.clear();
    // The local attendee's role in the SDK is kept in step with the host flag given to the
    // conference below, so that a row does not mix the two sources.
    attendeeSdk->add(42, 1)->setRole(r.host ? CallRole::Moderator : CallRole::Speaker);
    attendeeSdk->add(43, 1)->setRole(CallRole::Speaker);
    auto c = make(r.host);
    c->start(std::nullopt);
    runFor(130);
    joined();
    runFor(400);
    ASSERT_EQ(c->state(), 2);
    ASSERT_TRUE(c->subscription());
    // Products and chat setting are changed on the conference's own subscription after entry and
    // still show in the rights, because these are worked out when asked for and not stored with
    // the attendee.
    c->subscription()->products = r.products;
    c->subscription()->audio_attrs.chat = "on";
    // This conference reports to the recording owner, so the meeting controller does not know it
    // by itself. The attendee model finds the running conference through the controller, hence it
    // is set here by hand.
    meeting->setCurrentMeeting(c);
    (void)c->videoController();
    auto manager = c->attendeeManager();
    ASSERT_TRUE(manager && manager->selfAttendee);
    auto other = manager->getAttendee(tb::types::SessionId{43});
    ASSERT_TRUE(other);
    EXPECT_EQ(rights(other->permissions(manager->selfAttendee)), r.otherRow);
    EXPECT_EQ(rights(manager->selfAttendee->permissions(manager->selfAttendee)), r.ownRow);
    hungUp();
    // The attendees are the same objects and the conference is still the controller's current one.
    // The rights vanish because its session has ended, not because it was removed.
    EXPECT_EQ(rights(other->permissions(manager->selfAttendee)), "");
    meeting->setCurrentMeeting(nullptr);
  }
}

// The two minutes run from the first notice with 0 left; the one with 60 left starts nothing. The
// second 0 comes after 60 s and must not restart the wait: at 119 s nothing has been reported, at
// 121 s the limit is reached. A restarted timer would not fire before 180 s.
TEST_F(ConferenceTest, TimeLimitReachedTwoMinutesAfterTheLastNotice) {
  auto c = entered(false);
  sessionSays([](auto* d) { d->onTimeLimit(3600, 60); });
  sessionSays([](auto* d) { d->onTimeLimit(3600, 0); });
  runFor(60000);
  sessionSays([](auto* d) { d->onTimeLimit(3600, 0); });  // no second timer
  runFor(59000);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"timeLimit 60", "timeLimit 0", "timeLimit 0"}));
  runFor(2000);
  EXPECT_EQ(owner.calls.back(), "timeLimitReached");
  EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "timeLimitReached"), 1);
}

TEST_F(ConferenceTest, SessionFailureEndsWithAnAsciiLowerCasedMessage) {
  auto c = entered(false);
  // Only A to Z are lowered. The bytes above 0x7F belong to UTF-8 sequences and pass unchanged, so
  // the capital letter C3 84 stays as it is. An end with a message gives the popups reason 3, one
  // with an empty message reason 2.
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, "Dropped By SERVER \xC3\x84rger \xC3\x9F"); });
  EXPECT_EQ(c->endMessage(), "dropped by server \xC3\x84rger \xC3\x9F");
  EXPECT_EQ(owner.calls, std::vector<std::string>{"ended"});
  ASSERT_EQ(popupStarts.size(), 1u);
  EXPECT_EQ(popupStarts.back().reason, 3);
  EXPECT_EQ(popupStarts.back().reasonText, "dropped by server \xC3\x84rger \xC3\x9F");

  // The first conference is still held while the second one runs on the same fake session. The
  // count of exactly 2 popup starts below also shows that the ended one does not react to the
  // second termination.
  auto other = entered(false);
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, ""); });
  ASSERT_EQ(popupStarts.size(), 2u);
  EXPECT_EQ(popupStarts.back().reason, 2);
  EXPECT_EQ(popupStarts.back().reasonText, "");
}

// The call's connection lost and back reaches the owner once per change and
// not after the end; an end while it is lost is marked as such, one after
// it came back is not.
TEST_F(ConferenceTest, ALostConnectionIsToldAndMarksAnEndWhileLost) {
  // Only a change counts, and a call begins as connected: {true, true} gives one "lost", {true,
  // false, false} gives "lost" and "restored", and a lone false gives nothing.
  struct Row {
    const char* name;
    std::vector<bool> changes;
    std::vector<std::string> calls;
    bool endedLost;
  } rows[] = {
      {"lost, then ended", {true, true}, {"lost", "ended"}, true},
      {"lost and back, then ended", {true, false, false}, {"lost", "restored", "ended"}, false},
      {"never lost", {false}, {"ended"}, false},
  };
  for (const Row& r : rows) {
    session->active = true;
    auto c = entered(false);
    for (bool lost : r.changes) sessionSays([lost](auto* d) { d->onCallConnectionChanged(lost); });
    session->active = false;
    sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, ""); });
    runFor(100);
    // A report after the end must neither reach the owner as "restored" nor clear the mark of the
    // first row, whose call ended while the connection was lost.
    sessionSays([](auto* d) { d->onCallConnectionChanged(false); });
    EXPECT_EQ(owner.calls, r.calls) << r.name;
    EXPECT_EQ(c->endedByLostConnection(), r.endedLost) << r.name;
  }
}

// The SDK reports a session's end more than once: the call's hang-up, then
// its termination with the session's close; a leave or the application's
// close comes on top. Whatever the order, the conference ends once: one
// teardown line, one end for the owner, one set of post-meeting popups.
TEST_F(ConferenceTest, ASessionEndedInSeveralWaysEndsTheConferenceOnce) {
  auto hangUp = [this] { hungUp(); };
  auto terminate = [this] {
    session->active = false;
    sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, ""); });
  };
  auto dropped = [this] {
    session->active = false;
    sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, "Dropped"); });
  };
  // The first report to arrive decides the reason: a hang-up gives 1, a termination without text
  // 2, one with text 3. The reason of a leave asked for before (5 or 8) does not reach the popups.
  const struct Row {
    const char* name;
    int32_t leaveReason;  // -1: no leave; else a leave that asks nothing (flags 0x1)
    std::vector<std::function<void()>> reports;
    int32_t reason;  // the teardown's
  } rows[] = {
      {"hung up, then terminated", -1, {hangUp, terminate}, 1},
      {"terminated with a message, then hung up twice", -1, {dropped, hangUp, hangUp}, 3},
      {"leave, then hung up and terminated", 5, {hangUp, terminate}, 1},
      {"application close, then terminated and hung up", 8, {terminate, hangUp}, 2},
  };
  for (const Row& r : rows) {
    session->active = true;
    auto c = entered(false);
    // The log and the popup list grow over all rows, so each row compares with the counts taken
    // before its own end.
    const int before = logged("[meeting] Session ended.");
    const size_t startsBefore = popupStarts.size();
    if (r.leaveReason >= 0) {
      c->stop(Meeting::StopRequest{r.leaveReason, 0x1, ""});
      EXPECT_EQ(c->state(), 3) << r.name;
    }
    for (const auto& report : r.reports) {
      report();
      // The next report follows after only 20 ms, so that it can arrive while the first is still
      // being worked off.
      runFor(20);
    }
    runFor(1500);
    EXPECT_TRUE(c->endSessionRequested()) << r.name;
    EXPECT_EQ(logged("[meeting] Session ended."), before + 1) << r.name;
    EXPECT_EQ(owner.calls, std::vector<std::string>{"ended"}) << r.name;
    ASSERT_EQ(popupStarts.size(), startsBefore + 1) << r.name;
    EXPECT_EQ(popupStarts.back().reason, r.reason) << r.name;
    // A report long after the end changes nothing either.
    hangUp();
    runFor(1500);
    EXPECT_EQ(logged("[meeting] Session ended."), before + 1) << r.name;
    EXPECT_EQ(owner.calls, std::vector<std::string>{"ended"}) << r.name;
  }
}

TEST_F(ConferenceTest, SessionEndDuringALeaveQuestionStillEndsTheMeeting) {
  auto c = entered(false);
  // A participant's stop without flag 0x1 opens the question, and the conference waits in state 3
  // for the answer. None is given here, so only the session's end can move it on. The owner hears
  // of it between 900 and 1300 ms after the hang-up, and the open box has to go with it.
  c->stop(Meeting::StopRequest{0, 0, ""});
  ASSERT_TRUE(modal());
  EXPECT_EQ(c->state(), 3);
  hungUp();
  runFor(900);
  EXPECT_TRUE(owner.calls.empty());
  runFor(400);
  // Torn down in state 3: the owner hears the end, not a cancelled leave.
  EXPECT_EQ(owner.calls, std::vector<std::string>{"ended"});
  EXPECT_FALSE(modal());
  EXPECT_TRUE(c->endSessionRequested());
}

TEST_F(ConferenceTest, CancelledLeaveKeepsTheConference) {
  auto c = entered(false);
  c->stop(Meeting::StopRequest{0, 0, ""});
  // The answer leads back from state 3 to state 2 and nothing is sent to the session, so the
  // meeting can go on and be left again later.
  answer("cancel");
  runFor(200);
  EXPECT_EQ(c->state(), 2);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"leaveCancelled"});
  EXPECT_EQ(session->count("close"), 0);
  // Stop outside state 2 is refused.
  auto starting = make(false);
  // This conference was never started, so there is nothing to leave. The stop is only logged and
  // the state is not touched.
  starting->stop(Meeting::StopRequest{0, 1, ""});
  EXPECT_TRUE(log->contains("[meeting] Wrong state"));
}

TEST_F(ConferenceTest, StartWithoutAnswerFailsAfterTheTimeLimit) {
  auto c = make(true);
  c->start(std::nullopt);
  // The limit for a start is one minute: nothing is told at 59.9 s, the failure is at 60.2 s. The
  // session is closed as well, so that it does not join a meeting the conference has given up.
  runFor(59900);
  EXPECT_TRUE(owner.calls.empty());
  runFor(300);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"startFailed 6"});
  EXPECT_EQ(c->state(), 0);
  EXPECT_EQ(session->count("close"), 1);
  // A late join report changes nothing.
  joined();
  runFor(400);
  EXPECT_EQ(c->state(), 0);
}

TEST_F(ConferenceTest, StopWhileStartingFailsTheStartWithCode6) {
  auto c = make(false);
  c->start(std::nullopt);
  runFor(130);
  // In state 1 there is no meeting to leave, so no question is asked and the owner hears a failed
  // start and not "ended". The close goes out at once; the failure follows when the start has been
  // wound up.
  c->stop(Meeting::StopRequest{8, 0x9, ""});
  EXPECT_EQ(session->count("close"), 1);
  runFor(300);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"startFailed 6"});
  EXPECT_EQ(c->state(), 0);
}

// A start the program stopped itself goes home without a box; a start the
// session failed says so, and the next start that fails is told again.
TEST_F(ConferenceTest, OnlyAStartThatFailedOnItsOwnIsReported) {
  struct Row {
    const char* name;
    std::function<void(Meeting::Conference&)> end;
    bool box;
  } rows[] = {
      {"stopped", [](Meeting::Conference& c) { c.stop(Meeting::StopRequest{8, 0x9, ""}); }, false},
      {"failed", [this](Meeting::Conference&) { sessionSays([](auto* d) { d->onCallStartFailed(3); }); }, true},
  };
  for (const Row& r : rows) {
    // A box left open before this row would be mistaken for one that the row's own failure has
    // raised.
    screen->cancelModal(false);
    auto c = make(false);
    c->start(std::nullopt);
    runFor(130);
    r.end(*c);
    runFor(300);
    EXPECT_EQ(c->state(), 0) << r.name;
    EXPECT_EQ(modal().has_value(), r.box) << r.name;
    EXPECT_EQ(screen->state().screen, Screen::kHome) << r.name;
  }
}

TEST_F(ConferenceTest, LeaveWithoutEndReportTearsDownAfterTheTimeLimit) {
  // Shortens the wait for the session's end report to 2 s. The close is sent at once but no report
  // comes: after 1.9 s the owner has heard nothing, after 2.2 s the conference has torn itself
  // down without it.
  Meeting::sessionTimeLimits().endMs = 2000;
  auto c = entered(false);
  c->stop(Meeting::StopRequest{8, 0x1, ""});
  EXPECT_EQ(session->count("close"), 1);
  runFor(1900);
  EXPECT_TRUE(owner.calls.empty());
  runFor(300);
  EXPECT_EQ(owner.calls, std::vector<std::string>{"ended"});
  EXPECT_TRUE(c->endSessionRequested());
}

// A join gives code 0 and every other outcome in the table code 6. Only the termination carries a
// text, and the task keeps it as its error message.
TEST_F(ConferenceTest, SessionStartTaskReportsTheSessionOutcome) {
  struct Row {
    const char* name;
    std::function<void()> report;
    int32_t code;
    std::string message;
  } rows[] = {
      {"joined", [this] { joined(); }, 0, ""},
      {"failed", [this] { sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, "x"); }); }, 6, "x"},
      {"start failed", [this] { sessionSays([](auto* d) { d->onCallStartFailed(3); }); }, 6, ""},
      {"ended", [this] { sessionSays([](auto* d) { d->onCallHungUp(tb::types::CallId{1}); }); }, 6, ""},
  };
  for (const Row& r : rows) {
    auto task = std::make_shared<Meeting::TaskStartMeetingSession>();
    task->parameters.meetingId = "m";
    list().push(task);
    // The list has to start the task before the report is sent, as it is the running task that
    // takes the outcome; the second wait lets the list see that it is done.
    runFor(130);
    r.report();
    runFor(130);
    EXPECT_TRUE(task->isFinished()) << r.name;
    EXPECT_EQ(task->resultCode, r.code) << r.name;
    EXPECT_EQ(task->errorMessage, r.message) << r.name;
    if (r.code == 0) {
      EXPECT_EQ(task->sessionId.value, 42u);
      EXPECT_EQ(task->conferenceId, 77);
      // The number is 4294967298, just beyond 32 bits. Cut to 32 bits anywhere on its way it would
      // arrive as 2.
      EXPECT_EQ(task->conferenceNumber, 0x1'0000'0002ull);
      EXPECT_EQ(task->guid, "guid-1");
    }
  }
}

TEST_F(ConferenceTest, EndTaskWithoutSessionDoesNotCallTheSdk) {
  auto task = std::make_shared<Meeting::TaskEndMeetingSession>();
  // With no active session there is no end report to wait for, so the first step already finishes
  // the task.
  EXPECT_TRUE(task->step());
  EXPECT_TRUE(log->contains("[meeting] Request to end meeting session. StopConference=0"));
  EXPECT_TRUE(session->calls.empty());
}

// Who asks, with which box, and how the session ends.
TEST_F(ConferenceTest, LeaveDecisionTable) {
  struct Row {
    const char* name;
    bool moderator;
    // Matters for the host only. With others present (3) the choice is between ending the meeting
    // and leaving it; alone (1) there is nobody to keep it for, so the host is handled much like a
    // participant and the session is just closed.
    int32_t count;
    // Decides whether a host who is alone is asked: with media 1 yes, with 0 the plain leave goes
    // through without a box.
    uint32_t media;
    // A presenting participant is asked even with flag 0x1, since leaving also ends what the
    // others are watching; only the unattended flag overrides that.
    bool presenter;
    int32_t reason;
    // For a participant 0x1 skips the question, 0x2 brings it back for reason 0 only and 0x4 for
    // any reason. So 0x3 asks with reason 0 but not with 5, while 0x5 asks with 5. A host with
    // others who is not asked ends the meeting for all with 0x1 and only leaves with 0x11.
    uint32_t flags;
    // Expected box: "" none, "yes_cancel" or "leave_meeting"; then the answer.
    std::string box;
    std::string answer;
    // "close" takes only this client out, "stopConference" ends the meeting itself. Empty means
    // that the user cancelled and the session must not be touched.
    std::string ends;  // "close", "stopConference" or "" (kept)
  } rows[] = {
      {"participant, leave without asking", false, 3, 1, false, 0, 0x1, "", "", "close"},
      {"participant, plain leave", false, 3, 1, false, 5, 0x0, "yes_cancel", "yes", "close"},
      {"participant, ask on reason 0", false, 3, 1, false, 0, 0x3, "yes_cancel", "yes", "close"},
      {"participant, 0x2 with another reason", false, 3, 1, false, 5, 0x3, "", "", "close"},
      {"participant, always ask", false, 3, 1, false, 5, 0x5, "yes_cancel", "yes", "close"},
      {"participant presenting", false, 3, 1, true, 5, 0x1, "yes_cancel", "yes", "close"},
      // A termination signal: no one may be there to answer.
      {"participant presenting, unattended", false, 3, 1, true, 8, 0x9 | Meeting::kStopUnattended, "", "", "close"},
      {"participant, unattended always-ask", false, 3, 1, false, 8, 0xD | Meeting::kStopUnattended, "", "", "close"},
      {"participant cancels", false, 3, 1, false, 5, 0x0, "yes_cancel", "cancel", ""},
      {"host with others, 0x11", true, 3, 1, false, 8, 0x11, "", "", "close"},
      {"host with others, 0x1", true, 3, 1, false, 8, 0x1, "", "", "stopConference"},
      {"host with others, end", true, 3, 1, false, 0, 0x0, "leave_meeting", "end", "stopConference"},
      {"host with others, leave", true, 3, 1, false, 0, 0x0, "leave_meeting", "leave", "close"},
      {"host with others, cancel", true, 3, 1, false, 0, 0x0, "leave_meeting", "cancel", ""},
      {"host alone without media", true, 1, 0, false, 5, 0x0, "", "", "close"},
      {"host alone with media", true, 1, 1, false, 5, 0x0, "yes_cancel", "yes", "close"},
      {"host alone, ask on reason 0", true, 1, 0, false, 0, 0x2, "yes_cancel", "yes", "close"},
      {"host alone, 0x4 does not apply", true, 1, 0, false, 5, 0x4, "", "", "close"},
  };
  session->active = true;
  for (const Row& r : rows) {
    session->calls.clear();
    auto task = std::make_shared<Meeting::TaskLeaveConference>(r.moderator, r.reason, r.flags, "",
                                                               attendees(r.count, r.media, r.presenter));
    // The task is stepped by hand instead of through the list, so each stage shows. The first step
    // decides and either opens the box or sends the end; with a box, the step after the answer
    // sends it. A last step then takes in the hang-up report. A cancelled leave is over with the
    // second step.
    task->step();
    if (r.box.empty()) {
      EXPECT_FALSE(modal()) << r.name;
    } else {
      ASSERT_TRUE(modal()) << r.name;
      if (r.box == "leave_meeting") {
        EXPECT_EQ(modal()->type, Screen::ModalBoxType::leave_meeting) << r.name;
      } else {
        EXPECT_EQ(modal()->type, Screen::ModalBoxType::common) << r.name;
        EXPECT_EQ(modal()->commonBoxType, Screen::CommonBoxType::yes_cancel) << r.name;
        EXPECT_EQ(modal()->title, "Leave meeting") << r.name;
        EXPECT_EQ(modal()->message, "Do you want to leave the meeting?") << r.name;
        EXPECT_EQ(modal()->defaultAnswer, "cancel") << r.name;  // Enter alone stays
      }
      answer(r.answer);
      task->step();
    }
    if (!r.ends.empty()) {
      EXPECT_EQ(session->calls, std::vector<std::string>{r.ends}) << r.name;
      sessionSays([](auto* d) { d->onCallHungUp(tb::types::CallId{1}); });
      task->step();
    } else {
      EXPECT_TRUE(session->calls.empty()) << r.name;
    }
    EXPECT_TRUE(task->isFinished()) << r.name;
    // Finished and completed are different things: a cancelled leave is finished but not
    // completed, which is how the two outcomes can be told apart.
    EXPECT_EQ(task->completed, !r.ends.empty()) << r.name;
  }
}

TEST_F(ConferenceTest, LeaveQuestionWhileTheApplicationCloses) {
  session->active = true;
  // Flag 0x8 marks a leave because the application closes, which only changes the wording of the
  // question. There is no attendee manager here, and the task has to manage without one.
  auto task = std::make_shared<Meeting::TaskLeaveConference>(false, 8, 0x8, "", nullptr);
  task->step();
  ASSERT_TRUE(modal());
  EXPECT_EQ(modal()->message, "Do you want to leave the meeting and close the application?");
  EXPECT_EQ(modal()->defaultAnswer, "cancel");
  answer("cancel");
}

TEST_F(ConferenceTest, CommandsReachTheActiveSession) {
  // The conference is never started in this test: whether a command goes out depends on the SDK
  // session being active, not on the conference's own state.
  auto c = make(true);
  // Without an active session nothing is sent and the answers are neutral.
  c->setMuteMode("muted");
  c->toggleLock();
  EXPECT_TRUE(session->calls.empty());
  EXPECT_EQ(c->muteMode(), "off");
  const tb::meeting::Attribute none = c->conferenceAttribute(0xF02);
  EXPECT_EQ(none.getId(), 0);
  EXPECT_EQ(none.getValue(), -1);
  EXPECT_EQ(none.getValueString(), "");

  session->active = true;
  // The whole list is compared, so order counts: the other known mute modes switch Q&A off before
  // they set the group's mute, while "qa" only switches it on. An unknown mode or attribute name
  // sends nothing at all.
  struct Row {
    std::function<void()> command;
    std::vector<std::string> calls;
  } rows[] = {
      {[&] { c->setMuteMode("muted"); }, {"setQAMode 0", "muteGroup 2 2"}},
      {[&] { c->setMuteMode("lecture"); }, {"setQAMode 0", "muteGroup 1 2"}},
      {[&] { c->setMuteMode("qa"); }, {"setQAMode 1"}},
      {[&] { c->setMuteMode("off"); }, {"setQAMode 0", "muteGroup 0 2"}},
      {[&] { c->setMuteMode("loud"); }, {}},
      {[&] { c->toggleHold(); }, {"holdGroup 1 4", "holdGroup 1 2"}},
      {[&] { c->toggleLock(); }, {"toggleLock"}},
      {[&] { c->setConferenceAttribute("conference_lobby", "wait"); }, {"setLobbyMode 2"}},
      {[&] { c->setConferenceAttribute("no_such_attribute", "1"); }, {}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    session->calls.clear();
    rows[i].command();
    EXPECT_EQ(session->calls, rows[i].calls) << "row " << i;
  }
  EXPECT_TRUE(log->contains("Unknown mute mode: loud"));
  // Reads back the policies that the commands above send: 0, 1 and 2 for off, lecture and muted. A
  // policy without a name, such as 7, reads as "off".
  for (auto [policy, mode] : {std::pair{0, "off"}, {1, "lecture"}, {2, "muted"}, {7, "off"}}) {
    session->group.mutePolicy = policy;
    EXPECT_EQ(c->muteMode(), mode);
  }
  // The mute policy is still 7 from the loop, which alone would read "off"; Q&A is therefore
  // looked at before the policy.
  session->qa = true;
  EXPECT_EQ(c->muteMode(), "qa");
}

}  // namespace
}  // namespace qrv_test
