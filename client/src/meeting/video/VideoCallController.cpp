/*
 * Decides whether the user's camera is sent and the others' video received in a call, and starts
 * or stops the SDK's video feature to match. Two wishes, selfVideoWanted_ and receiveWanted_, meet
 * in applyVideoState(), which turns them into one mode. Events from cameras, host and attendees
 * change the inputs, and updateDisabledState() ranks the reasons against video and switches off
 * what is no longer allowed. init() comes first and stop() last: the connections made in init()
 * hold the controller itself, so without stop() they would keep it alive.
 */
#include "meeting/video/VideoCallController.h"

#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "account/SubscriptionQuery.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "screen/ScreenControl.h"
#include "video/VideoAddonController.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

// Compared with the SDK's effective role and with extraRole() alike, so both must use the same
// numbering.
constexpr int32_t kHostExtraRole = 1;

std::shared_ptr<Video::VideoDevicesController> devices() { return Application::App::getVideoDevicesController(); }

bool cameraAccessGranted() { return PrivacyManager::checkAccess(PrivacyManager::kCamera, true, nullptr); }

std::shared_ptr<IConference> currentCallConference() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->conference() : nullptr;
}

}  // namespace

// Null without a meeting controller or a running conference, so callers must test the result.
std::shared_ptr<VideoCallController> currentVideoCallController() {
  auto conference = currentCallConference();
  return conference ? conference->videoCallController() : nullptr;
}

// Registers the bare pointer, which is why the destructor has to take it out again.
VideoCallController::VideoCallController() : WithStateChangedSignal("meeting-video-call-change") {
  notificationAdaptors().video.subscribe(this);
}

VideoCallController::~VideoCallController() {
  notificationAdaptors().video.unsubscribe(this);
}

void VideoCallController::init(std::shared_ptr<web::Subscription> subscription,
                               std::shared_ptr<Attendee::AttendeeManager> attendees) {
  // Works only when a shared_ptr already owns the controller, so this cannot move into the
  // constructor.
  auto self = shared_from_this();
  auto cameras = devices();
  // The call's video engine lists the cameras from now on.
  if (cameras) cameras->rescanCameras();
  if (cameras) {
    // The lambda holds a strong reference; disconnecting in stop() releases it. The same goes for
    // the next two connections.
    devicesConnection_ = cameras->stateChanged.connect([self] { self->onVideoDevicesChanged(); });
    captureFailedConnection_ = cameras->captureStartFailed.connect(
        [self](Video::VideoDevicesController::StartFailedReason reason) { self->onCaptureStartFailed(reason); });
  }
  attendees_ = std::move(attendees);
  if (attendees_) mediaConnection_ = attendees_->mediaChanged.connect([self] { self->updateRemoteVideo(); });
  subscription_ = std::move(subscription);
  if (auto* prefs = Application::App::getPreferences()) state_.inMeetingVideoDisabled = prefs->disable_all_video;
  camerasReady_ = cameras && cameras->state().ready;
  if (auto feature = getVideoFeature()) videoProposed_ = feature->isVideoProposed();
  // Runs after subscription, attendees, camera readiness and the host's proposal are set, because
  // it weighs all of them. It leaves the announcement to notify() below.
  updateDisabledState(false);
  // Called separately because updateDisabledState() returns before counting when the reason has
  // not changed.
  updateRemoteVideo();
  notify();
  // The add-on reports from its own threads: the failure is handled on the
  // UI thread, while this controller still exists.
  if (auto addon = Application::App::getVideoAddonController()) {
    std::weak_ptr<VideoCallController> weak = self;
    addonConnection_ = addon->errorOccurred.connect([weak](Video::VbAddonErrorCode) {
      Application::runOnUIThread([weak] {
        if (auto controller = weak.lock()) controller->onVideoAddonFailure();
      });
    });
  }
}

