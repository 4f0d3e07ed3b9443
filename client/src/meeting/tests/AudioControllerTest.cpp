// The meeting's audio controller in an entered conference on a fake SDK
// session, VoIP feature and attendees: computer audio, the mute button and
// its policies, the temporary unmute, the automatic mute on entry and a
// telephone line joining the user.
#include <gtest/gtest.h>

#include "common/Logger.h"
#include "MeetingFixture.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/audio/AudioController.h"
#include "meeting/audio/VoIPControl.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "notifications/NotificationController.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"

namespace qrv_test {
namespace {

using Meeting::AudioController;
using SoftMute = AudioController::SoftMute;

class FakeVoIP : public Meeting::VoIPControl {
 public:
  bool start() override {
    calls.push_back("start");
    return accepts;
  }
  bool stop() override {
    calls.push_back("stop");
    return accepts;
  }
  bool isVoIPCallActive() override { return active; }
  void setSoftMuteMode(uint32_t mode) override { calls.push_back("softMute " + std::to_string(mode)); }

  std::vector<std::string> calls;
  bool active = false;
  bool accepts = true;
};

// The SDK attendee of the local user: records what is asked of it.
class RecordingAttendee : public tb::MeetingAttendee {
 public:
  using tb::MeetingAttendee::MeetingAttendee;
  void muteWithPrompt(bool prompt) override { calls.push_back(std::string("mute ") + (prompt ? "prompt" : "quiet")); }
  void unmuteWithPrompt(bool prompt) override {
    calls.push_back(std::string("unmute ") + (prompt ? "prompt" : "quiet"));
  }
  void qaRequest(bool on) override { calls.push_back(std::string("qaRequest ") + (on ? "on" : "off")); }
  uint32_t getConnectionCount() const override { return connections; }
  // The SDK never calls an attendee in a breakout room strictly muted; the
  // conference's host may still have locked its line.
  bool hasStrictMute() const override { return forcedStrict || tb::MeetingAttendee::hasStrictMute(); }

  std::vector<std::string> calls;
  uint32_t connections = 1;
  bool forcedStrict = false;
};

class AudioControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    Meeting::setVoIPControlLookup([this] { return voip; });
    PrivacyManager::resetTestHooks();
    if (auto n = Application::App::getNotificationController()) n->start();
  }
  void TearDown() override {
    Meeting::setVoIPControlLookup(nullptr);
    PrivacyManager::resetTestHooks();
    Meeting::AudioController::timeLimits() = {};
    if (auto n = Application::App::getNotificationController()) n->stop();
    MeetingFixture::TearDown();
  }

  // Enters a conference as host or participant among `count` attendees
  // (the local one, 42, included) with the subscription's entry tone.
  std::shared_ptr<AudioController> enter(bool host, int count = 2, const std::string& tone = "on") {
    attendeeSdk->attendees.clear();
    self = std::make_shared<RecordingAttendee>(tb::types::SessionId{42});
    self->setConnectionKind(0);
    self->setSelf(true);
    if (host) self->setRole(tb::types::CallRole::Moderator);
    attendeeSdk->attendees[42] = self;
    for (int i = 1; i < count; ++i) attendeeSdk->add(42 + i);
    auto s = web->subscriptions["number:+15550100/123456"];
    s->audio_attrs.entry_and_exit_tone = tone;
    if (host)
      meeting->hostMeeting(s, std::nullopt);
    else
      meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    auto audio = Meeting::currentAudioController();
    EXPECT_TRUE(audio);
    return audio;
  }

  // The SDK's mute notice for the local attendee.
  void muteNotice(bool muted, tb::types::MutePolicy policy = tb::types::MutePolicy::Relaxed) {
    self->setMuted(muted);
    self->setMutePolicy(policy);
    Application::App::instance().adaptors.bundledAttendee.deliver([muted, policy](auto* d) {
      d->onAttendeeMuteChanged(tb::types::SessionId{42}, tb::types::MutePolicy::None, policy,
                               tb::types::MutePolicy::None, muted);
    });
  }
  template <class F>
  void voipSays(F call) {
    Application::App::instance().adaptors.voip.deliver(call);
  }
  int audioEvents() const { return int(std::count(events.begin(), events.end(), "meeting-audio-change")); }
  size_t noticesQueued() const {
    auto n = Application::App::getNotificationController();
    return n && n->queue() ? n->queue()->entries() : 0;
  }

