// The shared-screen (300), snapshot (350 to 359, 400) and whiteboard (500)
// streams. For now they keep their destinations and only start and stop:
// no pictures reach them yet.
#pragma once

#include <mutex>
#include <set>

#include "streams/Stream.h"

namespace Streams {

class PictureStream : public Stream {
 public:
  using Stream::Stream;
  void addDestination(RenderDestination* destination) override {
    std::lock_guard<std::mutex> guard(destinationLock_);
    destinations_.insert(destination);
  }
  void removeDestination(RenderDestination* destination) override {
    std::lock_guard<std::mutex> guard(destinationLock_);
    destinations_.erase(destination);
  }

 protected:
  std::mutex destinationLock_;
  std::set<RenderDestination*> destinations_;
};

class ScreenSharingStream : public PictureStream {
 public:
  using PictureStream::PictureStream;
};

class SnapshotStream : public PictureStream {
 public:
  using PictureStream::PictureStream;
};

class WhiteboardStream : public PictureStream {
 public:
  using PictureStream::PictureStream;
};

}  // namespace Streams
