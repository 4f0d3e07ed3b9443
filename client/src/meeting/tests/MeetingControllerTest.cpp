// The meeting controller over real conferences on a fake SDK session.
#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "account/AdhocController.h"
#include "meeting/BroadcasterController.h"
#include "meeting/Conference.h"
#include "screen/JoinForm.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/audio/AudioController.h"
#include "video/VideoController.h"
#include "webapi/webdata/Subscription.h"

namespace qrv_test {
namespace {

class MeetingControllerTest : public MeetingFixture {
 protected:
  std::shared_ptr<web::Subscription> subscription() {
    auto s = std::make_shared<web::Subscription>();
    s->meeting_url = "own-room";
    s->access_code = "5551234";
    s->email = "host@quorvane.test";
    return s;
  }

  // A host request that has entered (state 2).
  std::shared_ptr<Meeting::IMeeting> hostAndEnter() {
    EXPECT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
    runFor(130);
    joined();
    runFor(400);
    return meeting->activeMeeting();
  }

  int meetingChangedEvents() const { return int(std::count(events.begin(), events.end(), "meeting-changed")); }

  // Signs the account in with this subscription (known at once).
  std::shared_ptr<web::Subscription> signIn() {
    auto account = Application::App::getAccountController();
    account->tokens().access_token = "access";
    account->tokens().refresh_token = "refresh";
    account->tokens().subscription_id = "sub-1";
    auto own = subscription();
    web::DialInNumber unidial;
    unidial.dial_in_number = "15550199";
    unidial.in_country_format = "(555) 0177";
    unidial.international_format = "+44 20-7946.0001";
    own->unidials = {unidial};
    account->setSubscription(own, false);
    return own;
  }

