/*
 * Copies the speaking queue into rows on demand: the queue's changed signal only sets the dirty
 * flag, and the next update rebuilds everything, so several changes between two polls cost one
 * rebuild.
 */
#include "meeting/attendee/QAList.h"

#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/QAQueue.h"

namespace Meeting::Attendee {

QAList::QAList(const std::shared_ptr<AttendeeManager>& attendees) {
  if (attendees) queue_ = attendees->qaQueue();
  // A member connection: it goes with the list.
  if (queue_) queueConnection_ = queue_->changed.connect([this] { dirty_ = true; });
}

AttendeeKey QAList::itemAt(uint32_t index) const { return index < rows_.size() ? rows_[index] : AttendeeKey{}; }

bool QAList::update() {
  // The flag starts true, so the first update answers true even without a queue.
  if (!dirty_) return false;
  rows_.clear();
  rows_.reserve(100);
  if (queue_)
    for (const auto& id : queue_->queue) rows_.push_back({kAttendeeRow, id.value});
  dirty_ = false;
  return true;
}

}  // namespace Meeting::Attendee
