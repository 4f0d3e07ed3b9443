#include "phone/PhoneController.h"

#include "common/Logger.h"
#include "phone/PhoneClient.h"

namespace Phone {

PhoneController::PhoneController() {
  LOG_EVT("[phone] PhoneController ctor: %p", static_cast<void*>(this));
}

void PhoneController::start(const std::shared_ptr<::Controllers::UIHost>& uiHost) {
  (void)uiHost;
  LOG_DBG("[phone] PhoneController::start");
  worker_.start();
}

void PhoneController::stop() {
  LOG_DBG("[phone] PhoneController::stop");
  resetPhoneClient(false);
  worker_.stop(true);
}

void PhoneController::resetPhoneClient(bool create) {
  LOG_EVT("[phone] resetPhoneClient create=%d", create ? 1 : 0);
  phoneClient_ = create ? std::make_shared<PhoneClient>() : nullptr;
}

std::shared_ptr<PhoneClient> PhoneController::phoneClient() const {
  return phoneClient_;
}

void PhoneController::showDialer(const std::string& number) {
  LOG_INF("[phone] showDialer: %s", number.c_str());
  lastDialerNumber = number;
}

void PhoneController::setEnabled(bool enabled) {
  state_.phoneEnabled = enabled;
  phoneEnabledChanged(enabled);
}

void PhoneController::setReady(bool ready) {
  state_.ready = ready;
  phoneReadyChanged(ready);
}

void PhoneController::setState(const State& state) {
  state_ = state;
  stateChanged();
}

void PhoneController::stopRinging() {
  LOG_DBG("[phone] stopRinging");
  ++stopRingingRequests;
}

}  // namespace Phone
