#include "phone/PhoneController.h"

#include "common/Logger.h"
#include "phone/PhoneClient.h"
#include "phone/resources/Resources.h"

namespace Phone {

PhoneController::PhoneController() : resources_(std::make_shared<Resources>(worker_)) {
  LOG_EVT("[phone] PhoneController ctor: %p", static_cast<void*>(this));
  ItemContext& items = ItemContext::instance();
  items.history = [this]() -> SPC::AHistory* { return phoneClient_ ? phoneClient_->history : nullptr; };
  items.currentPlayback = [this] { return resources_->playback()->currentPlayback(); };
}

PhoneController::~PhoneController() {
  ItemContext& items = ItemContext::instance();
  items.history = nullptr;
  items.currentPlayback = nullptr;
  resetPhoneClient(false);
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
  resources_->setPhoneClient(nullptr);
  phoneClient_.reset();
  if (!create) return;
  // Not connected yet: the stores hear of everything from here on.
  phoneClient_ = std::make_shared<PhoneClient>(worker_);
  phoneClient_->createComponents();
  resources_->setPhoneClient(phoneClient_);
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
