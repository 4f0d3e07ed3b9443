#include "audio/AudioDevicesController.h"

#include "common/Logger.h"

namespace Audio {

void AudioDevicesController::start() {
  LOG_DBG("[audio] AudioDevicesController::start");
}

void AudioDevicesController::stop() {
  LOG_DBG("[audio] AudioDevicesController::stop");
}

}  // namespace Audio
