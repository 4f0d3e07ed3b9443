/*
 * Takes a participant from the choice of audio into the meeting, holding that choice until the
 * meeting lets it take effect. start() resets the state for one subscription and connects the
 * signals; a choice sets voipInProgress or noAudioInProgress and calls proceed(). Joining, the
 * first video layout, admission and the stall timer call proceed() again, and it waits, switches
 * to the waiting page, or starts the media and calls finish(). The stall timer hands a choice that
 * makes no headway back to the user. stop() ends the run, and a null subscription_ marks the lobby
 * as stopped.
 */
#include "meeting/LobbyController.h"

#include "account/AccountController.h"
#include "account/AdhocController.h"
#include "account/SubscriptionQuery.h"
#include "analytics/AnalyticsController.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/audio/AudioController.h"
#include "meeting/video/VideoCallController.h"
#include "meetingclient/MeetingAttendee.h"
#include "video/VideoController.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "utils/TextUtils.h"
#include "webapi/webdata/Subscription.h"

#include <utility>

namespace Meeting {

namespace {

constexpr int32_t kEnteredState = 2;

std::shared_ptr<MeetingController> meetingController() { return Application::App::getMeetingController(); }

std::shared_ptr<IConference> currentConference() {
  auto meeting = meetingController();
  return meeting ? meeting->conference() : nullptr;
}

void postEnterMeeting(const std::string& action) {
  if (auto* analytics = Application::App::getAnalyticsController()) analytics->postEnterMeetingEvent(action, "");
}

// PIN "1234" gives "1234#" here and "#1234#" as sync PIN; an empty PIN shows asterisks in its
// place.
std::string sessionPinText(const std::string& pin) { return pin.empty() ? "****#" : pin + "#"; }
std::string syncPinText(const std::string& pin) { return pin.empty() ? "#****#" : "#" + pin + "#"; }

tb::SessionNotificationsNullDelegate* asListener(LobbyController* lobby) { return lobby; }

}  // namespace

LobbyController::LobbyController() : Controllers::WithStateChangedSignal("meeting-lobby-change") {}

// Covers a lobby dropped while still running; after an earlier stop() this does nothing.
LobbyController::~LobbyController() { stop(); }

void LobbyController::start(std::shared_ptr<web::Subscription> subscription, bool isHost, const std::string& pin) {
  // A second start while running is ignored: the first subscription and the choices made so far
  // stand until stop().
  if (subscription_ || !subscription) return;
  subscription_ = std::move(subscription);
  isHost_ = isHost;
  // Session notifications matter only while running; following them only
  // then also keeps a lobby that outlives the application's adaptors (at
  // process exit) from reaching them.
  Application::App::instance().adaptors.session.subscribe(asListener(this));
  // A choice left over from an earlier meeting must not act on this one.
  state.noAudioInProgress = false;
  state.voipInProgress = false;
  choseWithoutAudio_ = false;
  state.joinStalled.clear();
  withoutVideoLayout_ = false;
  cancelStallTimer();
  admitted_ = false;
  state.phoneNumbersInfo.build(subscription_, isHost_);
  const auto defaultNumber = state.phoneNumbersInfo.first();
  // Must be set before updateDialInCodes(), which looks the number up by this id.
  state.dialNumberId = defaultNumber ? defaultNumber->id : 0;
  updateDialInCodes();
  // Must be false before onInMeetingChanged(true) below, which ignores a value equal to the
  // current one.
  state.inMeeting = false;
  state.adhocMeeting = false;
  if (auto account = Application::App::getAccountController()) {
    auto adhoc = account->adhocController();
    if (adhoc && adhoc->adhocSubscription) state.adhocMeeting = adhoc->adhocSubscription->id == subscription_->id;
  }
  videoReady_ = false;
  state.viewerReady = false;
  if (const Controllers::Preferences* preferences = Application::App::getPreferences())
    state.audioOption = preferences->audio_method.audio_option;
  auto meeting = meetingController();
  auto self = shared_from_this();
  // If the meeting was entered before the lobby started, there is no entry signal left to wait
  // for, so the handler is called directly.
  if (meeting && meeting->currentMeetingState() == kEnteredState) {
    onInMeetingChanged(true);
  } else if (meeting) {
    meetingConnection_ = meeting->meetingRunningChanged.connect([self](bool joined) { self->onInMeetingChanged(joined); });
  }
  if (auto dialout = meeting ? meeting->dialoutController() : nullptr)
    dialoutConnection_ = dialout->callStatusChanged.connect(
        [self](bool flag, DialoutCallStatus status) { self->onDialoutCallStatus(flag, status); });
  state.panelId = chooseAudioOption;
  state.shown = false;
  state.withDialOut = Controllers::SubscriptionQuery::isDialOutAllowed(isHost_, subscription_);
  state.accessCode = Utils::groupDigits(subscription_->access_code) + "*";
  state.sessionPin = sessionPinText(pin);
  state.syncPin = syncPinText(pin);
  state.noAudioInProgress = false;
  state.voipInProgress = false;
  admitted_ = false;
}

// The return value tells whether a flag changed, not whether a number was found. An unknown id
// leaves both flags as they were and also gives false. A unidial number hides both codes; other
// kinds show them.
bool LobbyController::updateDialInCodes() {
  const auto number = state.phoneNumbersInfo.find(state.dialNumberId);
  if (!number) return false;
  const bool shown = number->kind != Phone::DialInNumberEntry::unidial;
  const bool changed = shown != state.accessCodeShown || shown != state.sessionPinShown;
  state.accessCodeShown = shown;
  state.sessionPinShown = shown;
  return changed;
}

void LobbyController::stop() {
  if (!subscription_) return;
  Application::App::instance().adaptors.session.unsubscribe(asListener(this));
  meetingConnection_.disconnect();
  // Cleared before the announcement below, so a listener that calls setShown() in response finds
  // the lobby stopped and changes nothing.
  subscription_.reset();
  if (state.shown) {
    state.shown = false;
    announce();
    shownChanged(false);
  }
  dialoutConnection_.disconnect();
  videoReadyConnection_.disconnect();
  cancelStallTimer();
  forwarding = false;
  Video::VideoCapture::stop();
}

void LobbyController::setPanel(Panel panel) {
  if (panel == state.panelId) return;
  const Panel left = state.panelId;
  state.panelId = panel;
  // Capture failures reach the lobby's state while its camera page shows.
  forwarding = panel == chooseVideoOptions;
  if (left == chooseVideoOptions) Video::VideoCapture::stop();
}

void LobbyController::hide() {
  state.shown = false;
  announce();
  shownChanged(false);
  Video::VideoCapture::stop();
  LOG_INF("[Lobby] %s", "hidden");
}

void LobbyController::setShown(bool shown, bool markVoip) {
  // When the visibility does not change, markVoip is ignored too. Otherwise it only records the
  // audio choice; a later proceed() acts on it.
  if (!subscription_ || shown == state.shown) return;
  if (!shown) {
    if (markVoip) state.voipInProgress = true;
    hide();
    return;
  }
  state.shown = true;
  if (markVoip) state.voipInProgress = true;
  announce();
  shownChanged(true);
  if (auto conference = currentConference())
    if (auto video = conference->videoController()) video->refreshConferenceLayout();
  LOG_INF("[Lobby] %s", "shown");
}

// ---- the choices ----

void LobbyController::enterAudioVoip() {
  postEnterMeeting("enter_audio_voip");
  // A non-empty joinStalled means the previous attempt ran into the stall timer. Choosing again
  // clears it and, from then on, accepts entering without the first video layout.
  if (!std::exchange(state.joinStalled, std::string()).empty()) {
    LOG_INF("[LobbyController] trying the join step again");
    withoutVideoLayout_ = true;
  }
  state.voipInProgress = true;
  choseWithoutAudio_ = false;
  // proceed() announces nothing when it returns false, so the new in-progress flag has to be
  // announced here.
  if (!proceed()) announce();
}

void LobbyController::continueWithoutAudio() {
  postEnterMeeting("enter_no_audio");
  if (!std::exchange(state.joinStalled, std::string()).empty()) {
    LOG_INF("[LobbyController] trying the join step again");
    withoutVideoLayout_ = true;
  }
  state.noAudioInProgress = true;
  choseWithoutAudio_ = true;
  if (!proceed()) announce();
}

// Catches a layout that arrived without onVideoReady() having noticed it, by reading the video
// controller's state directly. On success it makes the same updates, drops the connection, and
// later calls return at the first line.
bool LobbyController::refreshVideoReady() {
  if (videoReady_) return true;
  if (!state.inMeeting) return false;
  auto conference = currentConference();
  auto video = conference ? conference->videoController() : nullptr;
  if (!video || !video->state().layoutReceived) return false;
  LOG_INF("[LobbyController] the video layout had come unannounced");
  videoReady_ = true;
  state.viewerReady = canShowViewer();
  videoReadyConnection_.disconnect();
  return true;
}

void LobbyController::armStallTimer() {
  // A running timer is left alone, so repeated proceed() calls during a wait do not push the
  // deadline back.
  if (stallTask_) return;
  // A weak pointer, so that a pending timer does not keep the lobby alive.
  std::weak_ptr<LobbyController> weak = shared_from_this();
  stallTask_ = std::make_shared<async::deferTask>(kStepStallMs, [weak] {
    if (auto self = weak.lock()) self->onStepStalled();
  });
  async::task_list::add(stallTask_);
}

void LobbyController::cancelStallTimer() {
  // The member is emptied before the cancel, which leaves armStallTimer() free to arm a new timer.
  if (auto task = std::exchange(stallTask_, nullptr)) task->cancel();
}

void LobbyController::onStepStalled() {
  stallTask_.reset();
  if (!subscription_ || (!state.voipInProgress && !state.noAudioInProgress)) return;
  // Waiting for the host is no stall.
  if (state.panelId == waiting && !admitted_) return;
  // A last try, since the layout may have come unannounced. It can arm a new timer, which is
  // cancelled at once because the outcome is settled below. If it got through, finish() has
  // cleared both flags and the next check returns.
  proceed();
  cancelStallTimer();
  if (!state.voipInProgress && !state.noAudioInProgress) return;
  // Checked a second time because proceed() may only now have switched to the waiting page.
  if (state.panelId == waiting && !admitted_) return;
  LOG_WRN("[LobbyController] join step stalled: %s",
          state.inMeeting ? "no video layout has come" : "the meeting has not been entered");
  // Must read voipInProgress before it is cleared. With both flags off, a late layout or join
  // report cannot complete the entry without a new choice by the user.
  state.joinStalled = state.voipInProgress ? "voip" : "none";
  state.voipInProgress = false;
  state.noAudioInProgress = false;
  announce();
}

void LobbyController::cancel() {
  if (auto meeting = meetingController()) meeting->stopMeeting(StopRequest{8, 0x1, ""});
}

bool LobbyController::waitingRequired() const {
  if (!subscription_) return false;
  // Once joined, the conference itself says whether the participant waits:
  // its lobby may be off whatever the meeting's settings said at the join
  // (or on although they said nothing of it). Before that the settings are
  // the best guess.
  if (state.inMeeting)
    if (auto manager = currentAttendeeManager(); manager && manager->selfAttendee)
      if (auto self = manager->selfAttendee->sdkAttendee()) return self->isInLobby();
  return Controllers::SubscriptionQuery::mustWaitInLobby(subscription_);
}

// A guest held in the lobby gets false even with the layout received; admission turns it true. A
// host needs only the layout.
bool LobbyController::canShowViewer() const { return videoReady_ && (isHost_ || admitted_ || !waitingRequired()); }

// Carries the join as far as the present state allows. Example: a guest who need not wait picks
// computer audio before the meeting is entered; entered() is false, the timer is armed and false
// is returned. Once the meeting is joined and the layout is there, the next call starts audio,
// starts video if the preview was on, and finishes. True means the state was announced or the join
// finished.
bool LobbyController::proceed() {
  const bool mustWait = mustWaitForHost();
  // In the meeting with its first video layout, or going on without it.
  const auto entered = [this] {
    if (!state.inMeeting) return false;
    // Asked before withoutVideoLayout_, so going on without a layout happens only when none has
    // arrived.
    if (refreshVideoReady()) return true;
    if (!withoutVideoLayout_) return false;
    LOG_INF("[LobbyController] going on without the first video layout");
    return true;
  };
  if (state.panelId == waiting) {
    if (!admitted_) {
      // Without an admission, the waiting page is left only when the meeting is joined and no
      // longer demands a wait.
      if (mustWait || !state.inMeeting) return false;
      // Joined a conference that does not hold the participant in a lobby.
      LOG_INF("[LobbyController] not held in the lobby");
    }
    if (state.noAudioInProgress && entered()) {
      LOG_INF("[LobbyController] admited, decide later");
      finish();
      return true;
    }
    // Two cases end here: going without audio while the layout is still missing, which needs the
    // timer, and no choice at all, where the page is only refreshed.
    if (!state.voipInProgress) {
      if (state.noAudioInProgress) armStallTimer();
      announce();
      return true;
    }
    if (!entered()) {
      armStallTimer();
      return false;
    }
    LOG_INF("[LobbyController] admited, continue with VoIP");
    startComputerAudio();
    // Has to run before finish(): it depends on the preview being held, and finish() stops the
    // capture when it hides the lobby.
    startVideo();
    finish();
    return true;
  }
  if (!state.voipInProgress && !state.noAudioInProgress) return false;
  if (mustWait) {
    LOG_INF("[LobbyController] waiting");
    // Waiting for the host has no time limit, so a timer left from an earlier step must not run
    // on.
    cancelStallTimer();
    setPanel(waiting);
    announce();
    return true;
  }
  if (!entered()) {
    armStallTimer();
    return false;
  }
  if (state.voipInProgress) {
    LOG_INF("[LobbyController] continue with VoIP");
    startComputerAudio();
    if (Controllers::Preferences* preferences = Application::App::getPreferences()) {
      // start() reads this back as the audio option of the next lobby.
      preferences->audio_method.audio_option = "voip";
      Application::savePreferences();
    }
    startVideo();
    finish();
    return true;
  }
  LOG_INF("[LobbyController] decide later");
  finish();
  return true;
}

void LobbyController::finish() {
  cancelStallTimer();
  // Set for everyone who gets through, also a host nobody had to admit, and kept until the next
  // start().
  admitted_ = true;
  state.noAudioInProgress = false;
  state.voipInProgress = false;
  state.joinStalled.clear();
  withoutVideoLayout_ = false;
  state.panelId = chooseAudioOption;
  forwarding = false;
  // hide() announces the state cleared above; a lobby that is not on screen finishes without an
  // announcement.
  if (subscription_ && state.shown) hide();
}

void LobbyController::startComputerAudio() {
  if (auto conference = currentConference())
    if (auto audio = conference->audioController()) audio->startAudioCall(false);
}

void LobbyController::startVideo() {
  // Only the preview the user left on: a start still running elsewhere (an
  // effect restarting the camera) is no wish for video.
  if (!held) return;
  LOG_INF("[LobbyController] start video");
  if (auto conference = currentConference())
    if (auto video = conference->videoCallController())
      // A meeting entered with video has turned the own video on already;
      // the toggle would turn it off again.
      if (!video->selfVideoWanted()) video->toggleCall();
}

// ---- what the meeting reports ----

void LobbyController::onInMeetingChanged(bool joined) {
  // Only the first entry counts: a repeated true and any false are ignored.
  if (!joined || joined == state.inMeeting) return;
  state.inMeeting = true;
  meetingConnection_.disconnect();
  auto conference = currentConference();
  auto video = conference ? conference->videoController() : nullptr;
  if (video && !video->state().layoutReceived) {
    // Ready once the layout has its first presenters chain.
    std::weak_ptr<LobbyController> weak = shared_from_this();
    videoReadyConnection_ = video->stateChanged.connect([weak] {
      if (auto self = weak.lock()) self->onVideoReady();
    });
  } else {
    // Reached when the layout is already there, and also without a video controller, where there
    // is no layout to wait for.
    videoReady_ = true;
    state.viewerReady = canShowViewer();
  }
  if (proceed()) return;
  // The name is filled in only when the lobby stays open for a choice or a wait; after a true from
  // proceed() there is nothing to add.
  if (auto manager = currentAttendeeManager(); manager && manager->selfAttendee)
    state.name = manager->selfAttendee->getDisplayName();
  announce();
}

void LobbyController::onVideoReady() {
  auto conference = currentConference();
  auto video = conference ? conference->videoController() : nullptr;
  // The signal also fires for other changes of the video state, so the connection is kept until
  // the layout has arrived.
  if (!video || !video->state().layoutReceived) return;
  videoReady_ = true;
  state.viewerReady = isHost_ || admitted_ || !waitingRequired();
  videoReadyConnection_.disconnect();
  proceed();
}

void LobbyController::onDialoutCallStatus(bool flag, DialoutCallStatus status) {
  if (flag || !subscription_ || !state.shown) return;
  if (status == DialoutCallStatus::started) {
    auto meeting = meetingController();
    auto dialout = meeting ? meeting->dialoutController() : nullptr;
    // An active request takes precedence over a pending one. The mixed operands make the whole
    // expression a temporary copy, which the const reference keeps alive to the end of the block.
    const std::optional<DialoutController::Request>& request =
        dialout && dialout->activeRequest ? dialout->activeRequest
                                          : (dialout ? dialout->pendingRequest : std::optional<DialoutController::Request>());
    if (request)
      state.phoneCallFrom = request->fromNumber;
    else
      LOG_WRN("[lobby] No call from number");
    setPanel(dialOut);
    announce();
  } else if (status == DialoutCallStatus::complete) {
    state.phoneCallFrom.reset();
    // Only a user still on the dial-out page is taken to the dial-in page; one who has moved
    // elsewhere stays there.
    if (state.panelId == dialOut) {
      setPanel(dialIn);
      announce();
    }
  }
}

void LobbyController::onConferencePinChanged(const std::string& pin) {
  if (!subscription_) return;
  state.sessionPin = sessionPinText(pin);
  state.syncPin = syncPinText(pin);
  // A hidden lobby just stores the PINs; setShown() announces them when it appears.
  if (state.shown) announce();
}

void LobbyController::onLobbyAdmitted() {
  if (!subscription_) return;
  admitted_ = true;
  // Admission settles the waiting part of canShowViewer(), so only the layout still decides.
  state.viewerReady = videoReady_;
  proceed();
}

void LobbyController::onLobbyRejected() {
  if (!subscription_) return;
  cancel();
}

// ---- camera preview ----

void LobbyController::toggleCapture() {
  if (state.panelId != chooseVideoOptions) return;
  // Turning the camera off always takes, even while its start runs; turning
  // it on waits for a running start.
  if (held) {
    Video::VideoCapture::stop();
    return;
  }
  if (isCaptureStarting()) return;
  // Switched on before the start, so that a failure during it already reaches the lobby's state.
  forwarding = true;
  Video::VideoCapture::start();
  bool granted = true;
  if (!cameraPermissionAsked_) {
    granted = PrivacyManager::checkAccess(PrivacyManager::kCamera, true, nullptr);
    cameraPermissionAsked_ = true;
  }
  if (granted) acquire();
}

void LobbyController::onCaptureStateChanged() {
  state.videoErrors = {failedUnknown, failedInUse};
  announce();
}

// Unlike start(), which looks for exactly state 2, this accepts higher states as well; state 1
// gives false whatever the meeting's type, and so does a null meeting.
bool isConferenceOrChatCallActive(IMeetingController& meetingController) {
  auto meeting = meetingController.currentMeeting();
  return meetingController.currentMeetingState() >= kEnteredState && meeting &&
         (meeting->type() == IMeeting::conference || meeting->type() == IMeeting::chatCall);
}

}  // namespace Meeting