  static Utils::JoinForm form(const std::string& id) {
    Utils::JoinForm f;
    f.name = "Lou Lobby";
    f.email = "lou@quorvane.test";
    f.meetingId = id;
    return f;
  }
};

TEST(OwnMeetingId, MeetingIdOrUnidialNumbersHoweverWritten) {
  web::Subscription own;
  own.meeting_url = "lou.lobby";
  web::DialInNumber unidial;
  unidial.dial_in_number = "15550199";
  unidial.in_country_format = "(555) 0177";
  unidial.international_format = "+44 20-7946.0001";
  own.unidials = {unidial};
  const std::pair<const char*, bool> rows[] = {
      {"lou.lobby", true},
      {"Lou.Lobby", false},  // exact comparison
      {"1 (555) 01-99", true},
      {"15550199", true},
      {"555.0177", true},  // the in-country form, cleaned
      {"+44 2079460001", true},  // the international form behind the same plus
      {"4420 7946 0001", false},  // ... but not without it
      {"555", false},  // three digits are no phone number
      {"1555019900000000", false},  // nor sixteen
      {"", false},
  };
  for (const auto& [id, owned] : rows) EXPECT_EQ(Meeting::isOwnMeetingId(own, id), owned) << id;
  own.unidials.clear();
  EXPECT_FALSE(Meeting::isOwnMeetingId(own, "15550199"));
}

TEST_F(MeetingControllerTest, ASignedInUserHostsTheOwnMeetingAndJoinsOthers) {
  signIn();
  // The own meeting id, without options: hosted with the welcome prompt.
  ASSERT_TRUE(meeting->joinMeeting(form("own-room"), std::nullopt));
  EXPECT_TRUE(log->contains("[meeting] Host conference with own meeting ID: own-room"));
  auto conference = std::dynamic_pointer_cast<Meeting::Conference>(meeting->pendingMeeting());
  ASSERT_TRUE(conference);
  EXPECT_TRUE(conference->creationFlag());
  EXPECT_EQ(conference->request().index(), 0u);
  EXPECT_FALSE(meeting->currentMeetingData().subscriptionPending);
  meeting->stopMeeting(Meeting::StopRequest{8, 0x11, ""});
  runFor(1500);
  ASSERT_FALSE(meeting->pendingMeeting());

  // Another id: without ad-hoc references the warning, then a plain join.
  ASSERT_TRUE(meeting->joinMeeting(form("someone.else"), Meeting::JoinOptions{}));
  EXPECT_TRUE(log->contains("[adhoc] m_pxRefList is null"));
  conference = std::dynamic_pointer_cast<Meeting::Conference>(meeting->pendingMeeting());
  ASSERT_TRUE(conference);
  EXPECT_FALSE(conference->creationFlag());
  EXPECT_EQ(conference->request().index(), 1u);
}

TEST_F(MeetingControllerTest, WithoutAnAccountAJoinIsAParticipantsJoin) {
  ASSERT_TRUE(meeting->joinMeeting(form("own-room"), std::nullopt));
  EXPECT_FALSE(log->contains("[meeting] Host conference with own meeting ID: "));
  auto conference = std::dynamic_pointer_cast<Meeting::Conference>(meeting->pendingMeeting());
  ASSERT_TRUE(conference);
  EXPECT_FALSE(conference->creationFlag());
}

TEST_F(MeetingControllerTest, AnOwnAdhocIdAsksForTheAdhocSubscription) {
  signIn();
  auto adhoc = Controllers::getAdhocController();
  ASSERT_TRUE(adhoc);
  adhoc->adhocReferences = std::make_shared<web::AdhocReferenceList>();
  web::AdhocReference reference;
  reference.meeting_url = "adhoc-7";
  reference.subscription_id = "adhoc-sub";
  adhoc->adhocReferences->ad_hoc_references.push_back(reference);
  const int before = meeting->adhocHostRequests;
  ASSERT_TRUE(meeting->joinMeeting(form("adhoc-7"), std::nullopt));
  EXPECT_TRUE(log->contains("[meeting] Host conference with own adhoc meeting ID: adhoc-7"));
  EXPECT_EQ(meeting->adhocHostRequests, before + 1);
  // The service refuses the ad-hoc subscription: nothing is hosted.
  runFor(100);
  EXPECT_EQ(web->calls.back(), "getAdhocSubscription adhoc:adhoc-sub");
  EXPECT_EQ(adhoc->hostMode, 0);
  EXPECT_FALSE(meeting->pendingMeeting());

  // Once it answers, the fresh ad-hoc subscription is hosted.
  auto fresh = subscription();
  fresh->access_code = "7770001";
  web->subscriptions["adhoc:adhoc-sub"] = fresh;
  meeting->hostAdhocMeeting();
  runFor(100);
  EXPECT_EQ(adhoc->hostMode, 2);
  auto conference = std::dynamic_pointer_cast<Meeting::Conference>(meeting->pendingMeeting());
  ASSERT_TRUE(conference);
  EXPECT_TRUE(conference->creationFlag());
  runFor(130);
  EXPECT_EQ(session->parameters.meetingId, "7770001");
}

TEST_F(MeetingControllerTest, TheAdhocLoadingStateIsMirroredAsSubscriptionPending) {
  auto adhoc = Controllers::getAdhocController();
  ASSERT_TRUE(adhoc);
  const int before = meetingChangedEvents();
  adhoc->subscriptionLoadingChanged(true);
  EXPECT_TRUE(meeting->currentMeetingData().subscriptionPending);
  adhoc->subscriptionLoadingChanged(true);
  EXPECT_EQ(meetingChangedEvents(), before + 1);
  // While pending a join skips the ownership decision.
  signIn();
  ASSERT_TRUE(meeting->joinMeeting(form("own-room"), std::nullopt));
  EXPECT_FALSE(log->contains("[meeting] Host conference with own meeting ID: "));
  adhoc->subscriptionLoadingChanged(false);
  EXPECT_FALSE(meeting->currentMeetingData().subscriptionPending);
}

TEST_F(MeetingControllerTest, SigningOutLeavesARunningMeetingOnTheNextPassWithoutFollowUp) {
  auto account = Application::App::getAccountController();
  // Without the team chat, which answers a sign-in during a conference by
  // stopping it to join again as the account.
  Application::App::instance().controllers.teamChat.reset();
  // Entering (state 1): nothing happens.
  ASSERT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  account->loggedInChanged(false);
  runFor(30);
  EXPECT_FALSE(log->contains("[meeting] Leave meeting on logout."));
  EXPECT_EQ(meeting->currentMeetingState(), 1);
  runFor(100);
  joined();
  runFor(400);
  ASSERT_EQ(meeting->currentMeetingState(), 2);
  account->loggedInChanged(true);
  EXPECT_FALSE(log->contains("[meeting] Leave meeting on logout."));
  account->loggedInChanged(false);
  EXPECT_TRUE(log->contains("[meeting] Leave meeting on logout."));
  EXPECT_EQ(meeting->activeMeeting()->state(), 2);  // not yet: on the next pass
  runFor(100);
  EXPECT_EQ(meeting->activeMeeting()->state(), 3);
  EXPECT_EQ(session->count("close") + session->count("stopConference"), 1);
  EXPECT_FALSE(meeting->stopRequest());  // stopped directly: no follow-up
  hungUp();
  runFor(1500);
  EXPECT_FALSE(meeting->activeMeeting());
  EXPECT_FALSE(log->contains("[meeting] Meeting left. Reason="));
}

TEST_F(MeetingControllerTest, BroadcasterStateShowsTheControlsOnlyWhilePlayingSomething) {
  auto broadcaster = meeting->broadcasterController();
  ASSERT_TRUE(broadcaster);
  using State = tb::types::BroadcasterState;
  // state, duration, pages: shown?
  const std::tuple<State, int, int, bool> rows[] = {
      {State::Playing, 30, 0, true}, {State::Ready, 0, 3, true},    {State::Seeking, 5, 0, true},
      {State::Playing, 0, 0, false}, {State::Opening, 30, 3, false}, {State::Failed, 30, 3, false},
      {State::Idle, 30, 3, false},
  };
  for (const auto& [state, duration, pages, shown] : rows) {
    broadcaster->current.duration = duration;
    broadcaster->current.pages.assign(pages, {});
    meeting->setBroadcasterControlShown(!shown);
    broadcaster->stateSignal(state);
    EXPECT_EQ(meeting->currentMeetingData().broadcasterControlShown, shown) << int(state) << " " << duration;
  }
}

TEST_F(MeetingControllerTest, ToggleRequestsGoToThePagesUnlessTheProxyWindowStandsIn) {
  meeting->toggleAttendeeList();
  meeting->toggleAttendeeChat();
  EXPECT_EQ(std::count(events.begin(), events.end(), "toggle-attendee-list-request"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "toggle-attendee-chat-request"), 1);
  EXPECT_FALSE(screen->proxyWindowShown());
}

TEST_F(MeetingControllerTest, HostRequestEntersTheConference) {
  std::vector<bool> running;
  meeting->meetingRunningChanged.connect([&](bool r) { running.push_back(r); });
  int joinedSignals = 0;
  meeting->meetingJoined.connect([&] { ++joinedSignals; });

  ASSERT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  ASSERT_TRUE(meeting->pendingMeeting());
  EXPECT_EQ(meeting->currentMeetingState(), 1);
  EXPECT_TRUE(meeting->currentMeetingData().joining);
  runFor(130);
  EXPECT_EQ(session->count("startCall"), 1);
  EXPECT_TRUE(session->parameters.isModerator);
  EXPECT_EQ(session->parameters.meetingId, "5551234");

  joined();
  runFor(400);
  auto conference = std::dynamic_pointer_cast<Meeting::Conference>(meeting->activeMeeting());
  ASSERT_TRUE(conference);
  EXPECT_FALSE(meeting->pendingMeeting());
  EXPECT_EQ(conference->state(), 2);
  EXPECT_EQ(conference->sessionId(), 42);
  EXPECT_EQ(conference->conferenceId(), 77);
  EXPECT_EQ(conference->conferenceGuid(), "guid-1");
  EXPECT_EQ(meeting->conference(), conference);
  const Meeting::MeetingState& data = meeting->currentMeetingData();
  EXPECT_TRUE(data.inMeeting);
  EXPECT_TRUE(data.host);
  EXPECT_TRUE(data.hostExtra);
  EXPECT_FALSE(data.joining);
  EXPECT_EQ(screen->currentScreen(), 2);
  EXPECT_EQ(running, std::vector<bool>{true});
  EXPECT_EQ(joinedSignals, 1);
  EXPECT_GE(meetingChangedEvents(), 2);
  // The per-conference controllers exist once entered.
  ASSERT_TRUE(conference->attendeeManager());
  EXPECT_EQ(Meeting::currentAttendeeManager(), conference->attendeeManager());
  EXPECT_TRUE(conference->audioController());
  EXPECT_TRUE(conference->screenSharingController());
  EXPECT_TRUE(conference->recordingController());
}

// A guest's team chat starts from the meeting-changed signal with the
// identity the running conference reads from its joined session.
TEST_F(MeetingControllerTest, JoinedConferenceGivesTheGuestChatIdentityBeforeItsLastChange) {
  std::vector<Meeting::IConference::GuestChatIdentity> seen;
  meeting->stateChanged.connect([&] {
    if (auto conference = meeting->conference()) seen.push_back(conference->guestChatIdentity());
  });
  ASSERT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  runFor(130);
  // Before the session is joined the conference carries no identity.
  for (const auto& identity : seen) {
    EXPECT_EQ(identity.first, 0u);
    EXPECT_EQ(identity.number, 0u);
  }
  joined();
  runFor(400);
  ASSERT_EQ(meeting->currentMeetingState(), 2);
  ASSERT_FALSE(seen.empty());
  const auto& last = seen.back();
  EXPECT_EQ(last.first, 0x1'0000'0002ull);
  EXPECT_EQ(last.second, 77u);
  EXPECT_EQ(last.number, 42u);
  EXPECT_EQ(last.text, "guid-1");
}

TEST_F(MeetingControllerTest, RequestsWhileAnotherMeetingRunsOrStartsAreRefused) {
  ASSERT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  // Pending: the request is taken but the start is refused.
  const int before = logged("Conference ctor: ");
  EXPECT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  EXPECT_TRUE(log->contains("[meeting] Pending meeting in progress"));
  runFor(130);
  joined();
  runFor(400);
  ASSERT_TRUE(meeting->activeMeeting());
  EXPECT_EQ(session->count("startCall"), 1);

  // Active, no replace: refused before any conference is made.
  const int made = logged("Conference ctor: ");
  EXPECT_EQ(made, before + 1);
  EXPECT_FALSE(meeting->hostMeeting(subscription(), Meeting::JoinOptions{}));
  EXPECT_TRUE(log->contains("[meeting] Cannot host conference - another meeting is in progress"));
  EXPECT_EQ(logged("Conference ctor: "), made);
}

TEST_F(MeetingControllerTest, ReplaceStopsTheRunningMeetingThenEntersTheNewOne) {
  auto first = hostAndEnter();
  ASSERT_TRUE(first);
  Meeting::JoinOptions replace;
  replace.replaceCurrent = true;
  ASSERT_TRUE(meeting->hostMeeting(subscription(), replace));
  EXPECT_TRUE(meeting->currentMeetingData().switching);
  EXPECT_FALSE(meeting->stopRequest());  // a replacement is no leave of the user's
  // The host alone with 0x11: no question, the session is closed.
  EXPECT_EQ(first->state(), 3);
  EXPECT_EQ(session->count("close"), 1);
  EXPECT_EQ(session->count("stopConference"), 0);
  hungUp();
  runFor(900);
  EXPECT_TRUE(log->contains("[meeting] Meeting stopped. Stop result=1"));
  auto second = meeting->pendingMeeting();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->state(), 1);
  runFor(130);
  EXPECT_EQ(session->count("startCall"), 2);
  joined();
  runFor(400);
  EXPECT_EQ(meeting->activeMeeting(), second);
  EXPECT_FALSE(meeting->currentMeetingData().switching);
}

TEST_F(MeetingControllerTest, ReplaceDropsTheNewMeetingWhenTheOldOneOutlivesTheWait) {
  auto first = hostAndEnter();
  ASSERT_TRUE(first);
  Meeting::JoinOptions replace;
  replace.replaceCurrent = true;
  ASSERT_TRUE(meeting->hostMeeting(subscription(), replace));
  runFor(5400);
  EXPECT_FALSE(log->contains("[meeting] Meeting stop failed. Cannot enter new meeting"));
  runFor(600);
  EXPECT_TRUE(log->contains("[meeting] Meeting stopped. Stop result=0"));
  EXPECT_TRUE(log->contains("[meeting] Meeting stop failed. Cannot enter new meeting"));
  EXPECT_FALSE(meeting->currentMeetingData().switching);
  EXPECT_FALSE(meeting->pendingMeeting());
  EXPECT_EQ(session->count("startCall"), 1);
}

TEST_F(MeetingControllerTest, StopWhileStartingFailsTheStartAndClosesTheSession) {
  std::vector<int> failures;
  ASSERT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  runFor(130);
  ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{8, 0x9, ""}));
  EXPECT_EQ(session->count("close"), 1);
  runFor(200);
  EXPECT_FALSE(meeting->pendingMeeting());
  EXPECT_FALSE(meeting->activeMeeting());
  EXPECT_FALSE(meeting->currentMeetingData().joining);
  // Nothing keeps the controller from the next meeting.
  EXPECT_TRUE(meeting->hostMeeting(subscription(), std::nullopt));
  EXPECT_FALSE(log->contains("[meeting] Pending meeting in progress"));
}

