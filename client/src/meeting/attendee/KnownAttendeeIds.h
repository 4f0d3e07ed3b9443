// A set of attendee ids kept by the attendee model: ids are added at once,
// and removals are gathered and applied together on a later turn of the UI
// thread, so that a burst of departures costs one pass.
//
// Thread: UI thread only. Always held by a shared pointer: a removal posts
// the flush with a reference to the set.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Meeting::Attendee {

class KnownAttendeeIds : public std::enable_shared_from_this<KnownAttendeeIds> {
 public:
  void addAll(const std::vector<uint32_t>& ids);
  // Schedules the removal of a known id; the first removal since the last
  // flush posts one flush to the UI thread.
  void remove(uint32_t id);
  // Applies the scheduled removals.
  void flush();

  std::set<uint32_t> known;
  std::set<uint32_t> pending;
  bool flushPosted = false;
};

}  // namespace Meeting::Attendee
