// The active-speaker election the application reads: which attendees count
// as active speakers and which of them hold the visible speaker places.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"

namespace tb {
class MeetingAttendeeReadonly;
class MeetingAttendeePublic;
}  // namespace tb

namespace tb::meeting {

class MeetingAttendeeData;

// Thread: the application's UI thread only; notifications are raised on it,
// inside updateActiveSpeakers.
class ActiveSpeakerManager {
 public:
  // Sees a snapshot of one attendee for the length of the call.
  using AttendeeVisitor = std::function<void(const MeetingAttendeeData&)>;
  using AttendeeHandle = std::shared_ptr<MeetingAttendeePublic>;

  virtual ~ActiveSpeakerManager() = default;
  // Seconds after its last announcement at which an attendee stops speaking.
  virtual int32_t getSpeakerTimeout() const = 0;
  // Seconds after its last announcement from which an attendee becomes active.
  virtual int32_t getSpeakerDelay() const = 0;
  // The few places while more than the many places' worth are tracked.
  virtual unsigned getSpeakerPlaces() const = 0;
  virtual void setSpeakerPlaces(unsigned few, unsigned many) = 0;
  // The sink is not owned; null removes it.
  virtual void setNotifications(ActiveSpeakerNotifications* sink) = 0;
  virtual void onAttendeeJoined(types::SessionId id) = 0;
  virtual void onAttendeeLeft(types::SessionId id) = 0;
  // Starts or stops tracking the attendee as its eligibility now says.
  virtual void refreshAttendee(types::SessionId id) = 0;
  // The same, and the order is rebuilt at the next update.
  virtual void refreshAttendeeAndReorder(types::SessionId id) = 0;
  // Ages each tracked attendee of the list and shows it to the visitor;
  // untracked ids are skipped. An empty visitor throws std::bad_function_call.
  virtual void updateAttendees(const std::vector<types::SessionId>& ids, const AttendeeVisitor& visitor) = 0;
  // Ages every tracked attendee and assigns the speaker places (five gallery
  // places when gallery is set); true when a state or a place changed.
  virtual bool updateActiveSpeakers(bool gallery) = 0;
  virtual void clear() = 0;
  virtual bool isTracked(types::SessionId id) = 0;
  // Snapshots of the tracked attendees that are eligible now, in speaker
  // order.
  virtual std::vector<MeetingAttendeeData> getAttendees() = 0;
  // Snapshots of the last gallery update's speakers that are eligible now.
  virtual std::vector<MeetingAttendeeData> getGallerySpeakers() = 0;
};

}  // namespace tb::meeting