// A leave that closes the application tells it that its exit starts, and
// that it goes on when the user keeps the meeting at the question.
TEST_F(MeetingControllerTest, ALeaveThatClosesTheApplicationCalledOffLetsTheProgramGoOn) {
  ASSERT_TRUE(hostAndEnter());
  ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{0, 0x8 | 0x2, ""}));
  runFor(100);
  ASSERT_TRUE(screen->state().modalBox);
  answer("cancel");
  runFor(200);
  EXPECT_TRUE(meeting->activeMeeting());
  EXPECT_FALSE(meeting->stopRequest());
  const auto kept = [this] {
    const std::vector<std::string> lines = log->messages();
    return std::count(lines.begin(), lines.end(), "[exit] The meeting is kept: the program goes on");
  };
  EXPECT_EQ(kept(), 1);
  // A leave that does not close the application is no exit.
  ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{0, 0x2, ""}));
  runFor(100);
  ASSERT_TRUE(screen->state().modalBox);
  answer("cancel");
  runFor(200);
  EXPECT_TRUE(meeting->activeMeeting());
  EXPECT_EQ(kept(), 1);
}

TEST_F(MeetingControllerTest, StopWithNothingStartedIsRefused) {
  EXPECT_FALSE(meeting->stopMeeting(Meeting::StopRequest{0, 0x1, ""}));
  EXPECT_TRUE(log->contains("[meeting] Cannot stop meeting."));
}

