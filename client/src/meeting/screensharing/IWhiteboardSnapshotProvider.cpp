/*
 * Passes a finished picture to the waiting request on the UI thread, at most once per request,
 * because the request is taken under the lock.
 */
#include "meeting/screensharing/IWhiteboardSnapshotProvider.h"

#include <memory>
#include <utility>

#include "application/MessageWindow.h"

namespace Meeting {

void IWhiteboardSnapshotProvider::publishSnapshot(WhiteboardSnapshot snapshot) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!pendingRequest) return;
  auto picture = std::make_shared<WhiteboardSnapshot>(std::move(snapshot));
  Application::runOnUIThread([request = std::move(pendingRequest), picture] { request(std::move(*picture)); });
  // A moved-from std::function has an unspecified value; null marks the slot empty.
  pendingRequest = nullptr;
}

}  // namespace Meeting
