// The drop ("alone") timer and the conference timers the server runs.
#include <cassert>
#include <chrono>

#include "common/Logger.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ConferenceTimersController.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/TimerActions.h"

namespace tb {

void MeetingClient::armDropTimer(uint32_t milliseconds, uint8_t reason) {
  assert(isOnLoop());
  if (isDropTimerArmed()) m_dropTimer.cancel();
  // Any wait still pending or queued belongs to an earlier arming now.
  uint64_t generation = ++m_dropGeneration;
  m_dropReason = reason;
  if (milliseconds == 0) {
    aloneCheck();
    m_dropDuration = 0;
    m_dropReason = 0;
    return;
  }
  m_dropDuration = milliseconds;
  // A 32-bit millisecond count cannot overflow the steady clock's range.
  m_dropTimer.expires_after(std::chrono::milliseconds(milliseconds));
  auto self = shared_from_this();
  m_dropTimer.async_wait([self, generation](const boost::system::error_code& error) {
    // A wait that a later arming superseded changes nothing, whether it was
    // aborted or had already expired.
    if (generation != self->m_dropGeneration) return;
    if (error != boost::asio::error::operation_aborted) self->aloneCheck();
    self->m_dropDuration = 0;
    self->m_dropReason = 0;
  });
}

void MeetingClient::cancelDropTimer() {
  assert(isOnLoop());
  if (isDropTimerArmed()) m_dropTimer.cancel();
}

void MeetingClient::aloneCheck() {
  auto manager = getAttendeesManager();
  if (!manager || manager->countAttendees(-2) >= 2) return;
  if (auto* session = getSessionNotificationsDelegate()) session->onCallDropTimerExpired(m_dropReason != 0);
}

void MeetingClient::addConferenceTimer(const std::shared_ptr<TimerAction>& action) {
  assert(isOnLoop());
  if (auto timers = getConferenceTimersController()) timers->addTimer(action);
}

void MeetingClient::setSubConferenceRoomTimeout(int32_t room, uint32_t time, bool close) {
  std::shared_ptr<TimerAction> action;
  if (close)
    action = std::make_shared<SubconfCloseTimerAction>(time, room);
  else
    action = std::make_shared<SubconfStopTimerAction>(time, room);
  addConferenceTimer(action);
}

void MeetingClient::deleteConferenceTimer(uint32_t low, uint32_t high) {
  assert(isOnLoop());
  if (auto timers = getConferenceTimersController()) timers->deleteTimer(low, high);
}

}  // namespace tb