TEST_F(MeetingControllerTest, ConfirmLeaveCurrent) {
  std::vector<Meeting::OptionalJoinOptions> ran;
  auto action = [&](const Meeting::OptionalJoinOptions& o) { ran.push_back(o); };
  Meeting::JoinOptions given;
  given.startWithVideo = true;

  // Nothing runs: at once, options untouched.
  EXPECT_TRUE(meeting->confirmLeaveCurrent(action, given));
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], given);

  ASSERT_TRUE(hostAndEnter());
  for (const char* refusal : {"no", "cancel"}) {
    EXPECT_FALSE(meeting->confirmLeaveCurrent(action, given));
    ASSERT_TRUE(modal());
    EXPECT_EQ(modal()->title, "Leave Meeting");
    EXPECT_EQ(modal()->message,
              "You are already participating in the meeting. Do you want to leave it and hop to the new meeting ?");
    answer(refusal);
    EXPECT_EQ(ran.size(), 1u) << refusal;
  }
  EXPECT_FALSE(meeting->confirmLeaveCurrent(action, given));
  answer("yes");
  ASSERT_EQ(ran.size(), 2u);
  Meeting::JoinOptions forced = given;
  forced.replaceCurrent = true;
  EXPECT_EQ(ran[1], forced);

  // Without options: replaceCurrent and welcomePrompt.
  EXPECT_FALSE(meeting->confirmLeaveCurrent(action, std::nullopt));
  answer("yes");
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[2], (Meeting::JoinOptions{true, false, false, true, false}));
  EXPECT_EQ(meeting->currentMeetingState(), 2);
}

