/*
 * Keeps the notices in two vectors, active and closed, and moves entries between them. update
 * looks in closed first, then in active, and otherwise appends a new entry; close moves one the
 * other way. update and close notify of the change, while remove and clear leave that to their
 * callers.
 */
#include "meeting/BroadcasterNotificationList.h"

#include <algorithm>

namespace Meeting {

std::string fileNamePart(const std::string& path) {
  // A path that ends in a slash gives an empty name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

BroadcasterNotificationList::BroadcasterNotificationList()
    : Controllers::WithStateChangedSignal("broadcaster-notifications-change") {}

void BroadcasterNotificationList::update(const std::string& key, int32_t state, const std::string& name,
                                         uint32_t progress) {
  auto sameKey = [&key](const BroadcasterNotification& e) { return e.key == key; };
  if (auto it = std::find_if(closed.begin(), closed.end(), sameKey); it != closed.end()) {
    // Progress alone does not reopen a closed notice: Uploading going from 40 to 50 percent
    // returns here unstored.
    if (it->state == state) return;
    // Copied first, because remove invalidates the iterator.
    BroadcasterNotification entry = *it;
    entry.state = state;
    entry.name = fileNamePart(name);
    entry.progress = progress;
    remove(key, closed);
    remove(key, active);
    active.push_back(std::move(entry));
  } else if (auto at = std::find_if(active.begin(), active.end(), sameKey); at != active.end()) {
    at->state = state;
    at->name = fileNamePart(name);
    at->progress = progress;
  } else {
    active.push_back({key, state, fileNamePart(name), progress});
  }
  notifyStateChanged();
}

bool BroadcasterNotificationList::remove(const std::string& key, Entries& list) {
  const size_t before = list.size();
  std::erase_if(list, [&key](const BroadcasterNotification& e) { return e.key == key; });
  return list.size() != before;
}

bool BroadcasterNotificationList::close(const std::string& key) {
  auto it = std::find_if(active.begin(), active.end(), [&key](const BroadcasterNotification& e) { return e.key == key; });
  if (it == active.end()) return false;
  // Copied before remove destroys the original.
  closed.push_back(*it);
  remove(key, active);
  notifyStateChanged();
  return true;
}

void BroadcasterNotificationList::clear() {
  active.clear();
  closed.clear();
}

}  // namespace Meeting
