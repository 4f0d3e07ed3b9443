// The render stream of one picture of the SDK's video engine: a received
// meeting stream (0 to 24) or the camera's own view (256). While started it
// is a renderer at the video feature; each frame is converted from I420 to
// 32-bit pixels once and handed to every live destination.
//
// Thread: start, stop and the destinations on the UI thread; onFrame on the
// SDK's rendering thread. The destination lock guards the destinations, the
// conversion buffer, the renderer registration and the feature in use.
#pragma once

#include <memory>
#include <mutex>
#include <set>

#include "meetingclient/VideoRenderer.h"
#include "streams/Stream.h"

namespace tb::meeting {
class MeetingVideoFeature;
}

namespace Streams {

class PeerVideoStream : public Stream,
                        public tb::VideoRenderer,
                        public std::enable_shared_from_this<PeerVideoStream> {
 public:
  PeerVideoStream(int32_t number, StreamEvents* events);
  ~PeerVideoStream() override;

  bool start() override;
  bool stop() override;
  void addDestination(RenderDestination* destination) override;
  void removeDestination(RenderDestination* destination) override;

  void onFrame(const std::shared_ptr<gn::ViE::Frame>& frame) override;

  // Bytes the conversion buffer holds (0 when none).
  size_t bufferCapacity() const;

 private:
  std::shared_ptr<tb::meeting::MeetingVideoFeature> feature() const;

  mutable std::mutex destinationLock_;
  std::set<RenderDestination*> destinations_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  // The feature the renderer is registered at, from start to stop.
  std::shared_ptr<tb::meeting::MeetingVideoFeature> feature_;
};

}  // namespace Streams
