#include "streams/StreamsController.h"

#include "common/Logger.h"

namespace Streams {

void StreamsController::start() {
  LOG_DBG("[streams] StreamsController::start");
}

void StreamsController::stop() {
  LOG_DBG("[streams] StreamsController::stop");
}

}  // namespace Streams
