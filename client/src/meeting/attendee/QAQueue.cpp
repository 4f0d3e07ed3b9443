/*
 * Keeps the speaking order current from attendee notifications, holding each requester once
 * provided the initial ids are distinct, and emits changed for listeners to reread the queue.
 */
#include "meeting/attendee/QAQueue.h"

#include <algorithm>
#include <utility>

#include "registry/AppRegistry.h"

namespace Meeting::Attendee {

QAQueue::QAQueue(std::vector<tb::types::SessionId> ids) : queue(std::move(ids)) {
  Application::App::instance().adaptors.bundledAttendee.subscribe(this);
}

QAQueue::~QAQueue() { Application::App::instance().adaptors.bundledAttendee.unsubscribe(this); }

void QAQueue::onAttendeeLeft(const tb::types::SessionId& id) {
  auto it = std::find(queue.begin(), queue.end(), id);
  if (it == queue.end()) return;
  queue.erase(it);
  changed();
}

void QAQueue::onAttendeeQARequestChanged(const tb::types::SessionId& id, bool requested) {
  auto it = std::find(queue.begin(), queue.end(), id);
  // A repeated request or the withdrawal of an absent id matches neither branch and leaves the
  // order untouched.
  if (requested && it == queue.end())
    queue.push_back(id);
  else if (!requested && it != queue.end())
    queue.erase(it);
  changed();
}

}  // namespace Meeting::Attendee
