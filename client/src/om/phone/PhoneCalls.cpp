#include "om/phone/PhoneCalls.h"

#include "registry/AppRegistry.h"
#include "meeting/MeetingController.h"
#include "meeting/softphonecall/SoftPhoneCall.h"
#include "phone/Calls.h"
#include "phone/PhoneController.h"
#include "phone/meeting/CallControllers.h"
#include "spc/ACall.h"
#include "ui/engine/Binding.h"
#include "utils/TextUtils.h"

namespace OM {

namespace {

// The softphone call the meeting controller runs now, or none.
std::shared_ptr<::Meeting::ISoftPhoneCall> softPhoneCall() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->softPhoneCall() : nullptr;
}

}  // namespace

bool IncomingCall::accept(int32_t mode) {
  auto* phone = Application::App::getPhoneController();
  return phone && phone->acceptIncomingCall(mode);
}

bool IncomingCall::decline() {
  auto* phone = Application::App::getPhoneController();
  return phone && phone->declineIncomingCall();
}

bool IncomingCall::isSilent() { return call_->silent; }
bool IncomingCall::isBlocked() { return call_->blocked; }

uie::Value IncomingCall::options() {
  uie::Value m = uie::Value::map();
  switch (call_->context) {
    case 1: m.set("context", uie::Value("meeting")); break;
    case 2: m.set("context", uie::Value("call")); break;
    default: m.set("context", uie::Value()); break;
  }
  m.set("acceptType", uie::Value(int32_t(call_->acceptType)));
  return m;
}

uie::Value IncomingCall::names() {
  uie::Value m = uie::Value::map();
  m.set("first", uie::Value(call_->primaryName));
  m.set("second", uie::Value(call_->secondaryName));
  return m;
}

const uie::Passport* IncomingCall::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<IncomingCall>("IncomingCall")
                                     .method<&IncomingCall::accept>("accept")
                                     .method<&IncomingCall::decline>("decline")
                                     .property<&IncomingCall::isSilent>("isSilent")
                                     .property<&IncomingCall::isBlocked>("isBlocked")
                                     .property<&IncomingCall::options>("options")
                                     .property<&IncomingCall::names>("names")
                                     .build();
  return &p;
}

void CurrentCall::toggleMute() {
  if (auto call = softPhoneCall())
    if (auto mute = call->muteController()) mute->toggleMute();
}

void CurrentCall::toggleHold() {
  if (auto call = softPhoneCall())
    if (auto hold = call->holdController()) hold->toggleHold();
}

void CurrentCall::toggleRecording() {
  if (auto call = softPhoneCall())
    if (auto recording = call->recordingController()) recording->toggleRecording();
}

void CurrentCall::meet() {
  if (auto* phone = Application::App::getPhoneController()) phone->meet();
}

void CurrentCall::sendDTMFCommand(std::string digits) {
  if (auto call = softPhoneCall()) call->sendDTMF(digits);
}

std::string CurrentCall::duration() { return Utils::formatDuration(static_cast<uint32_t>(call_->duration())); }

bool CurrentCall::isStarted() { return call_->started; }

bool CurrentCall::isConnected() { return call_->connected; }

int32_t CurrentCall::direction() const {
  const SPC::ACall* call = call_->libraryCall();
  return call ? call->direction() : 0;
}

bool CurrentCall::isIncoming() { return direction() == 1; }
bool CurrentCall::isOutgoing() { return direction() == 2; }

uie::Value CurrentCall::muteState() {
  auto call = softPhoneCall();
  auto mute = call ? call->muteController() : nullptr;
  if (!mute) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("muted", uie::Value(mute->muted));
  m.set("progress", uie::Value(mute->progress));
  m.set("enabled", uie::Value(mute->enabled));
  m.set("audioEnabled", uie::Value(mute->audioEnabled));
  m.set("hasAudio", uie::Value(mute->hasAudio));
  return m;
}

uie::Value CurrentCall::holdState() {
  auto call = softPhoneCall();
  auto hold = call ? call->holdController() : nullptr;
  if (!hold) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("hold", uie::Value(hold->hold));
  m.set("progress", uie::Value(hold->progress));
  return m;
}

uie::Value CurrentCall::recordingState() {
  auto call = softPhoneCall();
  auto recording = call ? call->recordingController() : nullptr;
  if (!recording) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("on", uie::Value(recording->on));
  m.set("progress", uie::Value(recording->progress));
  m.set("enabled", uie::Value(recording->enabled));
  return m;
}

const uie::Passport* CurrentCall::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<CurrentCall>("CurrentCall")
                                     .method<&CurrentCall::toggleMute>("toggleMute")
                                     .method<&CurrentCall::toggleHold>("toggleHold")
                                     .method<&CurrentCall::toggleRecording>("toggleRecording")
                                     .method<&CurrentCall::meet>("meet")
                                     .method<&CurrentCall::sendDTMFCommand>("sendDTMFCommand")
                                     .property<&CurrentCall::duration>("duration")
                                     .property<&CurrentCall::isStarted>("isStarted")
                                     .property<&CurrentCall::isConnected>("isConnected")
                                     .property<&CurrentCall::isIncoming>("isIncoming")
                                     .property<&CurrentCall::isOutgoing>("isOutgoing")
                                     .property<&CurrentCall::muteState>("muteState")
                                     .property<&CurrentCall::holdState>("holdState")
                                     .property<&CurrentCall::recordingState>("recordingState")
                                     .build();
  return &p;
}

}  // namespace OM