  std::shared_ptr<FakeVoIP> voip = std::make_shared<FakeVoIP>();
  std::shared_ptr<RecordingAttendee> self;
};

TEST_F(AudioControllerTest, ComputerAudioStartsStopsAndAFailedStartCanBeRetried) {
  auto audio = enter(false);
  ASSERT_TRUE(audio);
  AudioController::timeLimits().startMs = 1000;
  auto lobby = meeting->lobbyController();

  // With the lobby: the lobby's audio choice is shown instead.
  audio->startAudioCall(true);
  EXPECT_TRUE(lobby->shown());
  EXPECT_EQ(audio->state().mode, 1);
  EXPECT_TRUE(voip->calls.empty());
  lobby->setShown(false);
  EXPECT_EQ(audio->state().mode, 0);

  audio->startAudioCall(false);
  EXPECT_EQ(voip->calls, std::vector<std::string>{"start"});
  EXPECT_TRUE(audio->state().audioCallInProgress);
  audio->startAudioCall(false);  // pending: nothing
  EXPECT_EQ(voip->calls.size(), 1u);

  // The SDK reports the failure: the user may try again.
  voipSays([](auto* d) { d->onAudioStartFailed(); });
  EXPECT_FALSE(audio->state().audioCallInProgress);
  audio->startAudioCall(false);
  EXPECT_EQ(voip->calls.size(), 2u);
  // No answer at all: the start counts as failed after the time limit.
  runFor(900);
  EXPECT_TRUE(audio->state().audioCallInProgress);
  runFor(300);
  EXPECT_FALSE(audio->state().audioCallInProgress);
  EXPECT_EQ(audio->state().mode, 0);
  // A start the session cannot take fails at once.
  voip->accepts = false;
  audio->startAudioCall(false);
  EXPECT_FALSE(audio->state().audioCallInProgress);
  voip->accepts = true;

  audio->startAudioCall(false);
  voipSays([](auto* d) { d->onAudioStarted(); });
  EXPECT_TRUE(audio->state().audioCallStarted);
  EXPECT_FALSE(audio->state().audioCallInProgress);
  EXPECT_TRUE(audio->state().welcomeInProgress);
  EXPECT_EQ(audio->state().mode, 1);
  runFor(2000);  // the time limit of the answered start does not fire
  EXPECT_TRUE(audio->state().audioCallStarted);
  voipSays([](auto* d) { d->onWelcomePromptFinished(); });
  EXPECT_FALSE(audio->state().welcomeInProgress);
  const size_t starts = voip->calls.size();
  audio->startAudioCall(false);  // running: nothing
  EXPECT_EQ(voip->calls.size(), starts);

  // Stop: only with an active VoIP call.
  const int before = audioEvents();
  audio->stopAudioCall();
  EXPECT_EQ(logged("[AudioController] call already stopped"), 1);
  EXPECT_EQ(audioEvents(), before + 1);
  voip->active = true;
  audio->stopAudioCall();
  EXPECT_EQ(voip->calls.back(), "stop");
  EXPECT_TRUE(audio->state().audioCallInProgress);
  voipSays([](auto* d) { d->onAudioStopFailed(); });
  EXPECT_FALSE(audio->state().audioCallInProgress);
  EXPECT_TRUE(audio->state().audioCallStarted);
  audio->stopAudioCall();
  voipSays([](auto* d) { d->onAudioStopped(); });
  EXPECT_FALSE(audio->state().audioCallStarted);
  EXPECT_EQ(audio->state().mode, 0);
  // The conference's welcome has played: computer audio started again does
  // not wait for it.
  voip->active = false;
  audio->startAudioCall(false);
  voipSays([](auto* d) { d->onAudioStarted(); });
  EXPECT_TRUE(audio->state().audioCallStarted);
  EXPECT_FALSE(audio->state().welcomeInProgress);
  voip->active = true;
  audio->stopAudioCall();
  voipSays([](auto* d) { d->onAudioStopped(); });
  EXPECT_FALSE(audio->state().audioCallStarted);

  // The feature has a call already: nothing is started, the change is told.
  const int events = audioEvents();
  audio->startAudioCall(false);
  EXPECT_EQ(logged("[AudioController] call already started"), 1);
  EXPECT_FALSE(audio->state().audioCallInProgress);
  EXPECT_EQ(audioEvents(), events + 1);

  // Without microphone access nothing starts and the button does nothing.
  voip->active = false;
  PrivacyManager::TestHooks hooks;
  hooks.denyMicrophone = true;
  hooks.showBox = [](const PrivacyManager::AccessBox&) {};
  PrivacyManager::setTestHooks(hooks);
  const size_t calls = voip->calls.size();
  audio->startAudioCall(false);
  EXPECT_FALSE(audio->toggleMute());
  EXPECT_EQ(voip->calls.size(), calls);
  EXPECT_TRUE(self->calls.empty());
}

