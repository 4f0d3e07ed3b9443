/*
 * Keeps a list of session ids in step with joins and departures by staying subscribed from
 * constructor to destructor.
 */
#include "meeting/attendee/AttendeeIdList.h"

#include <algorithm>

#include "registry/AppRegistry.h"

namespace Meeting::Attendee {

AttendeeIdList::AttendeeIdList() { Application::App::instance().adaptors.bundledAttendee.subscribe(this); }

AttendeeIdList::~AttendeeIdList() { Application::App::instance().adaptors.bundledAttendee.unsubscribe(this); }

void AttendeeIdList::onAttendeeJoined(const tb::types::SessionId& id) { ids.push_back(id); }

void AttendeeIdList::onAttendeeLeft(const tb::types::SessionId& id) {
  auto it = std::find(ids.begin(), ids.end(), id);
  // An id that joined before the list was made is not found and is ignored.
  if (it != ids.end()) ids.erase(it);
}

}  // namespace Meeting::Attendee
