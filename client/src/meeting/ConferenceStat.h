// What the conference learns about its meeting for the after-meeting
// follow-ups: whether another attendee took part, and whether a bundled
// attendee (the union of its members' media) had media. It follows the
// bundled-attendee notifications only until it knows both.
//
// Made by the conference at its entry and owned by it.
// Thread: UI thread only.
#pragma once

#include <vector>

#include "meetingclient/Notifications.h"

namespace Meeting {

class ConferenceStat : public tb::BundledAttendeeNotificationsNullDelegate {
 public:
  // ids: the attendee ids known at the conference's entry.
  explicit ConferenceStat(const std::vector<tb::types::SessionId>& ids);
  ~ConferenceStat() override;
  ConferenceStat(const ConferenceStat&) = delete;
  ConferenceStat& operator=(const ConferenceStat&) = delete;

  void onAttendeeJoined(const tb::types::SessionId& id) override;
  // The bundle's media flag word changed (the bundle-state notification).
  void onAttendeeMediaChanged(const tb::types::SessionId& id, unsigned flags) override;

  bool complete() const { return otherAttendeeSeen && bundledMediaSeen; }
  bool listening() const { return registered_; }

  bool otherAttendeeSeen = false;
  bool bundledMediaSeen = false;

 private:
  void stopListeningWhenComplete();

  bool registered_ = false;
};

}  // namespace Meeting
