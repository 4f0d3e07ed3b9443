#include "meetingclient/src/AttendeesManager.h"

#include "common/Logger.h"

namespace tb {

AttendeesManager::AttendeesManager(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {
  LOG_EVT("AttendeesManager::AttendeesManager - %p", static_cast<void*>(this));
}

AttendeesManager::~AttendeesManager() {
  LOG_EVT("AttendeesManager::~AttendeesManager - %p", static_cast<void*>(this));
}

std::shared_ptr<MeetingAttendee> AttendeesManager::find(types::SessionId id) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  auto it = m_attendees.find(id.value);
  return it == m_attendees.end() ? nullptr : it->second;
}

int32_t AttendeesManager::countAttendees(int32_t filter) const {
  (void)filter;
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return static_cast<int32_t>(m_attendees.size());
}

bool AttendeesManager::add(const std::shared_ptr<MeetingAttendee>& attendee) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  return m_attendees.emplace(attendee->getSessionId().value, attendee).second;
}

bool AttendeesManager::remove(types::SessionId id, bool distributedEnd) {
  (void)distributedEnd;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  return m_attendees.erase(id.value) != 0;
}

void AttendeesManager::stop(bool keepTimer, bool flag) {
  (void)keepTimer, (void)flag;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_stopped = true;
}

bool AttendeesManager::isStopped() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_stopped;
}

void AttendeesManager::onSessionTerminated() {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_attendees.clear();
}

}  // namespace tb
