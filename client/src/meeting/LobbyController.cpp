#include "meeting/LobbyController.h"

#include "common/Logger.h"

namespace Meeting {

void LobbyController::start(std::shared_ptr<web::Subscription> subscription, bool host, const std::string& pin) {
  subscription_ = std::move(subscription);
  host_ = host;
  pin_ = pin;
  started_ = true;
}

void LobbyController::stop() {
  started_ = false;
  subscription_.reset();
  pin_.clear();
}

bool LobbyController::shown() const {
  return shown_;
}

void LobbyController::setShown(bool shown, bool /*flag*/) {
  if (shown_ == shown) return;
  shown_ = shown;
  shownChanged(shown);
}

void LobbyController::continueWithoutAudio() {
  LOG_DBG("[meeting] LobbyController::continueWithoutAudio");
  ++continueWithoutAudioRequests;
}

}  // namespace Meeting