TEST_F(MeetingControllerTest, AttendeeCountAttributeShowsTheCountToParticipants) {
  attendeeSdk->attributes[0xF01] = 0;  // hidden from participants when the model is made
  ASSERT_TRUE(meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"}));
  runFor(130);
  EXPECT_FALSE(session->parameters.isModerator);
  joined();
  runFor(400);
  ASSERT_TRUE(meeting->activeMeeting());
  EXPECT_FALSE(meeting->currentMeetingData().host);
  EXPECT_FALSE(meeting->currentMeetingData().attendeeCountShown);
  std::vector<int32_t> seen;
  meeting->conferenceAttributeChanged.connect([&](const tb::meeting::Attribute& a) { seen.push_back(a.getValue()); });
  for (auto [value, shown] : {std::pair{0, false}, {1, true}, {2, false}}) {
    sessionSays([value = value](auto* d) { d->onConferenceAttributeChanged(tb::meeting::Attribute(0xF01, value, "")); });
    EXPECT_EQ(meeting->currentMeetingData().attendeeCountShown, shown) << value;
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));
  // Role changes reach the state record.
  sessionSays([](auto* d) { d->onOwnRoleChanged(tb::types::CallRole::Moderator); });
  EXPECT_TRUE(meeting->currentMeetingData().host);
  EXPECT_FALSE(meeting->currentMeetingData().hostExtra);
}

