// Keeps the account's personal number bound: in an endless loop it makes
// sure the subscription is loaded, asks for a binding of 14400 s when the
// plan has the softphone, stores the number in the preferences' section
// "personal_number" and schedules the next cycle 13800000 ms later, or 2000,
// 4000 ... 30000 ms later after failures.
//
// Thread: UI thread only. Made and owned by the account controller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "account/AccountRecords.h"
#include "async/Clock.h"
#include "async/Job.h"
#include "webapi/TaskWSCall.h"

namespace Controllers {

class TaskUpdatePersonalNumber : public async::task<TaskUpdatePersonalNumber> {
 public:
  static constexpr int32_t kBindingTtlS = 14400;
  static constexpr uint32_t kRenewDelayMs = 13800000;
  static constexpr uint32_t kFirstRetryMs = 2000;
  static constexpr uint32_t kMaxRetryMs = 30000;

  TaskUpdatePersonalNumber() = default;
  ~TaskUpdatePersonalNumber() = default;

  // Starts over at once with a fresh copy of the preferences' section.
  void restart();
  // Ends the task on this step, or when the call it waits on has ended.
  void stop();
  // Stores the number (possibly empty) in the record and the preferences and
  // tells the account's listeners.
  void setNumber(const std::string& number);

  const PersonalNumber& record() const { return record_; }
  PersonalNumber& record() { return record_; }
  uint32_t delayMs() const { return delayMs_; }

  WebAPI::TaskWSCall_bindPhoneNumber bindPhoneNumber;

 protected:
  void run() override;
  // Between cycles only the next one is waited for.
  async::TickMs dueAtWhileRunning() const override { return waiting_ ? wakeTime_ : kDueNow; }

 private:
  void failureBackoff();

  async::TickMs wakeTime_ = 0;
  std::shared_ptr<async::job> load_;
  PersonalNumber record_;
  bool stopped_ = false;
  bool waiting_ = false;
  uint32_t delayMs_ = 0;
  bool resetBackoff_ = true;
};

}  // namespace Controllers
