// The attendees waiting in the conference lobby.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <set>
#include <vector>

#include "meetingclient/Types.h"

namespace Meeting::Attendee {

class WaitingList {
 public:
  // Adds every id to the waiting set.
  void fill(const std::vector<tb::types::SessionId>& ids);
  // A waiting attendee that leaves the conference moves to the left set.
  void attendeeLeft(tb::types::SessionId id);

  // The attendee manager also inserts into and erases from this set directly.
  std::set<tb::types::SessionId> waiting;
  // Attendees that left the conference while they waited.
  std::set<tb::types::SessionId> left;
  // Emitted when the list's state is refreshed.
  boost::signals2::signal<void()> changed;
};

}  // namespace Meeting::Attendee
