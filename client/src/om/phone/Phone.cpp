#include "om/phone/Phone.h"

#include "registry/AppRegistry.h"
#include "om/phone/PhoneCalls.h"
#include "om/phone/PhoneScreen.h"
#include "phone/PhoneController.h"
#include "phone/PhoneScreenController.h"
#include "phone/PhoneState.h"
#include "screen/ScreenController.h"
#include "spc/PhoneNumber.h"
#include "ui/engine/Binding.h"

namespace OM {

uie::Value Phone::stateMap(const ::Phone::PhoneState& state) {
  uie::Value m = uie::Value::map();
  m.set("phoneEnabled", uie::Value(state.phoneEnabled));
  m.set("ready", uie::Value(state.ready));
  m.set("connecting", uie::Value(state.connecting));
  m.set("lost", uie::Value(state.lost));
  m.set("level", uie::Value(int32_t(state.level)));
  m.set("number", uie::Value(state.number));
  m.set("peerNumber", uie::Value(state.peerNumber));
  m.set("peerName", uie::Value(state.peerName));
  m.set("rate", uie::Value(state.rate));
  m.set("canStartCall", uie::Value(state.canStartCall));
  m.set("audioEnabled", uie::Value(state.audioEnabled));
  m.set("smsEnabled", uie::Value(state.smsEnabled));
  m.set("contactsEnabled", uie::Value(state.contactsEnabled));
  m.set("freePlusEnabled", uie::Value(state.freePlusEnabled));
  m.set("progress", uie::Value(state.progress));
  m.set("incomingCall", uie::Value(state.incomingCall));
  m.set("currentCall", uie::Value(state.currentCall));
  m.set("outgoingCall", uie::Value(state.outgoingCall));
  m.set("postCallDialogEnabled", uie::Value(state.postCallDialogEnabled));
  if (state.lastCall) {
    uie::Value last = uie::Value::map();
    last.set("primaryName", uie::Value(state.lastCall->primaryName));
    last.set("secondaryName", uie::Value(state.lastCall->secondaryName));
    last.set("duration", uie::Value(state.lastCall->duration));
    last.set("number", uie::Value(state.lastCall->number));
    last.set("blocked", uie::Value(state.lastCall->blocked));
    last.set("reason", uie::Value(state.lastCall->reason));
    m.set("lastCall", std::move(last));
  }
  uie::Value verification = uie::Value::map();
  verification.set("initiated", uie::Value(state.verification.initiated));
  verification.set("disabled", uie::Value(state.verification.disabled));
  verification.set("timeout", uie::Value(int32_t(state.verification.timeout)));
  m.set("verification", std::move(verification));
  return m;
}

uie::Value Phone::getState() {
  auto* phone = Application::App::getPhoneController();
  if (!phone) return uie::Value();
  const ::Phone::PhoneState copy = phone->getState();
  return stateMap(copy);
}

bool Phone::startCall(std::string number) {
  auto* phone = Application::App::getPhoneController();
  return phone && phone->startCall(number);
}

bool Phone::dropCall() {
  auto* phone = Application::App::getPhoneController();
  return phone && phone->dropCall();
}

void Phone::playDialPadKeySound(std::string key) {
  if (auto* phone = Application::App::getPhoneController()) phone->playDialPadKeySound(key);
}

void Phone::copyPhoneNumber(std::string text) {
  if (auto* phone = Application::App::getPhoneController()) phone->copyPhoneNumber(text);
}

void Phone::upgradePhone() {
  if (auto* phone = Application::App::getPhoneController()) phone->upgradePhone();
}

void Phone::setPostCallPopupState(bool enabled) {
  if (auto* phone = Application::App::getPhoneController()) phone->setPostCallPopupState(enabled);
}

void Phone::sendValidationEmail(int32_t startCountdown) {
  if (auto* phone = Application::App::getPhoneController()) phone->sendValidationEmail(startCountdown != 0);
}

bool Phone::isPhoneVerified() {
  auto* phone = Application::App::getPhoneController();
  return phone && phone->isPhoneVerified();
}

std::string Phone::formatNumber(std::string text) { return ::formatPhoneNumber(text, false); }

uie::Value Phone::incomingCall() {
  auto* phone = Application::App::getPhoneController();
  auto call = phone ? phone->getIncomingCall() : nullptr;
  return call ? uie::Value::asset(new IncomingCall(std::move(call))) : uie::Value();
}

uie::Value Phone::currentCall() {
  auto* phone = Application::App::getPhoneController();
  auto call = phone ? phone->getCurrentCall() : nullptr;
  return call ? uie::Value::asset(new CurrentCall(std::move(call))) : uie::Value();
}

uie::Value Phone::screen() {
  auto screens = Application::App::getScreenController();
  auto controller = screens ? screens->phoneScreen() : nullptr;
  return controller ? uie::Value::asset(new PhoneScreen(std::move(controller))) : uie::Value();
}

const uie::Passport* Phone::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Phone>("Phone")
                                     .method<&Phone::getState>("getState")
                                     .method<&Phone::startCall>("startCall")
                                     .method<&Phone::dropCall>("dropCall")
                                     .method<&Phone::playDialPadKeySound>("playDialPadKeySound")
                                     .method<&Phone::copyPhoneNumber>("copyPhoneNumber")
                                     .method<&Phone::upgradePhone>("upgradePhone")
                                     .method<&Phone::setPostCallPopupState>("setPostCallPopupState")
                                     .method<&Phone::sendValidationEmail>("sendValidationEmail")
                                     .method<&Phone::isPhoneVerified>("isPhoneVerified")
                                     .method<&Phone::formatNumber>("formatNumber")
                                     .property<&Phone::incomingCall>("incomingCall")
                                     .property<&Phone::currentCall>("currentCall")
                                     .property<&Phone::screen>("screen")
                                     .build();
  return &p;
}

}  // namespace OM
