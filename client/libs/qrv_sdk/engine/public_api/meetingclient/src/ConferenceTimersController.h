// Timers run by the conference server: "SET-TIMER" with a timed action's
// text, "DELETE-TIMER" with a timer id, NOTIFY-EXEC-TIMER when one has run.
// Keeps which server timer id stands for which action until the timer is
// cancelled, has run, or the controller goes.
//
// Threads: the SDK worker carries the requests, their answers and the
// notifications, so `m_timers` needs no lock; asserted in debug builds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "meetingclient/src/MeetingControllerBase.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/TimerActions.h"

namespace tb {

class ConferenceTimersController : public MeetingControllerBase,
                                   public std::enable_shared_from_this<ConferenceTimersController> {
 public:
  explicit ConferenceTimersController(std::shared_ptr<MeetingClient> meetingClient);
  ~ConferenceTimersController() override;

  void setTimer(const std::shared_ptr<TimerAction>& action);
  void addTimer(const std::shared_ptr<TimerAction>& action) { setTimer(action); }
  void deleteTimer(uint64_t timerId);
  // The timer id as two halves, low half first.
  void deleteTimer(uint32_t low, uint32_t high) { deleteTimer((static_cast<uint64_t>(high) << 32) | low); }
  // Forgets the timer (known or not) and tells the session delegate.
  void onTimerExecuted(uint64_t timerId);

  // The action stored under the id; empty when none.
  std::shared_ptr<TimerAction> timer(uint64_t timerId) const;
  size_t timerCount() const { return m_timers.size(); }

 private:
  void onSetResult(const std::shared_ptr<TimerAction>& action, uint32_t requestId, types::RTResponseCodes result,
                   const std::string& description);
  void onDeleteResult(uint64_t timerId, uint32_t requestId, types::RTResponseCodes result);
  void assertOnLoop() const;

  std::map<uint64_t, std::shared_ptr<TimerAction>> m_timers;
};

}  // namespace tb
