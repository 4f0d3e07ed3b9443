/*
 * Keeps the SDK's sound-sharing switches in step with the wanted state, the sound device and the
 * meeting's audio. Setters change the state, apply() sends it to the VoIP control, and changed()
 * tells listeners. Device reports arrive in onStateChanged() and are passed on through
 * stateSignal, which the share selection waits for. From the first meeting start on, audio changes
 * decide whether sound may be shared, and losing computer audio ends it.
 */
#include "meeting/screensharing/SoundSharingController.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/MeetingController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/audio/VoIPControl.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/Si2sController.h"
#include "notifications/NotificationController.h"

namespace Meeting {

SoundSharingController::SoundSharingController(std::shared_ptr<Devices::SoundSharingDevice> device)
    : Controllers::WithStateChangedSignal("meeting-screensharing-sound-change"),
      device_(device ? std::move(device) : Devices::SoundSharingDevice::create()) {
  // Default way to show a notice; it is a replaceable member, and onAudioChanged() copes with it
  // being empty.
  notifyUser = [](const std::string& text) {
    auto notifications = Application::App::getNotificationController();
    if (!notifications) return;
    Notifications::Notification notice;
    notice.kind = Notifications::kindPlain;
    notice.text = text;
    notice.sound = true;
    notifications->post(notice);
  };
  state.supported = device_ && device_->isSupported();
  // Without a supported device nothing is observed or connected, and both setters return early.
  if (!state.supported) return;
  device_->addObserver(this);
  listening_ = true;
  if (auto meeting = Application::App::getMeetingController())
    meetingConnection_ = meeting->meetingRunningChanged.connect([this](bool active) { onMeetingActive(active); });
}

SoundSharingController::~SoundSharingController() {
  if (state.supported) {
    // The connected lambdas hold a raw this, so they are cut before the state is taken down.
    meetingConnection_.disconnect();
    audioConnection_.disconnect();
    // Sound sharing stops in the SDK while the session still runs.
    state.started = false;
    state.paused = false;
    apply();
    if (listening_) device_->removeObserver(this);
  }
  device_.reset();
}

// canBeStarted blocks both directions, which is why onAudioChanged() clears started directly when
// audio is lost.
void SoundSharingController::setStarted(bool started) {
  if (!state.supported || !state.canBeStarted || state.started == started) return;
  state.started = started;
  apply();
  changed();
}

// Doesn't require a started share: a pause set beforehand is sent along with the next apply().
void SoundSharingController::setPaused(bool paused) {
  if (!state.supported || state.paused == paused) return;
  state.paused = paused;
  apply();
  changed();
}

// Sends both flags together. Without VoIP control, or during installation, nothing is sent; the
// state keeps its values and the next apply() that gets through delivers them.
void SoundSharingController::apply() {
  auto voip = voipControl();
  if (!voip) {
    LOG_FLT("[SoundSharing] no valid TB VoIP feature found");
    return;
  }
  if (state.installationInProgress) {
    LOG_WRN("[SoundSharing] changing state while installation in progress");
    return;
  }
  voip->setSoundSharingEnabled(state.started);
  voip->setSoundSharingPaused(state.paused);
  LOG_INF("[SoundSharing] state: %s, %s", state.started ? "started" : "stopped", state.paused ? "paused" : "unpaused");
}

bool SoundSharingController::isDeviceReady() { return device_ && device_->isDeviceReady(); }

void SoundSharingController::prepareDevice() {
  if (device_) device_->prepareDevice();
}

// Value 0 marks an installation as running and 1 to 3 mark it as over; other values leave the flag
// alone. The flag is updated before the signal, because a listener may start the share at once and
// apply() refuses while it is set.
void SoundSharingController::onStateChanged(Devices::SoundSharingDevice::State deviceState) {
  const int value = static_cast<int>(deviceState);
  if (value == 0) state.installationInProgress = true;
  if (value >= 1 && value <= 3) state.installationInProgress = false;
  stateSignal(value);
  changed();
}

void SoundSharingController::onMeetingActive(bool active) {
  // The end of a meeting is ignored. If the audio controller is missing below, the meeting
  // connection stays, so a later start tries again.
  if (!state.supported || !active) return;
  auto audio = currentAudioController();
  if (!audio) {
    LOG_FLT("[SoundSharing] no valid AudioController found");
    return;
  }
  audioConnection_ = audio->stateChanged.connect([this] { onAudioChanged(); });
  // The signal reports only later changes, so the present audio state is read once by hand.
  onAudioChanged();
  // Only the first meeting start is followed.
  meetingConnection_.disconnect();
}

void SoundSharingController::onAudioChanged() {
  auto audio = currentAudioController();
  if (!audio) {
    LOG_FLT("[SoundSharing] no valid AudioController found");
    return;
  }
  const bool computerAudio = audio->state().audioCallStarted;
  // Acts only when computer audio comes or goes; other audio changes stop here.
  if (computerAudio == state.canBeStarted) return;
  state.canBeStarted = computerAudio;
  if (!computerAudio) {
    // Also clears the tick in the share selection, so that a later share doesn't ask for sound by
    // itself. The user gets a notice only if sound was really being shared.
    if (auto sharing = currentScreenSharingController())
      if (auto selection = sharing->si2sController()) selection->disableSoundSharing();
    if (state.started) {
      if (notifyUser)
        notifyUser(I18n::translate("Share computer sound has been disabled. Please join with computer audio and go to "
                                   "Select Items to Share to re-enable"));
      state.started = false;
    }
  }
  apply();
  changed();
}

}  // namespace Meeting
