#include "meeting/attention/AttentionController.h"

#include "common/Logger.h"

namespace AttentionController {

void AttentionController::init() {
  LOG_DBG("[attention] AttentionController::init");
}

void AttentionController::clearConnections() {
  LOG_DBG("[attention] AttentionController::clearConnections");
  connections_.clear();
}

void AttentionController::onWindowOpened(const std::string& windowId) {
  LOG_DBG("[attention] AttentionController::onWindowOpened %s", windowId.c_str());
}

}  // namespace AttentionController
