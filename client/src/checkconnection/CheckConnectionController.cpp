#include "checkconnection/CheckConnectionController.h"

#include "common/Logger.h"

namespace CheckConnection {

CheckConnectionController::CheckConnectionController() {
  LOG_INF("[CheckConnection] CheckConnectionController constructor");
}

CheckConnectionController::~CheckConnectionController() {
  LOG_INF("[CheckConnection] CheckConnectionController destructor");
}

}  // namespace CheckConnection