void VideoCallController::stop() {
  // The session may be gone already at the meeting's end: then nothing is
  // left to switch off, and that is no fault.
  stopping_ = true;
  // Comes before the attendees are let go. stopping_ silences the log line about a missing video
  // feature for just this call.
  setSelfVideo(false);
  stopping_ = false;
  if (devicesConnection_.connected()) devicesConnection_.disconnect();
  if (captureFailedConnection_.connected()) captureFailedConnection_.disconnect();
  if (attendees_) {
    mediaConnection_.disconnect();
    attendees_.reset();
  }
  // Writes back the choice that init() read, so it carries over to the next call.
  if (auto* prefs = Application::App::getPreferences()) prefs->disable_all_video = state_.inMeetingVideoDisabled;
}

bool VideoCallController::isAudioOnly() const {
  // A missing subscription counts as one without video.
  const bool noVideo = !subscription_ || !Controllers::SubscriptionQuery::hasVideo(subscription_);
  // The attendee manager is held only while the conference runs; asking
  // the meeting controller instead would miss the host during init, which
  // runs before the conference becomes current.
  if (attendees_ && attendees_->selfAttendee) {
    // The SDK's effective role wins; extraRole() is used when there is no SDK attendee.
    std::shared_ptr<tb::MeetingAttendeePublic> sdk = attendees_->selfAttendee->sdkAttendee();
    const int32_t extraRole = sdk ? static_cast<int32_t>(sdk->getEffectiveRole()) : attendees_->selfAttendee->extraRole();
    // A host is audio-only if the plan lacks video and also carries this tag. Without the tag a
    // host keeps video on the same plan that makes other attendees audio-only.
    if (extraRole == kHostExtraRole)
      return noVideo && Controllers::SubscriptionQuery::hasAnyTag(subscription_, {"free_larpu"});
  }
  return noVideo;
}

void VideoCallController::updateDisabledState(bool notifyChange) {
  // The first match wins: with no camera ready and no proposal from the host the reason is
  // noDevice, not byHost. Audio-only leaves the reason at none, because audioOnly itself carries
  // that case.
  const bool audio = isAudioOnly();
  DisabledReason reason = none;
  if (audio)
    reason = none;
  else if (!camerasReady_)
    reason = noDevice;
  else if (state_.inMeetingVideoDisabled)
    reason = byUser;
  else if (!videoProposed_)
    reason = byHost;
  // Set before the early return, so both stay current even when the reason does not change.
  state_.audioOnly = audio;
  state_.withChevron = !audio;
  if (reason == state_.disabledReason) return;
  state_.disabledReason = reason;
  state_.disabled = reason != none;
  // Switching off passes the checks in setSelfVideo(), which refuse only switching on. When the
  // reason goes away, the camera is not switched back on.
  if (reason != none && selfVideoWanted_) setSelfVideo(false);
  // The user's "disable all" also ends receiving. Otherwise the attendees are counted again, so
  // receiving can resume after it is lifted.
  if (state_.inMeetingVideoDisabled) {
    if (receiveWanted_) {
      receiveWanted_ = false;
      applyVideoState();
    }
  } else {
    updateRemoteVideo();
  }
  if (notifyChange) notify();
}

// Records the wish and takes or gives back the camera before applying it. A repeated value does
// nothing, and switching on is refused while video is disabled.
void VideoCallController::setSelfVideo(bool on) {
  if (on == selfVideoWanted_) return;
  if (state_.inMeetingVideoDisabled && on) return;
  if (state_.disabled && on) {
    LOG_FLT("Enable video send when video disabled");
    return;
  }
  // Set before applyVideoState(), which works out the mode from it.
  selfVideoWanted_ = on;
  auto cameras = devices();
  if (on) {
    captureAcquired_ = cameras && cameras->acquireCapture();
    notifyVirtualBackground(true);
    applyVideoState();
    return;
  }
  if (captureAcquired_) {
    // captureAcquired_ stays set: only a capture failure clears it.
    if (cameras) cameras->releaseCapture();
    notifyVirtualBackground(false);
  }
  applyVideoState();
}

