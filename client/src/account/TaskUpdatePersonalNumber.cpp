/*
 * Runs the endless cycle of wait, subscription load, binding call and storing of the number. Each
 * cycle ends by choosing delayMs_ for the next: the renewal period after a success or for a plan
 * without the softphone, a growing delay after a failure. The record is the working copy, and
 * setNumber() carries it over to the preferences and notifies the account. restart() and stop()
 * act from outside by changing the members that the coroutine looks at on its next step.
 */
#include "account/TaskUpdatePersonalNumber.h"

#include <algorithm>

#include "account/AccountController.h"
#include "account/TaskLoadSubscription.h"
#include "registry/AppRegistry.h"
#include "async/IsPending.h"
#include "common/Logger.h"
#include "preferences/Preferences.h"

namespace Controllers {

void TaskUpdatePersonalNumber::restart() {
  LOG_EVT("[account] UpdatePersonalNumber restart");
  delayMs_ = 0;
  resetBackoff_ = true;
  // A fresh coroutine state makes the next step enter run() at its top, where the preferences are
  // read again. stopped_ is kept, so a restart after stop() ends at the first check.
  static_cast<boost::asio::coroutine&>(*this) = boost::asio::coroutine();
  bindPhoneNumber.reset();
  wakeTime_ = 0;
  waiting_ = false;
  load_.reset();
}

void TaskUpdatePersonalNumber::stop() {
  stopped_ = true;
  // Ends a wait between cycles at once, and the step below then reaches the stop check. A cycle
  // already past that check still runs to its end, setNumber() included, before the flag is seen.
  wakeTime_ = 0;
  step();
}

void TaskUpdatePersonalNumber::setNumber(const std::string& number) {
  record_.number = number;
  record_.enabled = record_.has_number = !number.empty();
  if (number.empty()) record_.softphone_on = false;
  record_.updating = false;
  if (Preferences* preferences = Application::App::getPreferences()) {
    preferences->personal_number.number = record_.number;
    preferences->personal_number.guid = record_.guid;
    preferences->personal_number.updated_at = record_.updated_at;
  }
  // Told last, when the record and the preferences already hold the new number.
  if (auto account = Application::App::getAccountController()) account->personalNumberChanged();
}

void TaskUpdatePersonalNumber::failureBackoff() {
  // Gives 2000, 4000, 8000, 16000, then 30000 instead of 32000. The flag is needed for the first
  // failure: doubling the renewal delay would start at the cap, and doubling the 0 of a restart
  // would retry without a pause.
  delayMs_ = resetBackoff_ ? kFirstRetryMs : std::min(2 * delayMs_, kMaxRetryMs);
  resetBackoff_ = false;
}

void TaskUpdatePersonalNumber::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (const Preferences* preferences = Application::App::getPreferences()) {
      record_.number = preferences->personal_number.number;
      record_.guid = preferences->personal_number.guid;
      record_.updated_at = preferences->personal_number.updated_at;
    }
    // Lets the first cycle try a binding even when there is no load to read the products from.
    record_.enabled = true;

    for (;;) {
      // Schedule the next cycle.
      load_.reset();
      LOG_EVT("[personal_number] Schedule update in ms: %u", delayMs_);
      if (stopped_) return;
      wakeTime_ = async::now() + delayMs_;
      waiting_ = true;
      while (async::now() < wakeTime_) BOOST_ASIO_CORO_YIELD;
      waiting_ = false;

      // The cycle.
      if (stopped_) return;
      record_.updating = true;
      if (auto account = Application::App::getAccountController()) load_ = account->loadSubscription();
      if (load_) {
        while (async::isPending(load_)) BOOST_ASIO_CORO_YIELD;
        {
          // load_ has the base job type, hence the cast. The reference stays valid because load_
          // holds the task until the loop starts over.
          const auto& loaded = std::static_pointer_cast<TaskLoadSubscription>(load_)->result();
          if (loaded.status != WebAPI::Ok || !loaded.value) {
            // A failed load says nothing about the number, so the stored one stays, whereas a
            // failed binding clears it.
            failureBackoff();
            continue;
          }
          const auto& products = loaded.value->products;
          record_.enabled = std::find(products.begin(), products.end(), "softphone") != products.end();
          record_.softphone_on = record_.enabled && loaded.value->customizations.softphone_enabled == "on";
        }
      }
      if (!record_.enabled) {
        setNumber(std::string());
        // A plan without the softphone is no failure, so it is looked at again after the full
        // renewal period.
        delayMs_ = kRenewDelayMs;
        resetBackoff_ = true;
        continue;
      }

      {
        tb::web::PhoneNumberBindingParameters binding;
        auto account = Application::App::getAccountController();
        if (account && account->isLoggedIn()) {
          // Both tokens: a binding with an empty refresh token would make the
          // SDK's store forget the stored one.
          binding.access_token = account->tokens().access_token;
          binding.refresh_token = account->tokens().refresh_token;
          binding.subscriptionId = account->tokens().subscription_id;
        }
        // 14400 s are 14400000 ms, and the next cycle is due after 13800000 ms, so renewal begins
        // 600 s before this binding runs out.
        binding.maxTtl = kBindingTtlS;
        binding.guid = record_.guid;
        bindPhoneNumber.start(binding);
      }
      while (!bindPhoneNumber.isFinished()) {
        BOOST_ASIO_CORO_YIELD;
        bindPhoneNumber.step();
      }
      if (bindPhoneNumber.result().status == WebAPI::Ok && bindPhoneNumber.result().value) {
        setNumber(bindPhoneNumber.result().value->redirect_did);
        delayMs_ = kRenewDelayMs;
        resetBackoff_ = true;
      } else {
        setNumber(std::string());
        failureBackoff();
      }
      bindPhoneNumber.reset();
    }
  }
}

}  // namespace Controllers
