/*
 * Two stackless Boost.Asio coroutines talk to the web service without blocking: each step resumes
 * at the last yield, so what has to survive a yield is kept in members. The subscription load runs
 * an optional authorization, then the subscription call, then the user, country code and rate
 * calls, whose answers are written into the one loaded subscription object. Failures of those
 * later calls leave the load successful. Between stages it compares the account's sign-in with the
 * one it was started for, and a mismatch turns the result into a failure.
 */
#include "account/TaskLoadSubscription.h"

#include <algorithm>

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"

namespace Controllers {

namespace {

std::shared_ptr<AccountController> account() { return Application::App::getAccountController(); }

}  // namespace

std::string getAccountCountryCode() {
  auto a = account();
  return a ? a->countryCode() : std::string();
}

TaskLoadSubscription::TaskLoadSubscription(bool withRatesFlag) : withRates(withRatesFlag) {}

// Also true without an account controller, as the code is then empty. The run asks this twice,
// since the account may change during the yields in between.
bool TaskLoadSubscription::needsCountryCode() const { return getAccountCountryCode().empty(); }

std::shared_ptr<web::Rates> TaskLoadSubscription::getCurrentRates() const {
  auto a = account();
  if (!a || !subscription) return nullptr;
  std::shared_ptr<web::Subscription> current = a->subscription();
  // Rates are shared between two objects of the same subscription id, so another plan's rates are
  // not taken over.
  if (!current || current->id != subscription->id) return nullptr;
  // May be null for a matching subscription too; needsAvailableRates() then has them loaded.
  return current->available_rates;
}

bool TaskLoadSubscription::needsAvailableRates() const { return !getCurrentRates(); }

tb::web::AccessTokenCache TaskLoadSubscription::callTokens() const {
  // One non-empty token is enough to choose the load's own pair, so tokens of two sources are not
  // mixed: own "a" with an empty refresh token gives {"a", ""}, without the account's refresh
  // token.
  if (!parameters.access_token.empty() || !parameters.refresh_token.empty())
    return {parameters.access_token, parameters.refresh_token};
  auto a = account();
  if (!a) return {};
  const AccountIdentity& identity = a->tokens();
  return {identity.access_token, identity.refresh_token};
}

bool TaskLoadSubscription::dropped() {
  if (generation == 0) return false;
  auto a = account();
  // A missing account counts as an ended sign-in as well. With generation 3 and the account now at
  // 4, the load is dropped.
  if (a && a->signInGeneration() == generation) return false;
  LOG_EVT("[account] Subscription load of an earlier sign-in stopped");
  // result() returns this very field, so an Ok answer already received is replaced and its value
  // released.
  getSubscription.call.result = {WebAPI::Failed, nullptr};
  return true;
}

void TaskLoadSubscription::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    startTick = async::now();
    // A return without a yield completes the coroutine, so the task is finished here rather than
    // resumed later.
    if (dropped()) return;

    if (!parameters.email.empty() && !parameters.password.empty()) {
      {
        // The inner block ends the local before the yields: the coroutine resumes by a switch
        // jump, which may not pass an initialized local still in scope.
        tb::web::AuthorizationParameters credentials;
        credentials.userName = parameters.email;
        credentials.password = parameters.password;
        authorize.start(credentials);
      }
      while (!authorize.isFinished()) {
        BOOST_ASIO_CORO_YIELD;
        authorize.step();
      }
      // A failed authorization does not end the load; the subscription call then goes out with the
      // parameters as they were.
      if (authorize.result().status == WebAPI::Ok && authorize.result().value) {
        // Stored in the parameters, the new pair serves the subscription call and, through
        // callTokens(), the user and rate calls.
        parameters.access_token = authorize.result().value->access_token;
        parameters.refresh_token = authorize.result().value->refresh_token;
        authorizedOwn_ = true;
      }
    }

    if (dropped()) return;
    getSubscription.start(parameters);
    while (!getSubscription.isFinished()) {
      BOOST_ASIO_CORO_YIELD;
      getSubscription.step();
    }
    if (dropped()) return;
    if (getSubscription.result().status == WebAPI::Denied && fallbackParameters) {
      getSubscription.reset();
      getSubscription.start(*fallbackParameters);
      while (!getSubscription.isFinished()) {
        BOOST_ASIO_CORO_YIELD;
        getSubscription.step();
      }
    }

