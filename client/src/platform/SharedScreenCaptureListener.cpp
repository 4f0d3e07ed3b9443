#include "platform/SharedScreenCaptureListener.h"

#include <mutex>
#include <set>

namespace {

struct Registry {
  std::mutex mutex;
  // Ordered by address (the shared pointer's owner order is not needed).
  std::set<std::shared_ptr<SharedScreenCaptureListener>> listeners;
};

Registry& registry() {
  // Never destroyed: a capture thread may still detach during exit.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void SharedScreenCaptureListener::onAttached() {
  std::shared_ptr<SharedScreenCaptureListener> self = weak_from_this().lock();
  if (!self) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.listeners.insert(std::move(self));
}

void SharedScreenCaptureListener::onDetached() {
  std::shared_ptr<SharedScreenCaptureListener> self = weak_from_this().lock();
  if (!self) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.listeners.erase(self);
  // The last reference may go here, under the mutex: the destructor takes
  // no part in attaching or detaching.
  self.reset();
}

size_t SharedScreenCaptureListener::registeredCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  return r.listeners.size();
}

bool SharedScreenCaptureListener::isRegistered(const SharedScreenCaptureListener* listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  for (const auto& l : r.listeners)
    if (l.get() == listener) return true;
  return false;
}
