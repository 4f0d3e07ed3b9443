/*
 * Keeps the local user's audio state in a meeting: computer audio, a joined phone line, mute, soft
 * mute and the Q&A button. User actions raise an in-progress flag and send a request to the VoIP
 * feature or to the SDK's own attendee; the answer comes back through the on... handlers, which
 * update state_ and call notify(). The constructor subscribes to the adaptors and the destructor
 * takes the same subscriptions back. onMeetingRunningChanged(true) stores the own session id, on
 * which the attendee handlers and the mute requests depend.
 */
#include "meeting/audio/AudioController.h"

#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "audio/AudioDevicesController.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/SdkSession.h"
#include "meeting/audio/VoIPControl.h"
#include "meeting/dialout/DialoutController.h"
#include "meeting/postmeeting/SessionStateSummary.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingAttendee.h"
#include "notifications/NotificationController.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "webapi/webdata/Subscription.h"
#include "meeting/screensharing/ScreenSharingController.h"

namespace Meeting {

namespace {

using SoftMute = AudioController::SoftMute;
using QAState = AudioController::QAState;

// The Q&A rules apply only while the own attendee is in this room; in any other room the button
// follows the plain mute rules.
constexpr int32_t kMainRoom = -1;
// More attendees than this at entry, without entry and exit tones, mute a
// participant on entry.
constexpr uint32_t kAutoMuteAbove = 3;

Application::NotificationAdaptors& adaptors() { return Application::App::instance().adaptors; }

std::shared_ptr<MeetingController> audioMeetingController() { return Application::App::getMeetingController(); }

std::shared_ptr<LobbyController> lobby() {
  auto meeting = audioMeetingController();
  return meeting ? meeting->lobbyController() : nullptr;
}

std::shared_ptr<Attendee::ConferenceAttendee> selfAttendee() {
  auto manager = currentAttendeeManager();
  return manager ? manager->selfAttendee : nullptr;
}

void postEnterMeeting(const std::string& action, const std::string& label) {
  if (auto* analytics = Application::App::getAnalyticsController()) analytics->postEnterMeetingEvent(action, label);
}

bool microphoneAllowed() { return PrivacyManager::checkAccess(PrivacyManager::kMicrophone, true, nullptr); }

}  // namespace

AudioController::TimeLimits& AudioController::timeLimits() {
  // One set for the whole process, handed out by reference, so a changed limit counts for timeouts
  // armed afterwards.
  static TimeLimits limits;
  return limits;
}

AudioController::AudioController(int mediaFlags)
    : Controllers::WithStateChangedSignal("meeting-audio-change"), summary_(std::make_shared<SessionStateSummary>()) {
  auto& a = adaptors();
  // The cast selects the listener base that belongs to the adaptor; the destructor repeats it so
  // that the same pointer is removed.
  a.session.subscribe(static_cast<tb::SessionNotificationsNullDelegate*>(this));
  a.bundledAttendee.subscribe(static_cast<tb::BundledAttendeeNotificationsNullDelegate*>(this));
  a.voip.subscribe(static_cast<tb::VoIPNotificationsNullDelegate*>(this));
  // The slots hold only this controller's address: the scoped connections
  // cut them before it goes away.
  if (auto meeting = audioMeetingController()) {
    if (auto l = meeting->lobbyController()) {
      lobbyConnection_ = l->shownChanged.connect([this](bool shown) { onLobbyShownChanged(shown); });
      // The signal tells only of later changes, so the present value is read once here.
      lobbyShown_ = l->shown();
    }
    meetingConnection_ = meeting->meetingRunningChanged.connect([this](bool running) { onMeetingRunningChanged(running); });
    if (auto dialout = meeting->dialoutController())
      dialoutConnection_ = dialout->stateChanged.connect([this] { onDialoutChanged(); });
  }
  auto devices = Application::App::getAudioDevicesController();
  if (devices) devices->applyDevices();
  // Bit 0 means that computer audio already runs when the controller is made: flags of 3 give
  // true, flags of 2 give false.
  state_.audioCallStarted = (mediaFlags & 1) != 0;
  computerAudioChosen_ = state_.audioCallStarted;
  if (updateMode()) notify();
  if (state_.audioCallStarted && devices) devices->applyMicrophoneVolume();
}

AudioController::~AudioController() {
  cancelStartTimeout();
  attendeeConnection_.disconnect();
  meetingConnection_.disconnect();
  lobbyConnection_.disconnect();
  dialoutConnection_.disconnect();
  soundSharingConnection_.disconnect();
  soundSharing_.reset();
  auto& a = adaptors();
  a.bundledAttendee.unsubscribe(static_cast<tb::BundledAttendeeNotificationsNullDelegate*>(this));
  a.session.unsubscribe(static_cast<tb::SessionNotificationsNullDelegate*>(this));
  a.voip.unsubscribe(static_cast<tb::VoIPNotificationsNullDelegate*>(this));
  // The summary goes last because refreshMuteState() and onQAModeChanged() use it without a null
  // check; their callers have been cut off by now.
  summary_->finish();
  summary_.reset();
}

bool AudioController::updateMode() {
  // One reason is enough for mode 1. If the lobby closes while a phone line is joined, the mode
  // stays 1 and false is returned, so the caller has nothing to announce.
  const int32_t mode = (lobbyShown_ || phoneAudio_ || state_.audioCallStarted || state_.audioCallInProgress) ? 1 : 0;
  if (mode == state_.mode) return false;
  state_.mode = mode;
  return true;
}

bool AudioController::isModerator() const {
  auto meeting = audioMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  return conference && conference->isModerator();
}

// ---- computer audio ----

void AudioController::startAudioCall(bool withLobby) {
  if (state_.audioCallStarted || state_.audioCallInProgress) return;
  if (!microphoneAllowed()) return;
  LOG_INF("[AudioController] startAudioCall, with lobby: %s", withLobby ? "yes" : "no");
  // With the lobby no call is started here: it is shown, and the state stays as it was.
  if (withLobby) {
    if (auto l = lobby()) l->setShown(true, false);
    return;
  }
  if (auto voip = voipControl()) {
    if (!voip->isVoIPCallActive()) {
      // Raised before start(), because onAudioStartFailed() ignores an answer that finds the flag
      // down.
      state_.audioCallInProgress = true;
      LOG_INF("[AudioController] start call");
      if (voip->start()) {
        armStartTimeout();
      } else {
        // The session could not take the request: nothing will answer it.
        LOG_WRN("[AudioController] start call failed");
        state_.audioCallInProgress = false;
      }
    } else {
      LOG_INF("[AudioController] call already started");
    }
  }
  notify();
}

void AudioController::stopAudioCall() {
  // The in-progress flag serves both directions, and audioCallStarted tells them apart: false with
  // the flag up is a start under way, true with the flag up is a stop. audioCallStarted stays true
  // until onAudioStopped().
  if (!state_.audioCallStarted || state_.audioCallInProgress) return;
  computerAudioChosen_ = false;
  auto voip = voipControl();
  if (voip && voip->isVoIPCallActive()) {
    if (auto* analytics = Application::App::getAnalyticsController())
      analytics->postInMeetingEvent("disconnect_audio", "");
    state_.audioCallInProgress = true;
    LOG_INF("[AudioController] stop call");
    if (!voip->stop()) {
      LOG_WRN("[AudioController] stop call failed");
      state_.audioCallInProgress = false;
    }
  } else {
    LOG_FLT("[AudioController] call already stopped");
  }
  notify();
}

void AudioController::armStartTimeout() {
  cancelStartTimeout();
  // A weak reference, so that a waiting task does not keep the controller alive. The controller
  // must be owned by a shared_ptr, or the lock fails and the timeout does nothing.
  std::weak_ptr<AudioController> weak = weak_from_this();
  startTimeout_ = std::make_shared<async::deferTask>(timeLimits().startMs, [weak] {
    auto self = weak.lock();
    if (!self || !self->state_.audioCallInProgress || self->state_.audioCallStarted) return;
    LOG_WRN("[AudioController] no answer to the start of computer audio within %u ms", timeLimits().startMs);
    // Dropped first, so that cancelStartTimeout() inside onAudioStartFailed() finds nothing and
    // does not cancel the task that is running.
    self->startTimeout_.reset();
    self->onAudioStartFailed();
  });
  async::task_list::add(startTimeout_);
}

void AudioController::cancelStartTimeout() {
  if (!startTimeout_) return;
  startTimeout_->cancel();
  startTimeout_.reset();
}

void AudioController::onAudioStarted() {
  if (state_.audioCallStarted) return;
  cancelStartTimeout();
  state_.audioCallStarted = true;
  computerAudioChosen_ = true;
  state_.audioCallInProgress = false;
  // A prompt that has already finished, even before this event, leaves the flag down; otherwise it
  // would wait for an end that has already come.
  state_.welcomeInProgress = !welcomeEnded_;
  state_.mode = 1;
  if (auto devices = Application::App::getAudioDevicesController()) devices->applyMicrophoneVolume();
  notify();
}

void AudioController::onAudioStartFailed() {
  cancelStartTimeout();
  // A late or repeated failure finds the flag down and changes nothing.
  if (!state_.audioCallInProgress) return;
  state_.audioCallInProgress = false;
  updateMode();
  notify();
}

void AudioController::onAudioStopFailed() {
  if (!state_.audioCallInProgress) return;
  // audioCallStarted is left true: after a failed stop the call still counts as running, and the
  // user can try again.
  state_.audioCallInProgress = false;
  notify();
}

void AudioController::onAudioStopped() {
  if (!state_.audioCallStarted) return;
  cancelStartTimeout();
  state_.audioCallStarted = false;
  state_.audioCallInProgress = false;
  state_.welcomeInProgress = false;
  if (state_.softMuteState != SoftMute::none) {
    // The soft mute lives only with computer audio: the line ends up muted.
    state_.softMuteState = SoftMute::none;
    // audioCallStarted is already false, so toggleSelfMute() passes over its soft-mute branch and
    // sends a real mute. Were it still true while sound is shared, the request could just switch
    // the soft mute back on.
    if (!state_.muted) handleMuteRequest();
    applySoftMuteMode();
  }
  updateMode();
  notify();
}

void AudioController::onWelcomePromptFinished() {
  welcomeEnded_ = true;
  if (!state_.welcomeInProgress) return;
  state_.welcomeInProgress = false;
  notify();
}

// ---- mute ----

bool AudioController::toggleMute() {
  // True means that a mute or unmute request went to the session. A soft-mute toggle, a Q&A
  // request, a refusal by the host's mute and a request still pending all give false.
  if (!microphoneAllowed()) return false;
  if (auto l = lobby(); l && l->shown()) postEnterMeeting("mic_toggle", state_.muted ? "unmute" : "mute");
  return handleMuteRequest();
}

bool AudioController::handleMuteRequest() {
  // A moderator skips both the Q&A step and the strict-mute refusal below.
  if (isModerator()) return toggleSelfMute(false);
  auto self = selfAttendee();
  if (!self) {
    LOG_FLT("No self attendee found");
    return false;
  }
  // Tested before the strict mute, since a Q&A participant is strictly muted too: in the other
  // order the notice would appear and no question could be asked.
  if (self->getSubconferenceRoom() == kMainRoom && qaMode_ && !self->hasQATalk() && state_.mutedStrict) {
    // In a Q&A session the button asks (or withdraws) the question.
    if (auto sdk = Attendee::sdkSession().attendee(selfSessionId_)) sdk->qaRequest(!sdk->hasQARequest());
    return false;
  }
  // Strict mute blocks only the way out of mute; a line that is still open can be muted by its
  // user.
  if (state_.muted && state_.mutedStrict) {
    if (auto notifications = Application::App::getNotificationController()) {
      Notifications::Notification notice;
      notice.kind = Notifications::kindPlain;
      notice.text = I18n::translate("Host has muted the conference, your line can not be unmuted");
      notice.sound = true;
      notifications->post(notice);
    }
    return false;
  }
  return toggleSelfMute(false);
}

bool AudioController::toggleSelfMute(bool prompt) {
  // One request at a time. The flag stays up until onAttendeeChanged() reports a mute change for
  // the own id, and state_.muted follows that report, not the request.
  if (state_.muteInProgress) return false;
  // With the microphone mode chosen, one press takes softMuteState from none to microphone and the
  // next back to none. The result is false because nothing goes to the session, and
  // updateSoftMute() relies on true meaning a request was sent.
  if (state_.audioCallStarted && state_.soundSharingStarted && state_.softMuteMode != SoftMute::all &&
      !state_.muted) {
    // While sound is shared the button toggles only the soft mute.
    state_.softMuteState = state_.softMuteState != SoftMute::none ? SoftMute::none : state_.softMuteMode;
    applySoftMuteMode();
    notify();
    return false;
  }
  if (auto sdk = Attendee::sdkSession().attendee(selfSessionId_)) {
    state_.muteInProgress = true;
    if (state_.muted)
      sdk->unmuteWithPrompt(prompt);
    else
      sdk->muteWithPrompt(prompt);
    notify();
    return true;
  }
  LOG_FLT("[AudioController] no valid SDK self attendee found");
  return false;
}

void AudioController::toggleTemporarilyUnmute() {
  if (state_.muteInProgress) {
    // Remembered until onSelfMuteChanged() replays it. It is a single flag, so several presses
    // during one pending request lead to one replay.
    pendingTemporaryToggle_ = true;
    return;
  }
  // Worked out before the request changes anything: true if the microphone was closed by either
  // kind of mute, so that this press opens it. onSelfMuteChanged() clears it once the line is
  // muted.
  state_.temporarilyUnmuted = state_.muted || state_.softMuteState != SoftMute::none;
  handleMuteRequest();
}

// ---- soft mute ----

void AudioController::setSoftMuteMode(SoftMute mode) {
  // The value none is no mode to choose; it is what softMuteState holds while the soft mute is
  // off.
  if (mode == SoftMute::none || mode == state_.softMuteMode) return;
  // Stored first, because updateSoftMute() and the toggleSelfMute() it may reach both read it.
  // Going from microphone to all with the soft mute on clears softMuteState, mutes the real line
  // and sends VoIP mode 0.
  state_.softMuteMode = mode;
  updateSoftMute(mode != SoftMute::all);
  notify();
}

void AudioController::updateSoftMute(bool softMuteAllowed) {
  if (softMuteAllowed) {
    // Swaps a real mute for the soft one while sound is shared. The request stands last in the
    // condition, so it is sent only when the rest holds, and the soft mute goes on only if it was
    // sent. A strict mute is left in place.
    if (state_.soundSharingStarted && state_.muted && state_.softMuteMode != SoftMute::all && !state_.mutedStrict &&
        handleMuteRequest()) {
      // The line is being unmuted: the soft mute keeps the microphone closed.
      state_.softMuteState = state_.softMuteMode;
      applySoftMuteMode();
    }
    // Moves a soft mute that is on to the newly chosen mode, for example from microphone to
    // soundsharing, without passing through none.
    if (state_.softMuteState != SoftMute::none && state_.softMuteState != state_.softMuteMode) {
      state_.softMuteState = state_.softMuteMode;
      applySoftMuteMode();
    }
    return;
  }
  if (state_.softMuteState != SoftMute::none) {
    // The real mute takes over from the soft one, so the microphone does not open when the soft
    // mute ends.
    state_.softMuteState = SoftMute::none;
    if (!state_.muted) handleMuteRequest();
  }
  applySoftMuteMode();
}

void AudioController::applySoftMuteMode() {
  auto voip = voipControl();
  // Without the VoIP feature state_ keeps the chosen soft mute, but nothing is passed on.
  if (!voip) {
    LOG_FLT("[AudioController] no valid TB VoIP feature found");
    return;
  }
  uint32_t mode = 0;
  if (state_.softMuteState == SoftMute::microphone) mode = 1;
  if (state_.softMuteState == SoftMute::soundsharing) mode = 2;
  voip->setSoftMuteMode(mode);
}

// ---- the own attendee ----

void AudioController::refreshMuteState(bool notifyChange) {
  auto self = selfAttendee();
  if (!self) {
    LOG_FLT("[AudioController] No self attendee found");
    return;
  }
  const bool muted = self->isMuted();
  const bool strict = self->hasStrictMute();
  const bool talk = self->hasQATalk();
  const bool requested = self->hasQARequest();
  const int32_t room = self->getSubconferenceRoom();
  // Compared before the two fields are overwritten, or a change could no longer be seen.
  const bool muteChanged = muted != state_.muted || strict != state_.mutedStrict;
  state_.muted = muted;
  state_.mutedStrict = strict;
  // Being muted with mute policy None counts as the host's mute; the summary is published only
  // when this flips.
  const bool byHost = muted && self->getMutePolicy() == tb::types::MutePolicy::None;
  if (byHost != mutedByHost_) {
    mutedByHost_ = byHost;
    summary_->hostMuteChange(byHost);
    summary_->publish();
  }
  // For a strictly muted participant in the main room of a Q&A session this gives enabled, then
  // active once a question is asked, then none when the talk is granted.
  QAState qa = QAState::none;
  if (!isModerator() && qaMode_ && room == kMainRoom && !talk && strict)
    qa = requested ? QAState::active : QAState::enabled;
  // At most one notification goes out, even if both the Q&A state and the mute changed. Callers
  // that notify by themselves afterwards pass false.
  if (qa != state_.qaState) {
    state_.qaState = qa;
    if (notifyChange) notify();
  } else if (muteChanged && notifyChange) {
    notify();
  }
}

void AudioController::checkPhoneAudio(bool notifyChange) {
  auto sdk = Attendee::sdkSession().attendee(selfSessionId_);
  if (!sdk) {
    LOG_FLT("No SDK self attendee found");
    return;
  }
  // A telephone line joined through the audio key makes the attendee a
  // bundle of more than one connection.
  const bool phone = sdk->getConnectionCount() > 1;
  // Computer audio and a telephone line make two connections and give true, one connection gives
  // false. Most calls, made for other attendees' events, end here unchanged.
  if (phone == phoneAudio_) return;
  phoneAudio_ = phone;
  if (updateMode() && notifyChange) notify();
  if (!phone) return;
  auto l = lobby();
  if (!l || !l->running() || !l->shown()) return;
  // The open dial-in panel shows that the phone was chosen by hand, so only then is it saved as
  // the preferred audio method.
  if (l->state.panelId == LobbyController::dialIn) {
    if (Controllers::Preferences* preferences = Application::App::getPreferences()) {
      preferences->audio_method.audio_option = "pstn";
      Application::savePreferences();
    }
  }
  // phoneAudio_ is already set, so hiding the lobby does not let the mode fall to 0.
  l->setShown(false);
  postEnterMeeting("enter_audio_pstn", "");
}

void AudioController::onMeetingRunningChanged(bool running) {
  if (!running) return;
  auto manager = currentAttendeeManager();
  if (manager) {
    attendeeConnection_ = manager->attendeeChanged.connect(
        [this](tb::types::SessionId id, Attendee::ChangedReason reason) {
          onAttendeeChanged(id, static_cast<int32_t>(reason));
        });
    // Must come before checkPhoneAudio() and refreshMuteState() below: the SDK lookups and the
    // filters on attendee events go by this id.
    if (manager->selfAttendee) selfSessionId_ = manager->selfAttendee->getSessionId();
  }
  if (auto session = activeMeetingSession()) qaMode_ = session->isQAMode();
  bool autoMute = false;
  auto meeting = audioMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  if (!conference) {
    LOG_FLT("[AudioController] no valid Conference found");
  } else {
    auto sharing = conference->screenSharingController();
    auto sound = sharing ? sharing->soundSharingController() : nullptr;
    if (!sound) {
      // A build or a meeting without sound sharing has none: no fault.
      LOG_INF("[AudioController] no valid SoundSharingController found");
    } else if (sound->available) {
      state_.soundSharingStarted = sound->state.started;
      soundSharing_ = sound;
      soundSharingConnection_ = sound->stateChanged.connect([this] { onSoundSharingChanged(); });
    }
    if (!conference->isModerator()) {
      auto subscription = conference->subscription();
      if (!subscription)
        LOG_FLT("[AudioController no valid subscription found");
      else if (subscription->audio_attrs.entry_and_exit_tone != "on" && manager &&
               manager->attendeesCount() > kAutoMuteAbove)
        autoMute = true;
    }
  }
  if (manager && manager->attendeesCount() >= 3) onSelfMuteChanged();
  // Both calls pass false because the single notify() at the end covers all that was read here.
  checkPhoneAudio(false);
  refreshMuteState(false);
  updateMode();
  // Comes after refreshMuteState(), since toggleSelfMute() toggles: with an outdated state_.muted
  // it could open a muted line. Four attendees are above the limit and mute a participant, three
  // do not.
  if (autoMute && !state_.muted) toggleSelfMute(true);
  notify();
}

void AudioController::onAttendeeChanged(tb::types::SessionId id, int32_t reason) {
  if (id != selfSessionId_) return;
  switch (static_cast<Attendee::ChangedReason>(reason)) {
    case Attendee::ChangedReason::Mute:
      // Lowered before onSelfMuteChanged(), because a toggle replayed there would be refused while
      // the flag is up.
      state_.muteInProgress = false;
      onSelfMuteChanged();
      refreshMuteState(false);
      notify();
      break;
    case Attendee::ChangedReason::QARequest:
    case Attendee::ChangedReason::QATalk:
    case Attendee::ChangedReason::Room:
      refreshMuteState(true);
      break;
    default:
      break;
  }
}

void AudioController::onSelfMuteChanged() {
  auto self = selfAttendee();
  if (!self) {
    LOG_FLT("No self attendee found");
    return;
  }
  if (self->isMuted()) state_.temporarilyUnmuted = false;
  // state_.muted has to be current before the replay below, which picks mute or unmute from it.
  refreshMuteState(true);
  if (pendingTemporaryToggle_) {
    // Cleared before the request, so that one remembered press is replayed once.
    pendingTemporaryToggle_ = false;
    handleMuteRequest();
  }
}

void AudioController::onAttendeeJoined(const tb::types::SessionId& id) {
  // Events of other ids lead to a new count of the own attendee's connections, which is where a
  // joined phone line shows; the same holds for the two handlers below.
  if (id != selfSessionId_) checkPhoneAudio(true);
}

void AudioController::onAttendeeLeft(const tb::types::SessionId& id) {
  if (id != selfSessionId_) checkPhoneAudio(true);
}

void AudioController::onAttendeeAudioKeyChanged(const tb::types::SessionId& id, const tb::types::AudioKey&) {
  if (id != selfSessionId_) checkPhoneAudio(true);
}

// ---- other listeners ----

void AudioController::onLobbyShownChanged(bool shown) {
  if (shown == lobbyShown_) return;
  lobbyShown_ = shown;
  if (updateMode()) notify();
}

void AudioController::onDialoutChanged() {
  auto meeting = audioMeetingController();
  auto dialout = meeting ? meeting->dialoutController() : nullptr;
  // Without a meeting or a dial-out controller this counts as no dial-out in progress.
  const bool progress = dialout && dialout->state.dialout_progress;
  if (progress == state_.dialoutInProgress) return;
  state_.dialoutInProgress = progress;
  notify();
}

void AudioController::onSoundSharingChanged() {
  if (!soundSharing_) return;
  const bool started = soundSharing_->state.started;
  if (started == state_.soundSharingStarted) return;
  // Stored before updateSoftMute(), which reads it directly and through toggleSelfMute(). When
  // sharing stops it is already false, so an active soft mute turns into a real mute request.
  state_.soundSharingStarted = started;
  updateSoftMute(started);
  notify();
}

void AudioController::onQAModeChanged(bool enabled) {
  if (enabled == qaMode_) return;
  summary_->qaChanged(enabled);
  summary_->publish();
  // Set before refreshMuteState(), which derives the Q&A state from it and notifies if that state
  // changed.
  qaMode_ = enabled;
  refreshMuteState(true);
}

std::shared_ptr<AudioController> currentAudioController() {
  auto meeting = audioMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  // Null if there is no meeting or no conference, so callers have to test the result.
  return conference ? conference->audioController() : nullptr;
}

}  // namespace Meeting
