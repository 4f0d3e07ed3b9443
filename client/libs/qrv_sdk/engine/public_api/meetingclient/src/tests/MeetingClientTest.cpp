/*
 * Drives a meeting client through calls on the service loop and checks what comes out at its
 * edges. A test pushes in at one of three levels: the client's own methods, the transport
 * callbacks of the VoIP client, or notices fed to the VoIP session by callState and mediaState.
 * Results are read from the delegate journal, the notices recorded in sip, the client's getters
 * and the captured log. Table tests that need a new client call TearDown and SetUp for each row.
 * The journal and sip outlive that restart, so rows that count or compare entries have to clear
 * them.
 */
#include <algorithm>

#include "MeetingFixture.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "voip/src/AudioEngine.h"
#include "meetingclient/src/VideoController.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/VoIPException.h"

namespace meeting_client_test {

using qrv_test::MeetingFixture;
using Events = std::vector<std::string>;

class MeetingClientTest : public MeetingFixture {
 protected:
  // Copies the notices of one kind in the order they were recorded, counting from the last
  // sip.clear(). The copies stay usable after a later clear.
  std::vector<gn::Notice> noticesOf(int32_t kind) {
    std::vector<gn::Notice> out;
    for (auto& n : sip.notices())
      if (n.kind() == kind) out.push_back(n);
    return out;
  }
  // Does not hop to the loop itself, unlike attend() in the fixture, so call it inside onLoop. Id
  // 7 makes the attendee the client's own one, because callState reports 7 as the own session id
  // by default.
  void addAttendee(uint32_t id, uint32_t media = 0) {
    auto a = std::make_shared<tb::MeetingAttendee>(tb::types::SessionId{id});
    a->setMediaFlags(media);
    client->getAttendeesManager()->add(a);
  }
};

// Follows one call through connection, audio, video and termination without clearing the journal,
// so the list compared at the end holds all that the delegates heard since the start.
TEST_F(MeetingClientTest, CallRunsFromStartToTerminationWithTheDelegateCallsInOrder) {
  qrv_test::ScopedCapture log;
  int32_t callId = startAndConnect();
  // The first call of a freshly started service has id 0, so 0 is a real call here and -1 is the
  // refusal.
  EXPECT_EQ(callId, 0);
  EXPECT_TRUE(log->contains("[tb] started call callId = 0"));
  auto starts = noticesOf(gn::Notice::StartCall);
  ASSERT_EQ(starts.size(), 1u);
  // The values trace back to validParameters(): the URL gains a trailing slash, and ToNumber joins
  // phone number and meeting id with an underscore, 5550100 and 777 giving 5550100_777. SessionId
  // 11 is the one passed in, not the own id 7 that arrives later.
  EXPECT_EQ(starts[0].get("info"),
            "{\"SbcUrl\":\"wss://sbc.test/\",\"ToNumber\":\"5550100_777\",\"UserName\":\"Ann\","
            "\"UserEmail\":\"ann@example.test\",\"UserNumber\":\"5550199\",\"UserToken\":\"TOKEN-1\","
            "\"ChatMode\":3,\"SessionId\":11,\"SessionKey\":12}");
  EXPECT_TRUE(client->isCallActive());
  // The own id comes from the session_id of the call state notice; the sessionId 11 of the
  // parameters does not replace it.
  EXPECT_EQ(client->getOwnSessionId(), (tb::types::SessionId{7}));
  EXPECT_EQ(client->getMeetingId(), "777");
  EXPECT_TRUE(log->contains("[tb][meetingclient] clientId = 7"));

  // Audio active twice (the VoIP client raises 3 while held): one report.
  onLoop([&] {
    // States 3 and 4 for media type 1 both count as active audio. They are raised on the VoIP
    // client directly, in a single handler, so the second comes while audio is already active.
    voip().onTransportMediaStateChanged(1, 3);
    voip().onTransportMediaStateChanged(1, 4);
  });
  auto msgs = log->messages();
  // std::count compares whole messages, so any change to the wording of this log line brings the
  // count to 0.
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Audio ST_Active"), 1);
  EXPECT_TRUE(client->isAudioMediaActive());
  EXPECT_TRUE(voip().getAudioEngine()->speechLevelsAnnounce());
  // The media dispatcher polls the levels through the same switch.
  EXPECT_TRUE(voip().getAudioEngine()->speechLevelsReport());
  EXPECT_TRUE(voip().getAudioEngine()->speechLevelsActive());

  // Media type 4 is video; state 4 starts it and state 7 ends it. These go in as session notices,
  // the longer way round than the direct calls above.
  mediaState(4, 4);
  EXPECT_TRUE(client->isVideoMediaActive());
  mediaState(4, 7);
  EXPECT_FALSE(client->isVideoMediaActive());
  mediaState(1, 7);
  EXPECT_FALSE(client->isAudioMediaActive());
  // The speech levels follow the audio media: they were on while it was active and go off with its
  // state 7.
  EXPECT_FALSE(voip().getAudioEngine()->speechLevelsActive());

  // Call state 7 ends the call. The termination has to be reported before the session is closed,
  // and audio media changes leave no entry among the delegate events.
  callState(7);
  EXPECT_EQ(delegates.journal.events,
            (Events{"onCallConnected", "onVideoMediaStarted", "onVideoMediaStopped", "onCallTerminated(0,'')",
                    "onSessionClosed"}));
  EXPECT_TRUE(client->isSessionTerminated());
  EXPECT_FALSE(client->isCallActive());
  EXPECT_EQ(client->getOwnSessionId(), tb::MeetingClient::kNoSession);
  EXPECT_TRUE(client->isScreenSharingStopping() == false);  // reset with the session state
}

// Termination of a retained call says so and keeps the own screen sharing;
// otherwise sharing is stopped and the reason is empty.
TEST_F(MeetingClientTest, TerminationReportsARetainedCallAndSparesItsSharing) {
  // The retained row expects the reason 'retained' and no stopScreenSharing in the log; the plain
  // row expects an empty reason and the stop.
  struct Case {
    bool retain;
    const char* ended;
    bool sharingStopped;
  } cases[] = {{true, "onCallTerminated(0,'retained')", false}, {false, "onCallTerminated(0,'')", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retain);
    // Each row gets a new service and client. The first row throws away the pair that the test
    // framework just set up, and the last pair is left for the framework's own TearDown.
    TearDown();
    SetUp();
    // Opened after the restart, so nothing that TearDown logs for the previous client can pass for
    // a stopScreenSharing of this row.
    qrv_test::ScopedCapture log;
    int32_t callId = startAndConnect();
    // Flag 2 is screen sharing, so the own attendee is sharing when the call ends and there is
    // something to stop or to spare.
    onLoop([&] { addAttendee(7, 2); });
    if (c.retain) onLoop([&] {
        // The request on the client and the retention in the VoIP client are both in place before
        // state 7 arrives.
        client->setRetainRequest(callId);
        voip().retainCall(callId);
      });
    callState(7);
    // Guards the index below: with fewer than two events, size() - 2 would wrap round to a huge
    // unsigned number.
    ASSERT_GE(delegates.journal.events.size(), 2u);
    EXPECT_EQ(delegates.journal.events[delegates.journal.events.size() - 2], c.ended);
    EXPECT_EQ(delegates.journal.events.back(), "onSessionClosed");
    EXPECT_EQ(log->contains("stopScreenSharing"), c.sharingStopped);
    // The attendee added above is gone in both rows, so retaining a call does not keep its
    // attendee list.
    EXPECT_EQ(client->getAttendeesManager()->countAttendees(-2), 0);
    delegates.journal.events.clear();
  }
}

// Leaves out one delegate at a time and expects the start to be refused with a log line naming it.
// One client serves all the rounds, since a refused start must leave nothing behind.
TEST_F(MeetingClientTest, EachMissingDelegateRefusesTheStart) {
  // The position in this table is the skip index of Delegates::install, so both orders must change
  // together. Index 2, for example, leaves out the VoIP delegate.
  const char* names[] = {"m_pSessionNotificationsDelegate",
                         "m_pScreenSharingNotificationsDelegate",
                         "m_pVoIPNotificationsDelegate",
                         "m_pAttendeeNotificationsDelegate",
                         "m_pBundledAttendeeNotificationsDelegate",
                         "m_pChatNotificationsDelegate",
                         "m_pRawRTMessageNotificationsDelegate",
                         "m_pSpeakerNotificationsDelegate",
                         "m_pRecordingBroadcasterNotificationsDelegate",
                         "m_pPresentationBroadcasterNotificationsDelegate",
                         "m_pSPCRecordingNotificationsDelegate",
                         "m_pVideoNotificationsDelegate"};
  auto rtBefore = client->getRTNotificationsController();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(names[i]);
    qrv_test::ScopedCapture log;
    // Starts at 0, a valid call id, so the -1 expected below can only come from the start itself.
    int32_t id = 0;
    onLoop([&] {
      // Installing sets all twelve again, which puts back the delegate left out in the round
      // before.
      delegates.install(*client, i);
      id = client->startMeetingSession(qrv_test::validParameters());
    });
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(log->contains(std::string(names[i]) + " should not be equal to 0"));
    EXPECT_TRUE(log->contains("New call was not started due to invalid startup parameters"));
  }
  // Twelve refused starts must not have handed a single notice of any kind to the SIP engine.
  EXPECT_EQ(sip.size(), 0u);
  EXPECT_EQ(client->getRTNotificationsController(), rtBefore);  // no controller made again
}

