#include "meeting/attendee/DialOutAttendeeManager.h"

#include <algorithm>

#include "common/Logger.h"

namespace Meeting::Attendee {

DialOutAttendeeManager::DialOutAttendeeManager(Team::TeamClient* teamClient) : teamClient_(teamClient) {
  LOG_EVT("DialoutAttendeedManager teamClient=%p", static_cast<void*>(teamClient_));
}

DialOutAttendeeManager::Entries::iterator DialOutAttendeeManager::findDialout(bool pstn, uint64_t id) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const std::shared_ptr<DialOutData>& e) { return e->isPstn() == pstn && e->id == id; });
}

void DialOutAttendeeManager::removeDialout(Entries::iterator position) {
  if (position != entries.end()) entries.erase(position);
}

void DialOutAttendeeManager::refresh() { changed(); }

void DialOutAttendeeManager::cancel() {}

}  // namespace Meeting::Attendee
