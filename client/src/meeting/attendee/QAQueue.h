// The Q&A speaking queue: the attendees that asked to speak, in order.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <utility>
#include <vector>

#include "meetingclient/Types.h"

namespace Meeting::Attendee {

class QAQueue {
 public:
  explicit QAQueue(std::vector<tb::types::SessionId> ids) : queue(std::move(ids)) {}

  std::vector<tb::types::SessionId> queue;
  // Emitted when the queue changes.
  boost::signals2::signal<void()> changed;
};

}  // namespace Meeting::Attendee
