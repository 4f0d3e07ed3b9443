#include "video/VideoDevicesController.h"

#include "common/Logger.h"

namespace Video {

void VideoDevicesController::start() {
  LOG_DBG("[video] VideoDevicesController::start");
}

void VideoDevicesController::stop() {
  LOG_DBG("[video] VideoDevicesController::stop");
}

}  // namespace Video
