/*
 * Turns attendee-list changes into UI events, connecting at once when a meeting already runs and
 * otherwise at each meeting start.
 */
#include "meeting/MeetingEventsHelper.h"

#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/MeetingTypes.h"
#include "ui/UIEvents.h"

namespace Meeting {

namespace {
constexpr const char* kCountEvent = "attendees-count-change";
}

MeetingEventsHelper::MeetingEventsHelper(const std::shared_ptr<IMeetingController>& controller) {
  if (!controller) return;
  if (controller->currentMeetingState() >= kMeetingRunning) {
    connectToAttendees();
    return;
  }
  // The helper outlives no connection of its own: both are scoped members.
  meetingConnection_ = controller->meetingRunningChanged.connect([this](bool running) {
    if (!running) return;
    connectToAttendees();
    // A new slot gets no earlier emissions, so attendees already listed are announced here.
    postUIEvent(kCountEvent);
  });
}

void MeetingEventsHelper::connectToAttendees() {
  // Cut first: without a manager the assignment below is skipped, and the previous meeting's
  // connection would stay.
  countConnection_.disconnect();
  if (auto attendees = currentAttendeeManager())
    countConnection_ = attendees->attendeesChanged.connect([] { postUIEvent(kCountEvent); });
  connected_ = true;
}

}  // namespace Meeting