// The local attendee's role change, as the attendee model reports it, sets
// host; another attendee's does not.
TEST_F(MeetingControllerTest, LocalAttendeeRoleChangeSetsHost) {
  auto local = attendeeSdk->add(42);
  auto other = attendeeSdk->add(43);
  ASSERT_TRUE(meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"}));
  runFor(130);
  joined();
  runFor(400);
  ASSERT_TRUE(meeting->activeMeeting());
  ASSERT_FALSE(meeting->currentMeetingData().host);
  auto roleChanged = [](uint32_t id) {
    Application::App::instance().adaptors.bundledAttendee.deliver([id](auto* d) {
      d->onAttendeeRoleChanged(tb::types::SessionId{id}, tb::types::CallRole::Moderator);
    });
  };
  other->setRole(tb::types::CallRole::Moderator);
  roleChanged(43);
  EXPECT_FALSE(meeting->currentMeetingData().host);
  const int before = meetingChangedEvents();
  local->setRole(tb::types::CallRole::Moderator);
  roleChanged(42);
  EXPECT_TRUE(meeting->currentMeetingData().host);
  EXPECT_GT(meetingChangedEvents(), before);
}

// The conference's leave asks its own attendee model: a host who leaves
// without asking ends the meeting for everybody only when others are there.
TEST_F(MeetingControllerTest, HostLeaveWithoutAskingEndsForAllOnlyWithOthersPresent) {
  for (const auto& [others, ends] : {std::pair{0, "close"}, {1, "stopConference"}}) {
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42);
    for (int i = 0; i < others; ++i) attendeeSdk->add(43 + i);
    session->calls.clear();
    ASSERT_TRUE(hostAndEnter()) << others;
    ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{8, 0x1, ""})) << others;
    runFor(20);
    EXPECT_FALSE(modal()) << others;
    EXPECT_EQ(session->count("close") + session->count("stopConference"), 1) << others;
    EXPECT_EQ(session->count(ends), 1) << others;
    hungUp();
    runFor(1500);  // the end waits up to 1 s for the leave to finish
    ASSERT_FALSE(meeting->activeMeeting()) << others;
  }
}

TEST_F(MeetingControllerTest, MeetingEndResetsTheStateAndConsumesThePendingStop) {
  ASSERT_TRUE(hostAndEnter());
  ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{8, 0x11, ""}));
  ASSERT_TRUE(meeting->stopRequest());
  EXPECT_EQ(meeting->stopRequest()->flags, 0x11u);
  hungUp();
  runFor(100);
  const Meeting::MeetingState& data = meeting->currentMeetingData();
  EXPECT_FALSE(meeting->activeMeeting());
  EXPECT_FALSE(Meeting::currentAttendeeManager());
  EXPECT_FALSE(data.inMeeting);
  EXPECT_FALSE(data.host);
  EXPECT_EQ(data.totalTime, -1);
  EXPECT_FALSE(data.pendingStop);
  EXPECT_EQ(meeting->currentMeetingState(), 0);
}

