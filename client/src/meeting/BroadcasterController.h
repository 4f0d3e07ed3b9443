// Recording and presentation broadcasts of a meeting.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

#include "meetingclient/Types.h"


namespace Meeting {

class BroadcasterController : public std::enable_shared_from_this<BroadcasterController> {
 public:
  void unsubscribeAdaptors();
  // A meeting started; the meeting ended (everything of it is forgotten).
  void onMeetingStarted() { meetingRunning = true; }
  void reset() { meetingRunning = false; }
  bool meetingRunning = false;

  boost::signals2::signal<void()> changed;
  // The player's state changed.
  boost::signals2::signal<void(tb::types::BroadcasterState)> stateSignal;
  // The resource the meeting's player shows: its length in seconds and its
  // pages; both 0 while none is loaded.
  int32_t resourceDuration = 0;
  int32_t resourcePages = 0;
  // Called once by the meeting controller after making it.
  void init() {}
};

}  // namespace Meeting
