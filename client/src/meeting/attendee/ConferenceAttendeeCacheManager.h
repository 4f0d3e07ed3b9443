// The attendee manager's face for its own components (director and
// proposed presenter): look cached attendees up and report their changes.
#pragma once

#include <cstdint>
#include <memory>

#include "meetingclient/Types.h"

namespace Meeting::Attendee {

class ConferenceAttendee;

// Which part of one attendee's state changed.
enum class ChangedReason : int32_t {
  Avatar = 1,
  Flags = 2,
  Role = 3,
  Mute = 4,
  AudioKey = 5,
  Hold = 6,
  QARequest = 7,
  QATalk = 8,
  Room = 9,
  BundleInfo = 10,
  Proposed = 11,
  Director = 12,
  Reaction = 13,
  Lobby = 14,
  Name = 15,
  CallingNumber = 16,
};

class ConferenceAttendeeCacheManager {
 public:
  virtual ~ConferenceAttendeeCacheManager() = default;
  // Never creates; empty when not cached.
  virtual std::shared_ptr<ConferenceAttendee> findByUserId(uint64_t userId) = 0;
  virtual std::shared_ptr<ConferenceAttendee> findBySessionId(tb::types::SessionId id) = 0;
  virtual void notifyChanged(tb::types::SessionId id, ChangedReason reason) = 0;
};

}  // namespace Meeting::Attendee
