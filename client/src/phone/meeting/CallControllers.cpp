#include "phone/meeting/CallControllers.h"

#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "phone/meeting/CallSession.h"

namespace Phone {

namespace {

Application::NotificationAdaptors& controlAdaptors() { return Application::App::instance().adaptors; }
PhoneServices& controlServices() { return PhoneServices::instance(); }

// The service's rejection of a recording for a full storage.
constexpr unsigned kQuotaRejected = 17;

}  // namespace

// Hold ------------------------------------------------------------------------

HoldController::HoldController(std::string eventName) : WithStateChangedSignal(std::move(eventName)) {}

HoldController::~HoldController() { controlAdaptors().bundledAttendee.unsubscribe(this); }

std::optional<CallAttendee> HoldController::findSelf(uint32_t attendee) {
  std::shared_ptr<CallSession> session = activeCallSession();
  return session ? session->attendee(attendee) : std::nullopt;
}

void HoldController::attach(uint32_t attendee) {
  attendeeId = attendee;
  controlAdaptors().bundledAttendee.subscribe(this);
  progress = false;
  if (std::optional<CallAttendee> self = findSelf(attendeeId))
    hold = self->onHold;
  else
    LOG_WRN("[phone][hold] Missing SELF");
  notifyStateChanged();
}

void HoldController::detach() { controlAdaptors().bundledAttendee.unsubscribe(this); }

void HoldController::onAttendeeHoldChanged(const tb::types::SessionId& attendee, bool self, bool group,
                                           bool moderator) {
  const bool flag = self || group || moderator;
  if (attendee.value != attendeeId || flag == hold) return;
  LOG_EVT("[phone][hold] hold changed: %d", flag ? 1 : 0);
  progress = false;
  hold = flag;
  notifyStateChanged();
}

void HoldController::toggleHold() {
  LOG_EVT("[phone][audio] toggleHold. hold=%d", hold ? 1 : 0);
  if (progress) return;
  progress = true;
  if (std::shared_ptr<CallSession> session = activeCallSession()) session->holdSelf(!hold);
  notifyStateChanged();
}

// Mute ------------------------------------------------------------------------

MuteController::MuteController(std::string eventName) : WithStateChangedSignal(std::move(eventName)) {}

MuteController::~MuteController() { controlAdaptors().bundledAttendee.unsubscribe(this); }

void MuteController::subscribe() { controlAdaptors().bundledAttendee.subscribe(this); }

void MuteController::attach() {
  progress = false;
  if (controlServices().audioDevicesPresent)
    if (std::optional<bool> present = controlServices().audioDevicesPresent()) audioEnabled = *present;
  if (std::optional<CallAttendee> self = HoldController::findSelf(attendeeId)) {
    hasAudio = self->hasAudio;
    muted = self->muted;
    enabled = audioEnabled && hasAudio;
  } else {
    LOG_WRN("[phone][mute] Missing SELF");
  }
}

void MuteController::detach() { controlAdaptors().bundledAttendee.unsubscribe(this); }

void MuteController::onAttendeeMediaChanged(const tb::types::SessionId& attendee, unsigned media) {
  const bool flag = (media & 1u) != 0;
  if (attendee.value != attendeeId || flag == hasAudio) return;
  LOG_EVT("[phone][mute] media changed, hasAudio %d", flag ? 1 : 0);
  hasAudio = flag;
  enabled = audioEnabled && hasAudio;
  notifyStateChanged();
}

void MuteController::onAttendeeMuteChanged(const tb::types::SessionId& attendee, tb::types::MutePolicy,
                                           tb::types::MutePolicy, tb::types::MutePolicy, bool flag) {
  if (attendee.value != attendeeId || flag == muted) return;
  LOG_EVT("[phone][mute] mute changed: %d", flag ? 1 : 0);
  progress = false;
  muted = flag;
  notifyStateChanged();
}

void MuteController::toggleMute() {
  LOG_EVT("[phone][mute] toggleMute. muted=%d", muted ? 1 : 0);
  if (progress) return;
  std::optional<CallAttendee> self = HoldController::findSelf(attendeeId);
  progress = true;
  if (self)
    if (std::shared_ptr<CallSession> session = activeCallSession()) session->setMuted(attendeeId, !muted);
  notifyStateChanged();
}

// Recording -------------------------------------------------------------------

RecordingController::RecordingController(std::string eventName) : WithStateChangedSignal(std::move(eventName)) {}

RecordingController::~RecordingController() { controlAdaptors().session.unsubscribe(this); }

void RecordingController::showNotice(const std::string& text) {
  if (controlServices().showNotice) controlServices().showNotice(text);
}

void RecordingController::attach(uint32_t attendee) {
  attendeeId = attendee;
  controlAdaptors().session.subscribe(this);
  progress = false;
  enabled = controlServices().hasTokens && controlServices().hasTokens();
  if (std::shared_ptr<CallSession> session = activeCallSession())
    if (std::optional<bool> recording = session->isRecording()) on = *recording;
  notifyStateChanged();
}

void RecordingController::detach() { controlAdaptors().session.unsubscribe(this); }

void RecordingController::toggleRecording() {
  PhoneController* phone = Application::App::getPhoneController();
  std::shared_ptr<Call> call = phone ? phone->getCurrentCall() : nullptr;
  if (progress || !enabled || !call) return;
  LOG_EVT("[phone][recording] toggleRecording. on=%d", on ? 1 : 0);
  progress = true;
  if (std::shared_ptr<CallSession> session = activeCallSession()) {
    if (on)
      session->stopRecording();
    else
      session->startRecording(std::to_string(call->id()), call->remoteNumber, call->remoteName);
  }
  notifyStateChanged();
}

void RecordingController::onSpcRecordingStarted(const tb::types::SessionId& attendee) {
  if (attendee.value != attendeeId) {
    showNotice(I18n::translate("Remote party started call recording"));
    return;
  }
  on = true;
  progress = false;
  notifyStateChanged();
  showNotice("You started call recording");
}

void RecordingController::onSpcRecordingStopped(const tb::types::SessionId& attendee) {
  if (attendee.value != attendeeId) {
    showNotice(I18n::translate("Remote party stopped call recording"));
    return;
  }
  on = false;
  progress = false;
  notifyStateChanged();
  showNotice(I18n::translate("You stopped call recording"));
}

void RecordingController::onSpcRecordingStartFailed(unsigned code, const std::string& text) {
  on = false;
  progress = false;
  notifyStateChanged();
  if (!controlServices().showMessageBox) return;
  // Only the service's quota rejection means a full storage; any other
  // failed start says what went wrong.
  if (code == kQuotaRejected)
    controlServices().showMessageBox(I18n::translate("Recording was not started"),
                              I18n::translate("Recording could not be started because your recording storage is "
                                              "full. Please upgrade your storage and/or delete old recordings"));
  else
    controlServices().showMessageBox(I18n::translate("Recording was not started"), text);
}

void RecordingController::onSpcRecordingStopFailed(unsigned, const std::string& text) {
  on = true;
  progress = false;
  notifyStateChanged();
  if (!text.empty()) showNotice(text);
}

void RecordingController::onSpcRecordingQuotaWarning(const std::string&) {
  showNotice(I18n::translate(
      "Your recording storage is almost full. Please consider upgrading and/or deleting old recordings"));
}

}  // namespace Phone
