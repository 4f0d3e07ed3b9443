// One peer video stream, number 3, fed by a fake video feature and
// registered so that an element bound to "3" renders it. Made and dropped on
// the UI thread; frames go in through `feature->deliver(3, frame)`.
#pragma once

#include <memory>

#include "FakeVideoFeature.h"
#include "streams/IStreamsController.h"
#include "streams/PeerVideoStream.h"
#include "streams/VideoFeatureSource.h"
#include "streams/VideoStreamBehavior.h"

namespace qrv_test {

// A frame lending the packed I420 picture at `p` (Y, then U, then V).
inline std::shared_ptr<gn::ViE::Frame> i420Frame(const uint8_t* p, int width, int height) {
  auto f = std::make_shared<gn::ViE::Frame>();
  f->width = width;
  f->height = height;
  f->pixelFormat = gn::ViE::PixelFormat::I420;
  f->planes[0] = p;
  f->planes[1] = p + width * height;
  f->planes[2] = f->planes[1] + (width / 2) * (height / 2);
  f->strides[0] = width;
  f->strides[1] = f->strides[2] = width / 2;
  return f;
}

// Stream events nobody listens to.
class NoStreamEvents : public Streams::StreamEvents {
 public:
  void onStreamStarted(int32_t) override {}
  void onStreamStopped(int32_t) override {}
  void onStreamingStarted(int32_t, int32_t, int32_t) override {}
  void onStreamingRestarted(int32_t, int32_t, int32_t) override {}
  void onGeometryChanged(int32_t, int32_t, int32_t, tb::types::Rect) override {}
  void onBlackScreen(int32_t, bool) override {}
};

class OneStreamRig {
 public:
  OneStreamRig() : stream(std::make_shared<Streams::PeerVideoStream>(3, &events_)), registry_(*stream) {
    Streams::setVideoFeatureLookup([f = feature](bool) { return f; });
    stream->start();
    Streams::setRegistry(&registry_);
  }
  ~OneStreamRig() {
    Streams::setRegistry(nullptr);
    stream->stop();
    Streams::setVideoFeatureLookup(nullptr);
  }
  OneStreamRig(const OneStreamRig&) = delete;
  OneStreamRig& operator=(const OneStreamRig&) = delete;

 private:
  class Registry : public Streams::IStreamsController {
   public:
    explicit Registry(Streams::PeerVideoStream& s) : stream_(s) {}
    void registerStream(int32_t, Streams::RenderDestination* d) override { stream_.addDestination(d); }
    void unregisterStream(int32_t, Streams::RenderDestination* d) override { stream_.removeDestination(d); }
    void startPeerStreams() override {}
    void stopAllStreams() override {}
    std::shared_ptr<Streams::Stream> getStream(int32_t) override { return {}; }

   private:
    Streams::PeerVideoStream& stream_;
  };
  NoStreamEvents events_;

 public:
  std::shared_ptr<FakeVideoFeature> feature = std::make_shared<FakeVideoFeature>();
  std::shared_ptr<Streams::PeerVideoStream> stream;

 private:
  Registry registry_;
};

}  // namespace qrv_test