// Without a feature appliedMode_ keeps its old value, so a later call tries again.
void VideoCallController::applyVideoState() {
  auto feature = getVideoFeature();
  if (!feature) {
    if (!stopping_) LOG_FLT("No valid TB video feature found");
    return;
  }
  // Sending outranks receiving: with both wanted the mode is 2, and when the user's camera goes
  // off while others still send, it drops to 1, not 0.
  const int32_t mode = selfVideoWanted_ ? 2 : receiveWanted_ ? 1 : 0;
  if (mode != appliedMode_) {
    appliedMode_ = mode;
    if (mode == 0)
      feature->stop();
    else
      feature->start(mode == 2 ? 1 : 0, true);
  }
  const bool started = mode != 0;
  const bool self = mode == 2;
  // Listeners hear of it only when one of the two visible flags changes, not on repeated calls.
  const bool changed = started != state_.videoStarted || self != state_.selfVideoStarted;
  state_.videoStarted = started;
  state_.selfVideoStarted = self;
  if (changed) notify();
}

void VideoCallController::updateRemoteVideo() {
  if (!attendees_) return;
  const uint32_t count = attendees_->flaggedAttendeesCount();
  videoAttendeeCount_ = count;
  // Just zero or not matters: going from one attendee to three changes nothing, going from one to
  // none ends receiving.
  const bool want = count != 0;
  if (want == receiveWanted_) return;
  // Receiving stays off while "Disable All Video" is on; turning it off is
  // always allowed.
  if (state_.inMeetingVideoDisabled && count != 0) return;
  receiveWanted_ = want;
  applyVideoState();
}

void VideoCallController::toggleCall() {
  if (isAudioOnly()) {
    if (auto* analytics = Application::App::getAnalyticsController())
      analytics->postPurchaseEvent("audio_only_upgrade_popup_inmeeting_display", "video_button");
    if (auto screen = Screen::screenControl()) screen->showAudioOnlyUpgradeModal();
    return;
  }
  auto meeting = Application::App::getMeetingController();
  auto lobby = meeting ? meeting->lobbyController() : nullptr;
  // Posted before the switch, so the label names what the click will do: "turn off" while the
  // camera is on.
  if (lobby && lobby->shown()) {
    if (auto* analytics = Application::App::getAnalyticsController())
      analytics->postEnterMeetingEvent("video_toggle", state_.selfVideoStarted ? "turn off" : "turn on");
  }
  if (cameraAccessGranted()) setSelfVideo(!selfVideoWanted_);
}

void VideoCallController::onVideoProposalChanged(const tb::types::SessionId& id, bool proposed) {
  if (!attendees_) return;
  const auto self = attendees_->selfAttendee;
  // Proposals for other attendees and repeats of the current value are dropped.
  if (!self || id != self->sessionId || proposed == videoProposed_) return;
  videoProposed_ = proposed;
  updateDisabledState(true);
}

void VideoCallController::onVideoDevicesChanged() {
  auto cameras = devices();
  const bool ready = cameras && cameras->state().ready;
  // The device signal may come for other changes; only a flip of readiness matters. When the last
  // camera goes, the reason becomes noDevice and the user's video stops.
  if (ready == camerasReady_) return;
  camerasReady_ = ready;
  updateDisabledState(true);
}

void VideoCallController::onCaptureStartFailed(Video::VideoDevicesController::StartFailedReason) {
  // Cleared first, so that setSelfVideo(false) does not release a capture that failed to start.
  captureAcquired_ = false;
  if (selfVideoWanted_ && cameraAccessGranted()) setSelfVideo(false);
}

void VideoCallController::onVideoAddonFailure() {
  setSelfVideo(false);
  if (auto screen = Screen::screenControl())
    if (screen->settingsShown()) return;
  // The virtual-background controller carries no message to show yet.
}

void VideoCallController::notifyVirtualBackground(bool /*started*/) {
  // The virtual-background controller has no camera-in-use state yet.
}

}  // namespace Meeting