// Checks the parameter rules on their own first, then that the client applies them, and last that
// a running call blocks another start.
TEST_F(MeetingClientTest, InvalidParametersAndASecondCallAreRefused) {
  // The PIN matters for a moderator only: "12a" is refused with isModerator set and accepted
  // without it. The word host passes as a PIN in any mix of case.
  struct Case {
    const char* what;
    std::function<void(tb::MeetingSessionParameters&)> change;
    bool valid;
  } cases[] = {
      {"no number", [](auto& p) { p.phoneNumber.clear(); }, false},
      {"no URL", [](auto& p) { p.wsURL.clear(); }, false},
      {"letters in a moderator's PIN", [](auto& p) { p.isModerator = true; p.hostPin = "12a"; }, false},
      {"host in any case", [](auto& p) { p.isModerator = true; p.hostPin = "HoSt"; }, true},
      {"letters in a guest's PIN", [](auto& p) { p.hostPin = "12a"; }, true},
  };
  // Each row changes one thing in an otherwise valid set, so the result can be put down to that
  // change.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tb::MeetingSessionParameters p = qrv_test::validParameters();
    c.change(p);
    EXPECT_EQ(p.areValidForStart(), c.valid);
  }

  qrv_test::ScopedCapture log;
  tb::MeetingSessionParameters bad = qrv_test::validParameters();
  bad.wsURL.clear();
  int32_t id = 0;
  onLoop([&] {
    delegates.install(*client);
    id = client->startMeetingSession(bad);
  });
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(log->contains("m_xMeetingSessionParameters.areValidForStart() should not be equal to 0"));

  // The same client starts normally after the refusal, so a bad start does not leave it blocked.
  startAndConnect();
  onLoop([&] { id = client->startMeetingSession(qrv_test::validParameters()); });
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(log->contains("There is active call already"));
  // Only the good start reached the SIP engine; neither the one without a URL nor the second call
  // added a StartCall.
  EXPECT_EQ(noticesOf(gn::Notice::StartCall).size(), 1u);
}

