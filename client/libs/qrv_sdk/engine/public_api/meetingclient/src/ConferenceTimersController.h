// Timers run by the conference server: "SET-TIMER" with a timed action's
// text, "DELETE-TIMER" with a timer id. Keeping the server's timer ids and
// reporting executed timers come later; for now the action lives until the
// answer and the answers are not looked at.
#pragma once

#include <cstdint>
#include <memory>

#include "meetingclient/src/MeetingControllerBase.h"
#include "meetingclient/src/TimerActions.h"

namespace tb {

class ConferenceTimersController : public MeetingControllerBase,
                                   public std::enable_shared_from_this<ConferenceTimersController> {
 public:
  explicit ConferenceTimersController(std::shared_ptr<MeetingClient> meetingClient);
  ~ConferenceTimersController() override;

  void setTimer(const std::shared_ptr<TimerAction>& action);
  void addTimer(const std::shared_ptr<TimerAction>& action) { setTimer(action); }
  // The timer id as two halves, low half first.
  void deleteTimer(uint32_t low, uint32_t high);
};

}  // namespace tb
