// A source of one whiteboard picture at a time, for saving it to a file:
// the share windows (the shared screen) and the image-provider behaviour
// (the whiteboard element). The whiteboard controller leaves a request;
// the provider makes the picture on any thread and publishes it, and the
// request runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Meeting {

class IWhiteboardSnapshotProvider {
 public:
  // width x height pixels, 4 bytes each (blue, green, red, alpha), top row
  // first, rows packed. A failed picture is empty (all zero).
  struct WhiteboardSnapshot {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    int64_t size = 0;  // width x 4 x height
  };
  using Request = std::function<void(WhiteboardSnapshot)>;

  virtual ~IWhiteboardSnapshotProvider() = default;

  // Begins one picture; the implementation calls publishSnapshot when it is
  // ready, on any thread.
  virtual void createWhiteboardSnapshot() = 0;

  // Any thread: hands the picture to the pending request on the UI thread
  // and clears the request; without one the picture is dropped.
  void publishSnapshot(WhiteboardSnapshot snapshot);

  // Guards pendingRequest.
  std::mutex mutex;
  Request pendingRequest;
};

}  // namespace Meeting
