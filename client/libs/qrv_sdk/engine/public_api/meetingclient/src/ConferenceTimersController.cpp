#include "meetingclient/src/ConferenceTimersController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

ConferenceTimersController::ConferenceTimersController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {
  LOG_EVT("ConferenceTimersController::ConferenceTimersController - %p", static_cast<void*>(this));
}

ConferenceTimersController::~ConferenceTimersController() {
  LOG_EVT("ConferenceTimersController::~ConferenceTimersController - %p", static_cast<void*>(this));
}

void ConferenceTimersController::setTimer(const std::shared_ptr<TimerAction>& action) {
  auto rt = client->getRTNotificationsController();
  if (!rt || !action) return;
  auto self = shared_from_this();
  rt->sendCommand("SET-TIMER", action->toString(),
                  [self, action](uint32_t, types::RTResponseCodes, const std::string&) {});
}

void ConferenceTimersController::deleteTimer(uint32_t low, uint32_t high) {
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  uint64_t id = (static_cast<uint64_t>(high) << 32) | low;
  auto self = shared_from_this();
  rt->sendCommand("DELETE-TIMER", std::to_string(id), [self](uint32_t, types::RTResponseCodes, const std::string&) {});
}

}  // namespace tb
