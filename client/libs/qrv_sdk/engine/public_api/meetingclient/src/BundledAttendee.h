// The connections of one person, grouped by their shared audio key, in the
// least form the attendees controller uses: member count, the member that
// carries the audio, the bundle's own session id (its first member's) and
// its muted flag (the audio member's).
//
// Threads: any; the member list is under the bundle's own lock.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "meetingclient/src/MeetingAttendee.h"

namespace tb {

class BundledAttendee {
 public:
  explicit BundledAttendee(types::SessionId id) : m_id(id) {}

  types::SessionId getSessionId() const { return m_id; }
  size_t memberCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_members.size();
  }
  // The only member; else the first whose audio is active; else empty.
  std::shared_ptr<MeetingAttendee> audioMember() const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_members.size() == 1) return m_members.front();
    for (const auto& member : m_members)
      if (member->isAudioActive()) return member;
    return nullptr;
  }
  bool isMuted() const {
    auto audio = audioMember();
    return audio && audio->isMuted();
  }
  bool contains(types::SessionId id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_members.begin(), m_members.end(), [&](const auto& m) { return m->getSessionId() == id; });
  }
  void add(const std::shared_ptr<MeetingAttendee>& member) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_members.push_back(member);
  }
  // Answers the members left.
  size_t remove(types::SessionId id) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                   [&](const auto& m) { return m->getSessionId() == id; }),
                    m_members.end());
    return m_members.size();
  }

 private:
  const types::SessionId m_id;
  mutable std::mutex m_lock;
  std::vector<std::shared_ptr<MeetingAttendee>> m_members;
};

}  // namespace tb