// A stop with reason 4 calls its number once the meeting has ended (here
// the phone controller has no line, so it refuses and says so); an empty
// number calls nothing.
TEST_F(MeetingControllerTest, AReasonFourStopCallsItsNumberAfterTheMeeting) {
  for (const auto& [number, attempts] : {std::pair<std::string, int>{"+15550100", 1}, {"", 0}}) {
    const int before = logged("[phone] cannot start call.");
    ASSERT_TRUE(hostAndEnter());
    ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{4, 0x1, number}));
    EXPECT_EQ(logged("[phone] cannot start call."), before) << "not before the end";
    hungUp();
    runFor(400);
    EXPECT_FALSE(meeting->activeMeeting());
    EXPECT_EQ(logged("[phone] cannot start call."), before + attempts) << number;
    EXPECT_EQ(logged("[meeting] No call entry for the follow-up"), 0);
  }
}

// A connection lost during a meeting shows in the state the pages read
// ("reconnecting") until it is back. A meeting that ends while its
// connection is lost says why and offers to join again: yes makes the same
// request again; a meeting the user was leaving is not offered.
TEST_F(MeetingControllerTest, ALostConnectionShowsAndAnEndWhileLostOffersToJoinAgain) {
  ASSERT_TRUE(hostAndEnter());
  const Meeting::MeetingState& data = meeting->currentMeetingData();
  for (bool lost : {true, true, false}) {
    const int changed = meetingChangedEvents();
    sessionSays([lost](auto* d) { d->onCallConnectionChanged(lost); });
    EXPECT_EQ(data.reconnecting, lost);
    EXPECT_GE(meetingChangedEvents(), changed);
  }
  EXPECT_EQ(logged("[meeting] Connection lost, reconnecting"), 1);
  EXPECT_EQ(logged("[meeting] Connection restored"), 1);

  sessionSays([](auto* d) { d->onCallConnectionChanged(true); });
  session->active = false;
  sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, ""); });
  runFor(100);
  EXPECT_FALSE(meeting->activeMeeting());
  EXPECT_FALSE(data.reconnecting);
  ASSERT_TRUE(modal());
  EXPECT_EQ(modal()->title, "Connection lost");
  EXPECT_EQ(modal()->message,
            "The connection to the meeting was lost and could not be restored. Do you want to join the meeting again?");
  const int starts = session->count("startCall");
  answer("yes");
  runFor(130);
  EXPECT_EQ(session->count("startCall"), starts + 1);
  EXPECT_TRUE(session->parameters.isModerator) << "the host's meeting is hosted again";
  EXPECT_EQ(session->parameters.meetingId, "5551234");
  joined();
  runFor(400);
  ASSERT_TRUE(meeting->activeMeeting());

  // Left while lost: nothing to offer.
  sessionSays([](auto* d) { d->onCallConnectionChanged(true); });
  ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{1, 0x1, ""}));
  hungUp();
  runFor(1500);
  EXPECT_FALSE(meeting->activeMeeting());
  EXPECT_FALSE(modal());
  EXPECT_EQ(logged("[meeting] Offer to join the meeting again"), 1);
}

