#include "meeting/BroadcasterController.h"

#include "common/Logger.h"

namespace Meeting {

void BroadcasterController::unsubscribeAdaptors() {
  LOG_DBG("[meeting] BroadcasterController::unsubscribeAdaptors");
}

}  // namespace Meeting
