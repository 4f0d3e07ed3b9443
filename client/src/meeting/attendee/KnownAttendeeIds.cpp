/*
 * Collects removals in pending and erases them from known in one posted flush.
 */
#include "meeting/attendee/KnownAttendeeIds.h"

#include "application/MessageWindow.h"

namespace Meeting::Attendee {

void KnownAttendeeIds::addAll(const std::vector<uint32_t>& ids) { known.insert(ids.begin(), ids.end()); }

void KnownAttendeeIds::remove(uint32_t id) {
  if (known.count(id) == 0) return;
  pending.insert(id);
  if (flushPosted) return;
  flushPosted = true;
  Application::runOnUIThread([self = shared_from_this()] { self->flush(); });
}

void KnownAttendeeIds::flush() {
  // Reset so that the next removal posts a flush again; until then further removals only join
  // pending.
  flushPosted = false;
  for (uint32_t id : pending) known.erase(id);
  pending.clear();
}

}  // namespace Meeting::Attendee
