#include "meetingclient/src/ConferenceTimersController.h"

#include <cassert>
#include <cctype>
#include <stdexcept>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

namespace {

// The standard library's unsigned reading: blanks skipped, an optional sign,
// digits up to the first non-digit; "-" negates modulo 2^64. No digit or a
// value beyond 64 bits throws.
uint64_t readTimerId(const std::string& text) {
  return std::stoull(text);  // throws std::invalid_argument / std::out_of_range
}

}  // namespace

ConferenceTimersController::ConferenceTimersController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {
  LOG_EVT("ConferenceTimersController::ConferenceTimersController - %p", static_cast<void*>(this));
}

ConferenceTimersController::~ConferenceTimersController() {
  LOG_EVT("ConferenceTimersController::~ConferenceTimersController - %p", static_cast<void*>(this));
  m_timers.clear();
}

void ConferenceTimersController::assertOnLoop() const { assert(client->isOnLoop()); }

std::shared_ptr<TimerAction> ConferenceTimersController::timer(uint64_t timerId) const {
  auto it = m_timers.find(timerId);
  return it == m_timers.end() ? nullptr : it->second;
}

void ConferenceTimersController::setTimer(const std::shared_ptr<TimerAction>& action) {
  assertOnLoop();
  auto rt = client->getRTNotificationsController();
  if (!rt || !action) return;
  auto self = shared_from_this();
  rt->sendCommand("SET-TIMER", action->toString(),
                  [self, action](uint32_t id, types::RTResponseCodes result, const std::string& description) {
                    self->onSetResult(action, id, result, description);
                  });
}

void ConferenceTimersController::onSetResult(const std::shared_ptr<TimerAction>& action, uint32_t requestId,
                                             types::RTResponseCodes result, const std::string& description) {
  assertOnLoop();
  if (result == types::RT_NO_ANSWER) return;
  if (result != types::RT_OK) {
    LOG_FLT("Invalid setConferenceTimer response %d result=%d", static_cast<int>(requestId),
            static_cast<int>(result));
    return;
  }
  uint64_t timerId = 0;
  try {
    timerId = readTimerId(description);
  } catch (const std::exception& e) {
    // The server's text is outside input: the answer is dropped, the
    // meeting goes on.
    LOG_FLT("Invalid setConferenceTimer response %d: timer id '%s' unreadable (%s)", static_cast<int>(requestId),
            description.c_str(), e.what());
    return;
  }
  m_timers[timerId] = action;
}

void ConferenceTimersController::deleteTimer(uint64_t timerId) {
  assertOnLoop();
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  auto self = shared_from_this();
  rt->sendCommand("DELETE-TIMER", std::to_string(timerId),
                  [self, timerId](uint32_t id, types::RTResponseCodes result, const std::string&) {
                    self->onDeleteResult(timerId, id, result);
                  });
}

void ConferenceTimersController::onDeleteResult(uint64_t timerId, uint32_t requestId, types::RTResponseCodes result) {
  assertOnLoop();
  if (result == types::RT_NO_ANSWER) return;
  if (result != types::RT_OK) {
    LOG_FLT("Invalid setConferenceTimer response %d result=%d", static_cast<int>(requestId),
            static_cast<int>(result));
    return;
  }
  m_timers.erase(timerId);
}

void ConferenceTimersController::onTimerExecuted(uint64_t timerId) {
  assertOnLoop();
  m_timers.erase(timerId);
  if (auto* session = client->getSessionNotificationsDelegate()) session->onTimerExecuted(timerId);
}

}  // namespace tb
