// Recording and presentation broadcasts of a meeting.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>


namespace Meeting {

class BroadcasterController : public std::enable_shared_from_this<BroadcasterController> {
 public:
  void unsubscribeAdaptors();
  // A meeting started; the meeting ended (everything of it is forgotten).
  void onMeetingStarted() { meetingRunning = true; }
  void reset() { meetingRunning = false; }
  bool meetingRunning = false;

  boost::signals2::signal<void()> changed;
};

}  // namespace Meeting
