#include "video/VirtualBackgroundController.h"

#include "common/Logger.h"

namespace Video {

void VirtualBackgroundController::init() {
  LOG_DBG("[video] VirtualBackgroundController::init");
}

void VirtualBackgroundController::start(const std::string& setting) {
  LOG_DBG("[video] VirtualBackgroundController::start");
  setting_ = setting;
}

void VirtualBackgroundController::stop(std::string& setting) {
  LOG_DBG("[video] VirtualBackgroundController::stop");
  setting = setting_;
}

const std::string& VirtualBackgroundController::effect() const {
  return effect_;
}

}  // namespace Video