// The target is phone number and meeting id, then the PIN for a moderator, then the locale if
// there is one, all joined by underscores.
TEST_F(MeetingClientTest, CallTargetCarriesTheHostPinOnlyForAModerator) {
  struct Case {
    bool moderator;
    const char* locale;
    const char* target;
  } cases[] = {
      {true, "", "5550100_777_4321"},
      {true, "de-DE", "5550100_777_4321_de-DE"},
      {false, "", "5550100_777"},
      {false, "fr", "5550100_777_fr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TearDown();
    SetUp();
    auto p = qrv_test::validParameters();
    p.isModerator = c.moderator;
    // Set for guests as well, so its absence from their target shows that the moderator flag
    // decides and not an empty PIN.
    p.hostPin = "4321";
    p.locale = c.locale;
    onLoop([&] {
      delegates.install(*client);
      client->startMeetingSession(p);
    });
    auto starts = noticesOf(gn::Notice::StartCall);
    ASSERT_EQ(starts.size(), 1u);
    // The closing quote in the search text makes the match exact. Without it 5550100_777 would
    // also be found at the front of 5550100_777_4321.
    EXPECT_NE(starts[0].get("info").find(std::string("\"ToNumber\":\"") + c.target + "\""), std::string::npos)
        << starts[0].get("info");
    // The recorder is not renewed by SetUp; without this the next row would find two StartCall
    // notices.
    sip.clear();
  }
}

// The start flags are bits with the same values as the media kinds: 5 is 1 + 4 and asks for audio
// and video. With the voice engine not activated the audio bit is dropped and only 4 remains.
TEST_F(MeetingClientTest, StartMediaAddsAudioOnlyWithTheVoiceEngineActivated) {
  struct Case {
    uint32_t flags;
    bool activated;
    std::vector<int32_t> media;  // empty: no media request at all
  } cases[] = {{5, true, {1, 4}}, {5, false, {4}}, {0, true, {}}, {2, true, {2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " " << c.activated);
    TearDown();
    SetUp();
    // Has to be set before the start below, and after SetUp so that it applies to this row's
    // client.
    engines.voice->activated = c.activated;
    auto p = qrv_test::validParameters();
    p.startMedia = c.flags;
    startAndConnect(p);  // call state 4 sends what waited
    auto sets = noticesOf(gn::Notice::SetMedia);
    if (c.media.empty()) {
      EXPECT_TRUE(sets.empty());
      continue;
    }
    // All requested kinds travel in one notice. The comparison below depends on order too, so 1
    // has to come before 4.
    ASSERT_EQ(sets.size(), 1u);
    std::vector<int32_t> kinds;
    for (const auto& [kind, options] : sets[0].media()) kinds.push_back(kind);
    EXPECT_EQ(kinds, c.media);
    sip.clear();
  }
}

// The transport's result codes, as the VoIP client raises them.
TEST_F(MeetingClientTest, TransportCodesBecomeDelegateCalls) {
  startAndConnect();
  // Connecting has already left onCallConnected in the journal, which would spoil the first row's
  // exact comparison.
  delegates.journal.events.clear();
  // The rows share one client and run in order. "mute" and "unmute" raise the same code 1, and the
  // result depends on the state the previous row left. Each operation has its own failure code, 6
  // for mute, 7 for hold and 8 for DTMF, so 6 is a failure for mute but unexpected for hold.
  // "start failed" ends the session, yet the later rows still reach the delegates, because ending
  // is not cleanup.
  struct Case {
    const char* what;
    std::function<void(gn::VoIPClient&)> raise;
    Events expected;
    const char* warning;
  } cases[] = {
      {"started", [](auto& v) { v.onTransportCallStarted(1); }, {"onCallStarted"}, nullptr},
      {"starting", [](auto& v) { v.onTransportCallStarted(2); }, {}, nullptr},
      {"start failed",
       [](auto& v) { v.onTransportCallStarted(10); },
       {"onCallStartFailed(10)", "onCallTerminated(0,'')", "onSessionClosed"},
       nullptr},
      {"start odd", [](auto& v) { v.onTransportCallStarted(4); }, {},
       "MeetingClient::onTransportCallStarted(iCode): unexpected iCode = 4"},
      {"mute", [](auto& v) { v.onTransportCallMuted(1); }, {"onMuted"}, nullptr},
      {"unmute", [](auto& v) { v.onTransportCallMuted(1); }, {"onUnmuted"}, nullptr},
      {"mute failed", [](auto& v) { v.onTransportCallMuted(6); }, {"onMuteFailed(6)"}, nullptr},
      {"hold", [](auto& v) { v.onTransportCallHeld(1); }, {"onHeld"}, nullptr},
      {"hold failed", [](auto& v) { v.onTransportCallHeld(7); }, {"onHoldFailed(7)"}, nullptr},
      {"hold odd", [](auto& v) { v.onTransportCallHeld(6); }, {},
       "MeetingClient::onTransportCallHeld(iCode): unexpected iCode = 6"},
      {"dtmf", [](auto& v) { v.onTransportDTMFSent(1); }, {"onDTMFSent"}, nullptr},
      {"dtmf failed", [](auto& v) { v.onTransportDTMFSent(8); }, {"onDTMFFailed(8)"}, nullptr},
      {"message odd", [](auto& v) { v.onTransportMessageSent(2); }, {},
       "MeetingClient::onTransportMessageSent(iCode): unexpected iCode = 2"},
      {"state notified", [](auto& v) { v.onTransportCallStateChanged(5); }, {"onCallStateNotified"}, nullptr},
      {"state odd", [](auto& v) { v.onTransportCallStateChanged(3); }, {},
       "MeetingClient::onTransportCallStateChanged(iState): unexpected iState = 3"},
      {"media odd", [](auto& v) { v.onTransportMediaStateChanged(4, 5); }, {},
       "MeetingClient::onTransportMediaStateChanged(iState): unexpected iState = 5"},
      {"retained ended", [](auto& v) { v.onTransportRetainedCallStateChanged(5, 7); },
       {"onCallTerminated(5,'')"}, nullptr},
      {"hung up", [](auto& v) { v.onTransportCallHungUp(1); }, {"onCallHungUp(0)"}, nullptr},
      {"dropped", [](auto& v) { v.onTransportCallHungUp(11); }, {"onCallTerminated(0,'')", "onSessionClosed"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qrv_test::ScopedCapture log;
    onLoop([&] { c.raise(voip()); });
    EXPECT_EQ(delegates.journal.events, c.expected);
    // A null warning means that the log is not looked at, not that it must be empty.
    if (c.warning) {
      EXPECT_TRUE(log->contains(c.warning));
    }
    delegates.journal.events.clear();
  }
  // The muted state went on and off again through the two successes; the failed mute with code 6
  // must not have flipped it.
  EXPECT_FALSE(client->isClientMuted());

  // A retain request swallows the hang-up.
  onLoop([&] {
    // Code 1 gave onCallHungUp(0) in the table above; with a retain request for call 0 the same
    // code must stay silent.
    client->setRetainRequest(0);
    voip().onTransportCallHungUp(1);
  });
  EXPECT_TRUE(delegates.journal.events.empty());
}

TEST_F(MeetingClientTest, ScreenSharingBroadcastStateReachesItsDelegate) {
  startAndConnect();
  delegates.journal.events.clear();
  onLoop([&] {
    // Type 2 is screen sharing. The second call carries 1 for its last argument, so
    // presenterMedia() would turn true below if the video broadcast were not ignored.
    voip().onTransportMediaBroadcastChanged(2, 1, 0);
    voip().onTransportMediaBroadcastChanged(4, 1, 1);  // other media: nothing
  });
  EXPECT_EQ(delegates.journal.events, (Events{"onMediaBroadcastState(1,0)"}));
  EXPECT_TRUE(client->getScreenSharingController()->mediaBroadcastEnabled());
  EXPECT_FALSE(client->getScreenSharingController()->presenterMedia());
}

// A start is held back while the own attendee has audio (flag 1) and the welcome prompt has not
// ended. Both calls still return true, so true means accepted and not sent.
TEST_F(MeetingClientTest, VideoStartWaitsForTheWelcomePromptWhileOwnAudioRuns) {
  startAndConnect();
  onLoop([&] { addAttendee(7, 1); });
  sip.clear();
  bool first = false, second = false;
  onLoop([&] {
    first = client->startVideo(true, false);
    second = client->startVideo(false, true);
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(sip.size(), 0u);
  onLoop([&] {
    // Marks the prompt as ended before the held-back starts are run, in the order in which they
    // were asked for.
    client->setEndOfWelcome(true);
    client->executeDelayedCommands();
  });
  // The request may leave later than the handler that triggered it, so the test waits for the
  // notice instead of checking at once.
  ASSERT_TRUE(runUntil([&] { return !noticesOf(gn::Notice::SetMedia).empty(); }));
  auto sets = noticesOf(gn::Notice::SetMedia);
  ASSERT_EQ(sets.size(), 1u);  // the VoIP client folds the two requests into one
  EXPECT_EQ(sets[0].get("br_force"), "1");
  EXPECT_FALSE(client->isVideoPresenterRequested());  // the second start ran last
}

// Without a retained call the VoIP client is stopped and one EndCall goes out. With one, neither
// happens, yet the meeting client no longer counts its call as active in either row.
TEST_F(MeetingClientTest, StopActiveCallHangsUpOnlyWithoutRetainedCalls) {
  struct Case {
    bool retained;
    bool hungUp;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retained);
    TearDown();
    SetUp();
    int32_t callId = startAndConnect();
    if (c.retained) onLoop([&] { voip().retainCall(callId); });
    // Removes what the previous row and its TearDown recorded, so the EndCall count below belongs
    // to this row's stop alone.
    sip.clear();
    qrv_test::ScopedCapture log;
    onLoop([&] { client->stopActiveCall(); });
    EXPECT_TRUE(log->contains("stopActiveCall"));
    EXPECT_EQ(log->contains("stopClient"), c.hungUp);
    EXPECT_EQ(noticesOf(gn::Notice::EndCall).size(), c.hungUp ? 1u : 0u);
    EXPECT_FALSE(client->isCallActive());
  }
}

// With a retained call, cleanup drops the real-time controller but keeps the VoIP client and the
// session delegate, which can then still report that call's end. TearDown runs cleanup again
// afterwards, so cleanup has to bear being repeated.
TEST_F(MeetingClientTest, CleanupKeepsTheVoIPClientForRetainedCallsOnly) {
  int32_t callId = startAndConnect();
  onLoop([&] {
    voip().retainCall(callId);
    client->cleanupSessionState();
  });
  EXPECT_NE(client->getVoIPClient(), nullptr);
  EXPECT_NE(client->getSessionNotificationsDelegate(), nullptr);
  EXPECT_EQ(client->getRTNotificationsController(), nullptr);
}

// Events that still come after cleanup find no delegate and are dropped.
TEST_F(MeetingClientTest, EventsAfterCleanupAreDropped) {
  startAndConnect();
  onLoop([&] { client->cleanupSessionState(); });
  EXPECT_EQ(client->getVoIPClient(), nullptr);
  EXPECT_EQ(client->getSessionNotificationsDelegate(), nullptr);
  delegates.journal.events.clear();
  // Calls the client directly, since voip() dereferences the VoIP client and that is already null
  // here.
  onLoop([&] {
    client->onTransportCallStateChanged(4);
    client->onTransportCallMuted(1);
    client->onTransportMediaStateChanged(4, 4);
    client->onTransportCallStateChanged(7);
    client->onConferenceStarted();
  });
  EXPECT_TRUE(delegates.journal.events.empty());
}

// The client and its controllers keep each other alive until cleanup drops
// the controllers; nothing left behind (pending commands, held-back video
// starts) may keep them alive after that.
TEST_F(MeetingClientTest, CleanupWithoutRetainedCallsFreesTheClientAndItsControllers) {
  startAndConnect();
  onLoop([&] {
    addAttendee(7, 1);
    client->startVideo(true, false);  // held back until the welcome prompt ends
    // The timer is still pending when cleanup runs, as is the unanswered command below; a strong
    // reference to the client held by either would show up as a weak pointer that does not expire.
    client->armDropTimer(600000, 0);
    client->getRTNotificationsController()->sendCommand("QA-MODE", "True",
                                                         [](uint32_t, tb::types::RTResponseCodes, const std::string&) {});
  });
  // Taken before cleanup, because the getters no longer hand out the dropped controllers
  // afterwards.
  std::weak_ptr<tb::MeetingClient> weakClient = client;
  std::weak_ptr<tb::AttendeesManager> weakManager = client->getAttendeesManager();
  std::weak_ptr<tb::RTNotificationsController> weakRT = client->getRTNotificationsController();
  onLoop([&] { client->cleanupSessionState(); });
  // Gives up the fixture's own reference; TearDown checks for an empty client and skips its
  // cleanup then.
  client.reset();
  // Lets handlers that are still queued run and release what they captured before the pointers are
  // checked.
  pump();
  EXPECT_TRUE(weakClient.expired());
  EXPECT_TRUE(weakManager.expired());
  EXPECT_TRUE(weakRT.expired());
}

// Starting from the pre-lobby reuses the video controller made by createControllers(), and the
// engine's agent must be that same object. The chat controller is replaced all the same.
TEST_F(MeetingClientTest, FromPreLobbyKeepsTheFirstVideoController) {
  auto first = client->getVideoController();
  auto firstChat = client->getChatController();
  auto p = qrv_test::validParameters();
  p.fromPreLobby = true;
  onLoop([&] {
    delegates.install(*client);
    client->startMeetingSession(p);
  });
  EXPECT_EQ(client->getVideoController(), first);
  EXPECT_NE(client->getChatController(), firstChat);
  EXPECT_EQ(voip().getVideoEngine()->agent(), static_cast<gn::VideoEngine::Agent*>(first.get()));
}

// The own attendee's media flags (1 audio, 2 screen sharing, 4 video) as
// the join notices change them.
TEST_F(MeetingClientTest, OwnMediaFlagChangesBecomeDelegateCalls) {
  startAndConnect();
  // Id 7 is the own session id, so getOwnAttendee() finds this attendee in each row.
  onLoop([&] { addAttendee(7); });
  // Only bits that differ count: 0 to 5 changes audio and video and gives two calls, audio first,
  // while 3 to 3 gives none. Screen sharing, bit 2, is logged but reaches no delegate. Each row
  // states both values, so it does not depend on where the previous row ended.
  struct Case {
    uint32_t previous;
    uint32_t now;
    Events expected;
    const char* logged;
  } cases[] = {
      {0, 1, {"onAudioStarted"}, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Audio Active"},
      {1, 0, {"onAudioStopped"}, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Audio Inactive"},
      {0, 5, {"onAudioStarted", "onVideoActivated"}, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Video Active"},
      {4, 0, {"onVideoDeactivated"}, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Video Inactive"},
      {0, 2, {}, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_ScreenSharing Active (Presenter: 0)"},
      {2, 0, {}, "MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_ScreenSharing Inactive"},
      {3, 3, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.previous << "->" << c.now);
    delegates.journal.events.clear();
    qrv_test::ScopedCapture log;
    onLoop([&] {
      // The new flags must be in place first: the client is passed only the previous ones and
      // reads the present ones from the attendee.
      client->getOwnAttendee()->setMediaFlags(c.now);
      client->onOwnMediaFlagsChanged(c.previous);
    });
    EXPECT_EQ(delegates.journal.events, c.expected);
    if (c.logged) {
      EXPECT_TRUE(log->contains(c.logged));
    }
  }
}

// Audio going inactive ends the wait for the welcome prompt: held-back
// video starts go out.
TEST_F(MeetingClientTest, OwnAudioEndingRunsTheHeldBackStarts) {
  startAndConnect();
  onLoop([&] {
    addAttendee(7, 1);
    client->startVideo(false, false);
  });
  // Runs the loop dry first, so the empty list shows that the start is really held back and not
  // just still queued.
  pump();
  EXPECT_TRUE(noticesOf(gn::Notice::SetMedia).empty());
  qrv_test::ScopedCapture log;
  onLoop([&] {
    // Flags go from 1 to 0 with no setEndOfWelcome call, so the end of the audio alone releases
    // the start.
    client->getOwnAttendee()->setMediaFlags(0);
    client->onOwnMediaFlagsChanged(1);
  });
  EXPECT_TRUE(log->contains("Execute delayed video command"));
  EXPECT_TRUE(runUntil([&] { return !noticesOf(gn::Notice::SetMedia).empty(); }));
}

// The withdrawal needs all three: a moderator, an open proposal and a stop that includes the
// group. Each further row takes away exactly one of them, and the stop itself succeeds in all
// four.
TEST_F(MeetingClientTest, StoppingVideoWithdrawsTheSpeakersProposalForAModerator) {
  struct Case {
    bool moderator;
    bool proposal;
    bool alsoGroup;
    bool withdrawn;
  } cases[] = {{true, true, true, true}, {false, true, true, false}, {true, false, true, false},
               {true, true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.moderator << c.proposal << c.alsoGroup);
    TearDown();
    SetUp();
    auto p = qrv_test::validParameters();
    p.isModerator = c.moderator;
    startAndConnect(p);
    onLoop([&] {
      tb::GroupState speakers{2};
      // This flag stands for the open proposal in the group's state.
      speakers.flagB = c.proposal;
      client->getGroupDescriptor()->setState(speakers);
    });
    // Drops the messages sent while connecting, so that those read below come from the stop.
    sip.clear();
    bool stopped = false;
    onLoop([&] { stopped = client->stopVideoCall(c.alsoGroup); });
    EXPECT_TRUE(stopped);
    bool sent = false;
    for (auto& n : sip.notices())
      if (n.kind() == gn::Notice::Message) {
        const std::string& line = n.get("msg");
        // Holds for each message sent, so an unrelated command line would fail the test as well.
        // The text between prefix and ending is left open.
        EXPECT_EQ(line.rfind("VIDEO-PROPOSAL-GROUP ", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" False Speaker")) << line;
        sent = true;
      }
    EXPECT_EQ(sent, c.withdrawn);
  }
}

TEST_F(MeetingClientTest, ScreenSharingMediaNeedsOnlyAVoIPClient) {
  // Both start with the opposite of the expected result, so a handler that never ran cannot pass.
  bool before = false, stopBefore = true;
  onLoop([&] {
    delegates.install(*client);
    client->startMeetingSession(qrv_test::validParameters());
    // The call has been started but has not reached state 4 yet, which is enough for starting the
    // media and too early for stopping it.
    before = client->startScreenSharingMedia(true, false);
    stopBefore = client->stopScreenSharingMedia();
  });
  EXPECT_TRUE(before);
  EXPECT_FALSE(stopBefore);  // stopping needs an established call
  callState(4);
  bool stopped = false;
  onLoop([&] { stopped = client->stopScreenSharingMedia(); });
  EXPECT_TRUE(stopped);
  // The stop has only been requested at this point, so the client reports it as still going on.
  EXPECT_TRUE(client->isScreenSharingStopping());
}

TEST_F(MeetingClientTest, ScreenSharingEngineAttachesOnceTheConferenceIsKnown) {
  startAndConnect();
  auto* engine = client->getScreenSharingEngine();
  onLoop([&] { client->attachScreenSharingEngine(); });
  EXPECT_EQ(engine->agent(), nullptr);  // conference number still 0
  onLoop([&] {
    tb::ConferenceDescriptor::Values v;
    // The two numbers differ so that they cannot be mixed up: the engine is given conferenceNumber
    // 4242, while getConferenceId() returns conferenceId 3.
    v.conferenceId = 3;
    v.conferenceNumber = 4242;
    client->getConferenceDescriptor()->update(v);
    client->attachScreenSharingEngine();
  });
  EXPECT_EQ(engine->agent(), static_cast<gn::ScreenSharingEngine::Agent*>(client->getScreenSharingController().get()));
  EXPECT_EQ(engine->conferenceId(), 4242u);
  EXPECT_EQ(client->getConferenceId(), 3u);
  // Attribute 9 was never set, and -1 stands for a missing value.
  EXPECT_EQ(client->getConferenceAttributeValue(9), -1);
}

// Rates come from the difference to the previous reading, so asking for the stats changes what the
// next call returns. An interval shorter than a second counts as one second.
TEST_F(MeetingClientTest, ScreenSharingRatesNeverDivideByZero) {
  startAndConnect();
  auto* engine = static_cast<gn::fakes::NoopScreenSharingEngine*>(client->getScreenSharingEngine());
  engine->transport.addSent(1000);
  engine->transport.addReceived(2000);
  auto first = client->getScreenSharingStats();
  // 500 more bytes are 4000 bits, and over the one-second minimum that gives 4000 bits per second.
  // Nothing more was received, so that rate is 0 although the total stays at 2000.
  engine->transport.addSent(500);
  auto second = client->getScreenSharingStats();  // well under a second later
  EXPECT_EQ(first.sentBytes, 1000u);
  EXPECT_EQ(second.sentBytes, 1500u);
  EXPECT_EQ(second.receivedBytes, 2000u);
  EXPECT_EQ(second.sentBitsPerSecond, 4000u);
  EXPECT_EQ(second.receivedBitsPerSecond, 0u);
}

}  // namespace meeting_client_test
