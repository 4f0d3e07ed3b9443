/*
 * Drives one sign-in as a coroutine that ends with either succeeded_ set or a failure code in
 * result_. The single sign-on branch opens the browser and counts down periods until it gives up.
 * The other branch takes a given token pair, or gets one by authorizing with login and password,
 * and passes it through setTokens() to the embedded subscription load. Success therefore means
 * that the subscription was loaded, not merely that the credentials were accepted.
 */
#include "account/TaskLogin.h"

#include "common/Logger.h"

namespace Controllers {

TaskLogin::TaskLogin(LoginCredentials credentials, int mode) : credentials_(std::move(credentials)), mode_(mode) {}

void TaskLogin::setTokens(const std::string& accessToken, const std::string& refreshToken) {
  tb::web::SubscriptionParameters parameters;
  parameters.access_token = accessToken;
  parameters.refresh_token = refreshToken;
  // Replaces the whole set, so its e-mail and password are empty and the load does not authorize a
  // second time.
  loadSubscription.parameters = parameters;
}

void TaskLogin::reopenBrowser() {
  if (!sso_) {
    LOG_WRN("[sso] Missing session");
    return;
  }
  sso_->openBrowser();
}

void TaskLogin::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    LOG_EVT("[login] Start Log IN. SSO=%d", credentials_.sso_brand != 0 ? 1 : 0);
    if (credentials_.sso_brand != 0) {
      sso_ = std::make_unique<SSOSession>(credentials_.sso_brand);
      sso_->openBrowser();
      wakeTime_ = async::now() + kSsoPeriodMs;
      for (;;) {
        while (async::now() < wakeTime_) BOOST_ASIO_CORO_YIELD;
        --attemptsLeft_;
        // 300 periods of 2000 ms make ten minutes; a cancel is noticed up to 2 s late.
        if (attemptsLeft_ <= 0 || cancelled_) {
          LOG_EVT("[sso] Browser attempts exeeded or cancelled");
          result_ = kSsoEnded;
          return;
        }
        wakeTime_ = async::now() + kSsoPeriodMs;
      }
    }

    // One token without the other is not enough and leads to the password.
    if (!credentials_.access_token.empty() && !credentials_.refresh_token.empty()) {
      setTokens(credentials_.access_token, credentials_.refresh_token);
    } else {
      {
        tb::web::AuthorizationParameters parameters;
        parameters.userName = credentials_.login;
        parameters.password = credentials_.password;
        authorize.start(parameters);
      }
      while (!authorize.isFinished()) {
        BOOST_ASIO_CORO_YIELD;
        authorize.step();
      }
      {
        const auto& answer = authorize.result();
        if (answer.status != WebAPI::Ok) {
          // Here the status concerns the credentials just entered, so it is reported as a denial.
          result_ = answer.status == WebAPI::BadToken ? WebAPI::Denied : answer.status;
          return;
        }
        // Without both tokens the account could not call the service after
        // the sign-in, nor renew its access.
        if (!answer.value || answer.value->access_token.empty() || answer.value->refresh_token.empty()) {
          result_ = WebAPI::Failed;
          return;
        }
        setTokens(answer.value->access_token, answer.value->refresh_token);
      }
    }

    while (!loadSubscription.step()) BOOST_ASIO_CORO_YIELD;
    {
      const auto& loaded = loadSubscription.result();
      if (loaded.status == WebAPI::Ok && loaded.value)
        succeeded_ = true;
      else
        result_ = loaded.status;
    }
  }
}

}  // namespace Controllers
