#include "meetingclient/src/AttendeesManager.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"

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
  auto it = m_attendees.find(id.value);
  if (it == m_attendees.end()) return false;
  unbundleLocked(it->second);
  m_attendees.erase(it);
  return true;
}

void AttendeesManager::unbundleLocked(const std::shared_ptr<MeetingAttendee>& attendee) {
  auto key = attendee->getAudioKey().value;
  auto bundle = m_bundles.find(key);
  if (bundle != m_bundles.end() && bundle->second->remove(attendee->getSessionId()) == 0) m_bundles.erase(bundle);
}

void AttendeesManager::associate(types::SessionId id, types::AudioKey key) {
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    auto it = m_attendees.find(id.value);
    if (it == m_attendees.end()) return;
    unbundleLocked(it->second);
    it->second->setAudioKey(key);
    if (key.value != 0 && key.value != -1) {
      auto& bundle = m_bundles[key.value];
      if (!bundle) bundle = std::make_shared<BundledAttendee>(id);
      bundle->add(it->second);
    }
  }
  if (auto* d = bundled()) d->onAttendeeAudioKeyChanged(id, key);
}

std::shared_ptr<BundledAttendee> AttendeesManager::findBundle(types::SessionId id) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  auto it = m_attendees.find(id.value);
  if (it == m_attendees.end()) return nullptr;
  auto bundle = m_bundles.find(it->second->getAudioKey().value);
  return bundle == m_bundles.end() ? nullptr : bundle->second;
}

std::shared_ptr<BundledAttendee> AttendeesManager::findBundleOf(types::SessionId id) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  for (const auto& [key, bundle] : m_bundles)
    if (bundle->contains(id)) return bundle;
  return nullptr;
}

IBundledAttendeeNotificationsDelegate* AttendeesManager::bundled() const {
  return client ? client->getBundledAttendeeNotificationsDelegate() : nullptr;
}

void AttendeesManager::mediaChanged(types::SessionId id, uint32_t flags) {
  if (auto* d = bundled()) d->onAttendeeMediaChanged(id, flags);
}
void AttendeesManager::muteChanged(types::SessionId id, types::MutePolicy p1, types::MutePolicy p2,
                                   types::MutePolicy p3, bool muted) {
  if (auto* d = bundled()) d->onAttendeeMuteChanged(id, p1, p2, p3, muted);
}
void AttendeesManager::holdChanged(types::SessionId id, bool h1, bool h2, bool h3) {
  if (auto* d = bundled()) d->onAttendeeHoldChanged(id, h1, h2, h3);
}
void AttendeesManager::roleChanged(types::SessionId id, types::CallRole role) {
  if (auto* d = bundled()) d->onAttendeeRoleChanged(id, role);
}
void AttendeesManager::tagsChanged(types::SessionId id, types::CallTags tags) {
  if (auto* d = bundled()) d->onAttendeeTagsChanged(id, tags);
}
void AttendeesManager::nameChanged(types::SessionId id, const std::string& name, bool custom) {
  if (auto* d = bundled()) d->onAttendeeNameChanged(id, name, custom);
}
void AttendeesManager::callingNumberChanged(types::SessionId id, const std::string& number) {
  if (auto* d = bundled()) d->onAttendeeCallingNumberChanged(id, number);
}
void AttendeesManager::qaRequestChanged(types::SessionId id, bool on) {
  if (auto* d = bundled()) d->onAttendeeQARequestChanged(id, on);
}
void AttendeesManager::qaTalkChanged(types::SessionId id, bool on) {
  if (auto* d = bundled()) d->onAttendeeQATalkChanged(id, on);
}
void AttendeesManager::lobbyAdmitted(types::SessionId id) {
  if (auto* d = bundled()) d->onAttendeeLobbyAdmitted(id);
}
void AttendeesManager::lobbyRejected(types::SessionId id) {
  if (auto* d = bundled()) d->onAttendeeLobbyRejected(id);
}
void AttendeesManager::roomEntered(types::SessionId id, int32_t room) {
  if (auto* d = bundled()) d->onAttendeeSubconferenceEntered(id, room);
}
void AttendeesManager::roomLeft(types::SessionId id, int32_t room) {
  if (auto* d = bundled()) d->onAttendeeSubconferenceLeft(id, room);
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
  m_bundles.clear();
}

}  // namespace tb
