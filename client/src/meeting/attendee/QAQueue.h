// The Q&A speaking queue: the attendees that asked to speak, in the order
// they asked. Follows the attendee notifications from construction to
// destruction.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <vector>

#include "meetingclient/Notifications.h"

namespace Meeting::Attendee {

class QAQueue : public tb::BundledAttendeeNotificationsNullDelegate {
 public:
  // ids: the attendees with a pending request now, in their order.
  explicit QAQueue(std::vector<tb::types::SessionId> ids);
  ~QAQueue() override;
  QAQueue(const QAQueue&) = delete;
  QAQueue& operator=(const QAQueue&) = delete;

  // A queued attendee that leaves is dropped (changed); others are ignored.
  void onAttendeeLeft(const tb::types::SessionId& id) override;
  // A new request goes to the end, a withdrawn one leaves the queue; an
  // attendee already queued keeps its place. Emits changed in every case.
  void onAttendeeQARequestChanged(const tb::types::SessionId& id, bool requested) override;

  std::vector<tb::types::SessionId> queue;
  boost::signals2::signal<void()> changed;
};

}  // namespace Meeting::Attendee
