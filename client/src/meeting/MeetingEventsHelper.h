// The attendee-count watcher of the meeting script object: it posts
// "attendees-count-change" (no value) whenever the running conference's
// attendee list changes, and once when a meeting starts. Made while no
// meeting runs, it follows the attendee manager of every meeting that
// starts; made while a meeting runs, it follows that meeting's manager.
//
// Thread: UI thread only. Owned by the meeting script object, which drops it
// before "meeting-end"; destroying it cuts both connections.
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>

namespace Meeting {

class IMeetingController;

class MeetingEventsHelper {
 public:
  // controller: whose meeting signal and state are read; may be empty, and
  // then nothing is followed.
  explicit MeetingEventsHelper(const std::shared_ptr<IMeetingController>& controller);
  MeetingEventsHelper(const MeetingEventsHelper&) = delete;
  MeetingEventsHelper& operator=(const MeetingEventsHelper&) = delete;

  // Whether an attendee manager is followed, so that its count may be asked.
  bool connected() const { return connected_; }

 private:
  void connectToAttendees();

  bool connected_ = false;
  boost::signals2::scoped_connection meetingConnection_;
  boost::signals2::scoped_connection countConnection_;
};

// The name the meeting script object knows the watcher by.
using AttendeesCountNotifier = MeetingEventsHelper;

}  // namespace Meeting
