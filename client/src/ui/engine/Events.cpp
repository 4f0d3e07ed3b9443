/*
 * Delivers custom events to the registered receivers, either inside fireEvent or later through the
 * installed poster. One process-wide hub holds the receivers, the poster and the sending depth
 * without a lock; TaskFifo guards its own queue with a mutex. Both ways end in deliver, and a
 * poster has to be set before an event is posted.
 */
#include "ui/engine/Events.h"

#include <algorithm>
#include <vector>

#include "common/Logger.h"
#include "ui/engine/Utf.h"

namespace uie {
namespace {

struct Hub {
  std::vector<EventReceiver*> receivers;
  Poster poster;
  // A count and not a flag: a handler may send another event, and 1, 2, 1, 0 keeps the outer
  // delivery marked when the inner one ends.
  int sending = 0;  // nesting depth of sent deliveries
};

// Never destroyed: windows may still close while the program exits, after
// the statics of this file would have gone.
Hub& hub() {
  static Hub* h = new Hub;
  return *h;
}

bool isRegistered(EventReceiver* r) {
  const auto& rs = hub().receivers;
  return std::find(rs.begin(), rs.end(), r) != rs.end();
}

bool deliver(const BehaviorEvent& event) {
  // A handler may open or close windows: walk a snapshot and skip the
  // receivers that went away meanwhile.
  const std::vector<EventReceiver*> snapshot = hub().receivers;
  bool handled = false;
  for (EventReceiver* r : snapshot)
    if (isRegistered(r) && r->onCustomEvent(event)) handled = true;
  return handled;
}

}  // namespace

BehaviorEvent makeCustomEvent(std::string_view name, Value data) {
  BehaviorEvent e;
  e.cmd = kCustomEvent;
  e.data = std::move(data);
  e.name = utf8ToUtf16(name);
  return e;
}

void addEventReceiver(EventReceiver* receiver) {
  if (receiver && !isRegistered(receiver)) hub().receivers.push_back(receiver);
}

void removeEventReceiver(EventReceiver* receiver) {
  auto& rs = hub().receivers;
  rs.erase(std::remove(rs.begin(), rs.end(), receiver), rs.end());
}

void setPoster(Poster poster) { hub().poster = std::move(poster); }

bool fireEvent(const BehaviorEvent& event, bool post) {
  if (!post) {
    ++hub().sending;
    const bool handled = deliver(event);
    --hub().sending;
    return handled;
  }
  if (!hub().poster) {
    LOG_WRN("[om] no poster: event %s dropped", utf16ToUtf8(event.name).c_str());
    return false;
  }
  // The event is captured by copy because the caller's object may be gone when the callable runs.
  hub().poster([event] { deliver(event); });
  return true;
}

bool isSendingEvent() { return hub().sending > 0; }

void TaskFifo::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
}

size_t TaskFifo::drain() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so the task can call post() on this queue without deadlocking.
    task();
    ++ran;
  }
}

size_t TaskFifo::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

Poster TaskFifo::poster() {
  return [this](std::function<void()> task) { post(std::move(task)); };
}

}  // namespace uie
