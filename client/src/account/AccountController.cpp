#include "account/AccountController.h"

#include "account/TaskLogin.h"
#include "async/TaskList.h"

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

std::shared_ptr<TaskLogin> AccountController::login(const LoginCredentials& credentials) {
  LOG_EVT("[account] login, sign in: %d", credentials.signIn ? 1 : 0);
  if (nextLoginError == kSignInNotBuilt)
    LOG_WRN("[account] signing in is not built yet: the sign-in fails");
  auto task = std::make_shared<TaskLogin>(credentials, nextLoginError);
  async::task_list::add(task);
  return task;
}

void AccountController::cancelSso() {
  LOG_DBG("[account] cancelSso");
  ssoState_ = 0;
}

TaskLogin::TaskLogin(LoginCredentials credentials, int errorCode)
    : credentials_(std::move(credentials)), errorCode_(errorCode) {}

void AccountController::updateTokens(const std::string& accessToken, const std::string& refreshToken) {
  // The tokens are credentials: only whether they came is logged.
  LOG_EVT("[account] updateTokens, access token: %s, refresh token: %s", accessToken.empty() ? "empty" : "***",
          refreshToken.empty() ? "empty" : "***");
}

}  // namespace Controllers