// Joined again after a lost connection, the meeting comes back with the
// audio it had: computer audio that ran at the loss (even though the loss
// stopped it) starts with the session again, so no audio question is
// asked; a meeting without computer audio, or one whose computer audio the
// user disconnected, comes back without.
TEST_F(MeetingControllerTest, JoinedAgainAfterALossTheMeetingKeepsItsComputerAudio) {
  struct Row {
    const char* name;
    bool started, stoppedByLoss, disconnected;
    uint32_t initialMedia;
  } rows[] = {
      {"computer audio ran", true, false, false, 1},
      {"computer audio ran and the loss stopped it", true, true, false, 1},
      {"no computer audio", false, false, false, 0},
      {"computer audio disconnected by the user", true, false, true, 0},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(hostAndEnter()) << r.name;
    auto audio = Meeting::currentAudioController();
    ASSERT_TRUE(audio) << r.name;
    auto& voip = Application::App::instance().adaptors.voip;
    if (r.started) voip.deliver([](auto* d) { d->onAudioStarted(); });
    if (r.disconnected) {
      audio->stopAudioCall();
      voip.deliver([](auto* d) { d->onAudioStopped(); });
    }
    sessionSays([](auto* d) { d->onCallConnectionChanged(true); });
    if (r.stoppedByLoss) voip.deliver([](auto* d) { d->onAudioStopped(); });
    session->active = false;
    sessionSays([](auto* d) { d->onCallTerminated(tb::types::CallId{1}, ""); });
    runFor(100);
    ASSERT_TRUE(modal()) << r.name;
    answer("yes");
    runFor(130);
    EXPECT_EQ(session->parameters.initialMedia(), r.initialMedia) << r.name;
    joined();
    runFor(400);
    ASSERT_TRUE(meeting->activeMeeting()) << r.name;
    ASSERT_TRUE(meeting->stopMeeting(Meeting::StopRequest{1, 0x1, ""}));
    hungUp();
    runFor(1500);
    ASSERT_FALSE(meeting->activeMeeting()) << r.name;
  }
}

TEST(MeetingChatRule, Table) {
  struct Row {
    bool conference, chat, conferenceChat;
    int32_t policy;
    bool enabled;
  } rows[] = {
      {false, true, false, 1, false}, {true, false, false, 1, false}, {true, true, false, 0, true},
      {true, true, true, 0, false},   {true, true, true, 1, true},    {true, true, true, 2, true},
      {true, true, true, 3, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Meeting::chatEnabledFor(r.conference, r.chat, r.conferenceChat, r.policy), r.enabled)
        << r.conference << r.chat << r.conferenceChat << " " << r.policy;
}

// Opening the attendee list, the chat or the settings is reported with the
// view it was opened from: the compact view or the main one.
TEST_F(MeetingControllerTest, OpenedPanelsReportTheViewTheyWereOpenedFrom) {
  auto entered = hostAndEnter();
  ASSERT_TRUE(entered);
  auto video = Video::currentVideoController();
  ASSERT_TRUE(video);
  ScopedCapture log;
  auto posted = [&] {
    std::vector<std::string> out;
    for (const std::string& m : log->messages())
      if (m.rfind("[analytics] postAppEvent in_meeting/", 0) == 0) out.push_back(m.substr(36));
    return out;
  };

  video->changeMode(Video::ViewMode::compact);
  ASSERT_TRUE(meeting->compactView());
  meeting->setAttendeeListShown(std::optional<bool>(true));
  meeting->setAttendeeChatShown(std::optional<bool>(true));
  screen->showSettings(0);
  screen->reportSettingsAccess("");
  screen->reportSettingsAccess("shortcut");
  screen->closeSettings();

  video->changeMode(Video::ViewMode::gallery);
  ASSERT_FALSE(meeting->compactView());
  // Each view keeps its own panels: these open anew in the main view, and
  // closing one reports nothing.
  meeting->setAttendeeListShown(std::optional<bool>(true));
  meeting->setAttendeeChatShown(std::optional<bool>(true));
  meeting->setAttendeeChatShown(std::optional<bool>(false));
  screen->showSettings(0);
  screen->reportSettingsAccess("");
  screen->closeSettings();
  // Settings not shown: nothing to report.
  screen->reportSettingsAccess("");

  EXPECT_EQ(posted(), (std::vector<std::string>{
                          "attendee_list label \"compact\"",
                          "chat_open label \"compact mode\"",
                          "access_meeting_settings label \"compact\"",
                          "access_meeting_settings label \"shortcut\"",
                          "attendee_list label \"main\"",
                          "chat_open label \"main window\"",
                          "access_meeting_settings label \"main\"",
                      }));
  entered.reset();
  video.reset();
  hungUp();
  runFor(100);
  EXPECT_FALSE(meeting->activeMeeting());
}

}  // namespace
}  // namespace qrv_test
