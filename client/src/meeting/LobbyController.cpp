#include "meeting/LobbyController.h"

#include "common/Logger.h"

namespace Meeting {

bool LobbyController::shown() const {
  return shown_;
}

}  // namespace Meeting
