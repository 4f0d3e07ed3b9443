// One attendee connection of the conference, in the least form the meeting
// client reads: its session id, media flags (1 audio, 2 screen sharing,
// 4 video, 8 screen-sharing presenter, 16 video presenter), moderator answer
// and calling name. Every accessor takes the attendee's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "meetingclient/Types.h"

namespace tb {

class MeetingAttendee {
 public:
  explicit MeetingAttendee(types::SessionId id) : m_id(id) {}

  types::SessionId getSessionId() const { return m_id; }

  uint32_t getMediaFlags() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_media;
  }
  // Answers the previous flags.
  uint32_t setMediaFlags(uint32_t flags) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    uint32_t previous = m_media;
    m_media = flags;
    return previous;
  }
  bool isAudioActive() const { return getMediaFlags() & 1; }
  bool isScreenSharingActive() const { return getMediaFlags() & 2; }
  bool isVideoActive() const { return getMediaFlags() & 4; }
  bool isVideoPresenter() const { return getMediaFlags() & 16; }

  // 1 for a moderator.
  int32_t isModerator() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_moderator ? 1 : 0;
  }
  void setModerator(bool on) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_moderator = on;
  }

  std::string getCallingName() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_name;
  }
  void setCallingName(const std::string& name) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_name = name;
  }

 private:
  const types::SessionId m_id;
  mutable std::shared_mutex m_lock;
  uint32_t m_media = 0;
  bool m_moderator = false;
  std::string m_name;
};

}  // namespace tb