    if (dropped()) return;
    if (getSubscription.result().status == WebAPI::Ok && getSubscription.result().value) {
      // The fields filled in below also show in result(), as both refer to the same object.
      subscription = getSubscription.result().value;
      if (needsCountryCode()) getCountryCode.start(true);
      if (withRates) {
        {
          tb::web::RatesParameters rates;
          // Assigns just the token base of the parameters; their other fields keep their defaults.
          static_cast<tb::web::AccessTokenCache&>(rates) = callTokens();
          if (needsAvailableRates()) getAvailableRates.start(rates);
          getEnabledRates.start(rates);
        }
      }

      if (subscription->managed && !subscription->user_id.empty()) {
        {
          tb::web::UserParameters user;
          static_cast<tb::web::AccessTokenCache&>(user) = callTokens();
          getUser.start(user);
        }
        while (!getUser.isFinished()) {
          BOOST_ASIO_CORO_YIELD;
          getUser.step();
        }
        if (getUser.result().status == WebAPI::Ok && getUser.result().value)
          subscription->enable_presence = getUser.result().value->enable_presence;
      }
      if (dropped()) return;

      if (needsCountryCode()) {
        // The account may have had a code at the first check, in which case start() was not called
        // there, so the argument is set here too.
        getCountryCode.params = true;
        while (!getCountryCode.step()) BOOST_ASIO_CORO_YIELD;
        if (getCountryCode.result().status == WebAPI::Ok && getCountryCode.result().value)
          subscription->caller_country_code = getCountryCode.result().value->country_code;
      } else {
        subscription->caller_country_code = getAccountCountryCode();
      }

      if (withRates) {
        // Evaluated again after the yields: if the account has got the rates of this subscription
        // meanwhile, those are shared.
        if (!needsAvailableRates()) {
          subscription->available_rates = getCurrentRates();
        } else {
          while (!getAvailableRates.step()) BOOST_ASIO_CORO_YIELD;
          if (getAvailableRates.result().status == WebAPI::Ok)
            subscription->available_rates = getAvailableRates.result().value;
          else
            LOG_WRN("[account] Available rates loading failure");
        }
        while (!getEnabledRates.step()) BOOST_ASIO_CORO_YIELD;
        if (getEnabledRates.result().status == WebAPI::Ok)
          subscription->enabled_rates = getEnabledRates.result().value;
        else
          LOG_WRN("[account] Enabled rates loading failure");
      }
    }

    // An authorization with the load's own e-mail and password replaced the
    // tokens every later call takes from the SDK's store; a signed-in account
    // gets its own pair back.
    if (authorizedOwn_) {
      // Reached after a failed subscription call too, since the authorization has replaced the
      // stored tokens by then.
      auto a = account();
      auto service = WebAPI::currentService();
      if (a && service && a->isLoggedIn()) service->setAccessTokens(a->tokens());
    }

    LOG_EVT("[account] Subscription loaded in %llu ms",
            static_cast<unsigned long long>(async::now() - startTick));
  }
}

void TaskLoadCountryCode::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    for (;;) {
      getCountryCode.start(true);
      while (!getCountryCode.isFinished()) {
        BOOST_ASIO_CORO_YIELD;
        getCountryCode.step();
      }
      if (getCountryCode.result().status == WebAPI::Ok && getCountryCode.result().value) {
        countryCode_ = getCountryCode.result().value->country_code;
        return;
      }
      // Doubled before the first wait, so the initial 100 gives 200; later 51200 would become
      // 102400 and is cut to 60000. The cap also keeps the doubling far from overflow.
      delayMs_ = std::min<uint32_t>(delayMs_ * 2, 60000);
      getCountryCode.reset();
      wakeTime_ = async::now() + delayMs_;
      // Makes dueAtWhileRunning() report wakeTime_, so both are set before the yield.
      waiting_ = true;
      while (async::now() < wakeTime_) BOOST_ASIO_CORO_YIELD;
      waiting_ = false;
    }
  }
}

}  // namespace Controllers
