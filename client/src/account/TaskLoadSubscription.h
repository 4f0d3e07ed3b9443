// Loading the account's subscription with what the client adds to it: an
// optional preceding authorization, the subscription (with one retry on a
// second parameter set), the user record, the caller's country code and the
// two rate sets; and the caller's country code on its own.
//
// Thread: UI thread only; jobs of the task list, shared objects.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "async/Clock.h"
#include "async/Job.h"
#include "webapi/TaskWSCall.h"

namespace Controllers {

class TaskLoadSubscription : public async::task<TaskLoadSubscription> {
 public:
  explicit TaskLoadSubscription(bool withRates);
  ~TaskLoadSubscription() = default;

  // The caller's country code is asked for only when the account has none.
  bool needsCountryCode() const;
  // False only when the account's current subscription is the one loaded
  // and already has its available rates, which are then shared.
  bool needsAvailableRates() const;

  const WebAPI::ValueStatus<web::Subscription>& result() const { return getSubscription.call.result; }

  const bool withRates;
  // Filled by the creator before the first step. With an e-mail and a
  // password in it, an authorization with them comes first.
  tb::web::SubscriptionParameters parameters;
  // Asked once when the subscription call answers Denied.
  std::optional<tb::web::SubscriptionParameters> fallbackParameters;

  // The account's sign-in generation the load works for (0: none, as the
  // sign-in's own load). Once the account's differs, the load starts no
  // further call and ends as failed.
  uint64_t generation = 0;

  WebAPI::TaskWSCall_getSubscription getSubscription;
  WebAPI::TaskWSCall_getUser getUser;
  WebAPI::TaskWSCall_getCountryCode getCountryCode;
  WebAPI::TaskWSCall_authorize authorize;
  WebAPI::TaskWSCall_getAvailableRates getAvailableRates;
  WebAPI::TaskWSCall_getEnabledRates getEnabledRates;
  std::shared_ptr<web::Subscription> subscription;
  async::TickMs startTick = 0;

 protected:
  void run() override;

 private:
  std::shared_ptr<web::Rates> getCurrentRates() const;
  // The tokens of the user and rate calls: the load's own, or the account's
  // when the load has none.
  tb::web::AccessTokenCache callTokens() const;
  // True when the sign-in the load works for has ended; the result is then
  // a failure.
  bool dropped();
  bool authorizedOwn_ = false;
};

// Asks for the caller's country code until it has one, waiting 200, 400 ...
// ms (at most 60000) between attempts.
class TaskLoadCountryCode : public async::task<TaskLoadCountryCode> {
 public:
  TaskLoadCountryCode() = default;
  ~TaskLoadCountryCode() = default;

  const std::string& countryCode() const { return countryCode_; }
  uint32_t delayMs() const { return delayMs_; }
  async::TickMs wakeTime() const { return wakeTime_; }

  WebAPI::TaskWSCall_getCountryCode getCountryCode;

 protected:
  void run() override;
  // Between attempts only the next one is waited for.
  async::TickMs dueAtWhileRunning() const override { return waiting_ ? wakeTime_ : kDueNow; }

 private:
  async::TickMs wakeTime_ = 0;
  bool waiting_ = false;
  std::string countryCode_;
  uint32_t delayMs_ = 100;
};

// The account's caller country code (empty without an account).
std::string getAccountCountryCode();

}  // namespace Controllers
