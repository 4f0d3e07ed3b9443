#include "meeting/LobbyController.h"

#include "common/Logger.h"

namespace Meeting {

bool LobbyController::shown() const {
  return shown_;
}

void LobbyController::continueWithoutAudio() {
  LOG_DBG("[meeting] LobbyController::continueWithoutAudio");
  ++continueWithoutAudioRequests;
}

}  // namespace Meeting
