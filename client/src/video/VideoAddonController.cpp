#include "video/VideoAddonController.h"

#include "common/Logger.h"

namespace Video {

void VideoAddonController::init() {
  LOG_DBG("[video] VideoAddonController::init");
}

}  // namespace Video