// The mute button of a participant under the host's strict mute and in a
// Q&A session; each row starts from the notice that sets the line's state.
TEST_F(AudioControllerTest, TheMuteButtonOfAParticipant) {
  auto audio = enter(false);
  ASSERT_TRUE(audio);
  using P = tb::types::MutePolicy;
  const struct Row {
    const char* name;
    bool muted;
    P policy;
    bool qaMode;
    int32_t room;
    bool qaRequested;
    bool forcedStrict;
    bool sent;
    const char* call;  // what the SDK attendee is asked, "" for nothing
    bool notice;
  } rows[] = {
      {"unmuted", false, P::None, false, -1, false, false, true, "mute quiet", false},
      {"muted by self", true, P::Relaxed, false, -1, false, false, true, "unmute quiet", false},
      {"muted by the host", true, P::Strict, false, -1, false, false, false, "", true},
      {"Q&A: ask", true, P::Strict, true, -1, false, false, false, "qaRequest on", false},
      {"Q&A: withdraw", true, P::Strict, true, -1, true, false, false, "qaRequest off", false},
      {"Q&A in a breakout room", true, P::Strict, true, 2, false, true, false, "", true},
  };
  for (const Row& r : rows) {
    self->calls.clear();
    self->forcedStrict = r.forcedStrict;
    self->setQARequest(r.qaRequested);
    self->setSubconferenceRoom(r.room);
    sessionSays([qa = r.qaMode](auto* d) { d->onQAModeChanged(qa); });
    auto manager = Meeting::currentAttendeeManager();
    manager->selfAttendee->qaRequest = r.qaRequested;
    manager->selfAttendee->room = r.room;
    muteNotice(r.muted, r.policy);
    ASSERT_FALSE(audio->state().muteInProgress) << r.name;
    EXPECT_EQ(audio->state().mutedStrict, r.policy == P::Strict) << r.name;
    const size_t notices = noticesQueued();
    EXPECT_EQ(audio->toggleMute(), r.sent) << r.name;
    EXPECT_EQ(self->calls, std::string(r.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{r.call})
        << r.name;
    EXPECT_EQ(audio->state().muteInProgress, r.sent) << r.name;
    EXPECT_EQ(noticesQueued(), notices + (r.notice ? 1 : 0)) << r.name;
    if (r.sent) {
      EXPECT_FALSE(audio->toggleMute()) << r.name;  // one request at a time
    }
  }
  EXPECT_EQ(logged("[AudioController] no valid SDK self attendee found"), 0);
}

// A host's button always reaches the SDK, strict or in Q&A, and a host is
// never muted on entry.
TEST_F(AudioControllerTest, TheHostIsNeverRefusedNorAutoMuted) {
  auto audio = enter(true, 6, "off");
  ASSERT_TRUE(audio);
  EXPECT_TRUE(self->calls.empty());
  sessionSays([](auto* d) { d->onQAModeChanged(true); });
  muteNotice(true, tb::types::MutePolicy::Strict);
  EXPECT_FALSE(audio->state().mutedStrict);
  EXPECT_EQ(audio->state().qaState, AudioController::QAState::none);
  EXPECT_TRUE(audio->toggleMute());
  EXPECT_EQ(self->calls, std::vector<std::string>{"unmute quiet"});
}

TEST_F(AudioControllerTest, AParticipantJoiningABiggerConferenceWithoutTonesIsMuted) {
  const struct {
    int attendees;
    const char* tone;
    bool muted;
  } rows[] = {{4, "off", true}, {3, "off", false}, {5, "on", false}, {6, "", true}};
  for (const auto& r : rows) {
    auto audio = enter(false, r.attendees, r.tone);
    ASSERT_TRUE(audio);
    EXPECT_EQ(self->calls, r.muted ? std::vector<std::string>{"mute prompt"} : std::vector<std::string>{})
        << r.attendees << r.tone;
    meeting->stopMeeting(Meeting::StopRequest{8, 0x1, ""});
    hungUp();
    runFor(400);
    ASSERT_FALSE(meeting->activeMeeting());
  }
}

TEST_F(AudioControllerTest, QAStateFollowsTheOwnAttendee) {
  auto audio = enter(false);
  ASSERT_TRUE(audio);
  muteNotice(true, tb::types::MutePolicy::Strict);
  EXPECT_EQ(audio->state().qaState, AudioController::QAState::none);
  sessionSays([](auto* d) { d->onQAModeChanged(true); });
  EXPECT_EQ(audio->state().qaState, AudioController::QAState::enabled);
  Application::App::instance().adaptors.bundledAttendee.deliver(
      [](auto* d) { d->onAttendeeQARequestChanged(tb::types::SessionId{42}, true); });
  EXPECT_EQ(audio->state().qaState, AudioController::QAState::active);
  Application::App::instance().adaptors.bundledAttendee.deliver(
      [](auto* d) { d->onAttendeeQATalkChanged(tb::types::SessionId{42}, true); });
  EXPECT_EQ(audio->state().qaState, AudioController::QAState::none);
}

// While sound is shared the button toggles only the soft mute, unless the
// mode is "all"; a new mode applies at once; the soft mute ends with the
// sound sharing or the computer audio, leaving the line muted.
TEST_F(AudioControllerTest, SoftMuteWhileSoundIsShared) {
  auto audio = enter(false);
  ASSERT_TRUE(audio);
  auto sound = meeting->conference()->screenSharingController()->soundSharingController();
  ASSERT_TRUE(sound);
  sound->available = true;
  sound->state.started = true;
  meeting->meetingRunningChanged(true);  // the controller takes the sound sharing
  voipSays([](auto* d) { d->onAudioStarted(); });
  muteNotice(false);
  ASSERT_TRUE(audio->state().soundSharingStarted);
  ASSERT_EQ(audio->state().softMuteMode, SoftMute::microphone);
  self->calls.clear();
  voip->calls.clear();

  EXPECT_FALSE(audio->toggleMute());
  EXPECT_EQ(audio->state().softMuteState, SoftMute::microphone);
  EXPECT_FALSE(audio->toggleMute());
  EXPECT_EQ(audio->state().softMuteState, SoftMute::none);
  EXPECT_TRUE(self->calls.empty());
  EXPECT_EQ(voip->calls, (std::vector<std::string>{"softMute 1", "softMute 0"}));

  audio->toggleMute();
  audio->setSoftMuteMode(SoftMute::soundsharing);  // applied at once
  EXPECT_EQ(audio->state().softMuteState, SoftMute::soundsharing);
  EXPECT_EQ(voip->calls.back(), "softMute 2");
  const int events = audioEvents();
  audio->setSoftMuteMode(SoftMute::none);  // not a mode to choose
  audio->setSoftMuteMode(SoftMute::soundsharing);
  EXPECT_EQ(audioEvents(), events);

  // "all" lifts the soft mute and mutes the line.
  audio->setSoftMuteMode(SoftMute::all);
  EXPECT_EQ(audio->state().softMuteState, SoftMute::none);
  EXPECT_EQ(self->calls, std::vector<std::string>{"mute quiet"});
  muteNotice(true);
  self->calls.clear();
  EXPECT_TRUE(audio->toggleMute());
  EXPECT_EQ(self->calls, std::vector<std::string>{"unmute quiet"});
  muteNotice(false);

  // The sound sharing ends while the microphone soft mute is applied.
  audio->setSoftMuteMode(SoftMute::microphone);
  audio->toggleMute();
  ASSERT_EQ(audio->state().softMuteState, SoftMute::microphone);
  self->calls.clear();
  sound->state.started = false;
  sound->stateChanged();
  EXPECT_FALSE(audio->state().soundSharingStarted);
  EXPECT_EQ(audio->state().softMuteState, SoftMute::none);
  EXPECT_EQ(self->calls, std::vector<std::string>{"mute quiet"});
  muteNotice(true);

  // Sharing again and unmuting applies the soft mute; computer audio ends.
  sound->state.started = true;
  sound->stateChanged();
  EXPECT_EQ(audio->state().softMuteState, SoftMute::microphone);  // the line is being unmuted
  muteNotice(false);
  self->calls.clear();
  voipSays([](auto* d) { d->onAudioStopped(); });
  EXPECT_EQ(audio->state().softMuteState, SoftMute::none);
  EXPECT_EQ(self->calls, std::vector<std::string>{"mute quiet"});
}

TEST_F(AudioControllerTest, ATemporaryUnmuteDuringAPendingRequestIsReplayed) {
  auto audio = enter(false);
  ASSERT_TRUE(audio);
  muteNotice(true);
  self->calls.clear();
  audio->toggleTemporarilyUnmute();  // press while muted
  EXPECT_TRUE(audio->state().temporarilyUnmuted);
  EXPECT_EQ(self->calls, std::vector<std::string>{"unmute quiet"});
  audio->toggleTemporarilyUnmute();  // release while the unmute is pending
  EXPECT_EQ(self->calls.size(), 1u);
  muteNotice(false);  // the unmute arrives: the release is replayed
  EXPECT_EQ(self->calls, (std::vector<std::string>{"unmute quiet", "mute quiet"}));
  EXPECT_TRUE(audio->state().muteInProgress);
  muteNotice(true);
  EXPECT_FALSE(audio->state().temporarilyUnmuted);
  EXPECT_EQ(self->calls.size(), 2u);
}

// A telephone line joining the user's attendee while the lobby shows the
// dial-in page closes the lobby and is remembered; leaving, it only changes
// the mode.
TEST_F(AudioControllerTest, ATelephoneLineJoiningTheUserClosesTheLobby) {
  auto audio = enter(false);
  ASSERT_TRUE(audio);
  auto lobby = meeting->lobbyController();
  lobby->setShown(true);
  lobby->setPanel(Meeting::LobbyController::dialIn);
  auto bundle = [](auto call) { Application::App::instance().adaptors.bundledAttendee.deliver(call); };
  self->connections = 2;
  bundle([](auto* d) { d->onAttendeeJoined(tb::types::SessionId{60}); });
  EXPECT_FALSE(lobby->shown());
  EXPECT_TRUE(audio->phoneAudio());
  EXPECT_EQ(audio->state().mode, 1);
  EXPECT_EQ(Application::App::getPreferences()->audio_method.audio_option, "pstn");
  EXPECT_EQ(logged("[analytics] postAppEvent enter_meeting/enter_audio_pstn"), 1);
  bundle([](auto* d) { d->onAttendeeAudioKeyChanged(tb::types::SessionId{60}, tb::types::AudioKey{3}); });
  EXPECT_EQ(logged("[analytics] postAppEvent enter_meeting/enter_audio_pstn"), 1);

  self->connections = 1;
  bundle([](auto* d) { d->onAttendeeLeft(tb::types::SessionId{60}); });
  EXPECT_FALSE(audio->phoneAudio());
  EXPECT_EQ(audio->state().mode, 0);
  EXPECT_EQ(logged("[analytics] postAppEvent enter_meeting/enter_audio_pstn"), 1);
}

// The others' comings and goings look at the own attendee's lines: one
// that finds no own attendee (its session ended, or it is not known) says
// so and changes nothing.
TEST_F(AudioControllerTest, OthersLeavingWithoutAnOwnAttendeeSaySoAndChangeNothing) {
  auto audio = enter(false, 3);
  ASSERT_TRUE(audio);
  const bool phone = audio->phoneAudio();
  auto bundle = [](auto call) { Application::App::instance().adaptors.bundledAttendee.deliver(call); };
  attendeeSdk->active = false;
  bundle([](auto* d) { d->onAttendeeLeft(tb::types::SessionId{43}); });
  EXPECT_EQ(logged("No SDK self attendee found"), 1);
  // The logger folds a line that repeats the one before it: another line
  // between the two lets the second be seen whatever else was logged.
  LOG_INF("[test] the own attendee goes");
  attendeeSdk->active = true;
  attendeeSdk->attendees.erase(42);
  bundle([](auto* d) { d->onAttendeeLeft(tb::types::SessionId{44}); });
  EXPECT_EQ(logged("No SDK self attendee found"), 2);
  EXPECT_EQ(audio->phoneAudio(), phone);
}

}  // namespace
}  // namespace qrv_test
