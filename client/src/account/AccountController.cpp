#include "account/AccountController.h"

#include "common/Logger.h"

namespace Controllers {

void AccountController::init() {
  LOG_DBG("[account] AccountController::init");
  // Handlers are bound through the owning shared pointer.
  (void)shared_from_this();
}

void AccountController::startup() {
  LOG_INF("[account] startup, will load subscription: %s", isLoggedIn() ? "true" : "false");
}

void AccountController::shutdown() {
  LOG_DBG("[account] AccountController::shutdown");
}

bool AccountController::isLoggedIn() const {
  return false;
}

}  // namespace Controllers
