/*
 * Seeds two facts from the attendees known at construction, then lets notifications supply
 * whichever is missing; the code here only turns them from false to true, so completion is final.
 */
#include "meeting/ConferenceStat.h"
#include "meeting/IMeeting.h"

#include <memory>

#include "registry/AppRegistry.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"

namespace Meeting {

ScreenSpacesController::~ScreenSpacesController() = default;

// Two ids give true; a list of one or none leaves the fact to a later join notification.
ConferenceStat::ConferenceStat(const std::vector<tb::types::SessionId>& ids) : otherAttendeeSeen(ids.size() > 1) {
  Attendee::SdkSession& sdk = Attendee::sdkSession();
  if (sdk.isActive()) {
    for (const tb::types::SessionId& id : ids) {
      std::shared_ptr<tb::MeetingAttendeePublic> bundle = sdk.attendee(id);
      if (bundle && bundle->getMediaFlags() != 0) {
        bundledMediaSeen = true;
        break;
      }
    }
  }
  if (!complete()) {
    Application::App::instance().adaptors.bundledAttendee.subscribe(this);
    registered_ = true;
  }
}

ConferenceStat::~ConferenceStat() {
  if (registered_) Application::App::instance().adaptors.bundledAttendee.unsubscribe(this);
}

void ConferenceStat::stopListeningWhenComplete() {
  if (!complete() || !registered_) return;
  Application::App::instance().adaptors.bundledAttendee.unsubscribe(this);
  // Keeps the destructor, or a later notification, from unsubscribing a second time.
  registered_ = false;
}

void ConferenceStat::onAttendeeJoined(const tb::types::SessionId& /*id*/) {
  otherAttendeeSeen = true;
  stopListeningWhenComplete();
}

void ConferenceStat::onAttendeeMediaChanged(const tb::types::SessionId& /*id*/, unsigned flags) {
  // A zero word leaves an earlier sighting standing, so media that has stopped still counts.
  if (flags == 0) return;
  bundledMediaSeen = true;
  stopListeningWhenComplete();
}

}  // namespace Meeting
