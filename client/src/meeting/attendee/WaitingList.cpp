/*
 * Keeps two id sets, where leaving moves a waiting id across and emits changed; unknown ids do
 * nothing.
 */
#include "meeting/attendee/WaitingList.h"

namespace Meeting::Attendee {

void WaitingList::fill(const std::vector<tb::types::SessionId>& ids) { waiting.insert(ids.begin(), ids.end()); }

void WaitingList::attendeeLeft(tb::types::SessionId id) {
  if (waiting.erase(id) == 0) return;
  left.insert(id);
  changed();
}

}  // namespace Meeting::Attendee
