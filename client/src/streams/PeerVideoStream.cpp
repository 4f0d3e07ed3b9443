/*
 * Delivers the video engine's frames to the destinations of one peer or self-view stream. start
 * looks up the video feature through an installed function and registers the stream there as a
 * renderer. The feature's notification then reaches onFrame, which acquires the frame, reports
 * state changes, converts it and draws it. stop undoes the registration and frees the buffer under
 * the lock that onFrame draws under, so neither the buffer nor a destination disappears during a
 * draw.
 */
#include "streams/PeerVideoStream.h"

#include "meetingclient/MeetingFeatures.h"
#include "streams/RenderDestination.h"
#include "streams/VideoFeatureSource.h"
#include "third_party/libyuv/include/libyuv/convert_argb.h"

namespace Streams {

namespace {

std::mutex& lookupLock() {
  static std::mutex lock;
  return lock;
}
// Built on first use, so a lookup can be installed even while other globals are still being
// initialised.
VideoFeatureLookup& installedLookup() {
  static VideoFeatureLookup lookup;
  return lookup;
}

}  // namespace

void setVideoFeatureLookup(VideoFeatureLookup lookup) {
  std::lock_guard<std::mutex> guard(lookupLock());
  installedLookup() = std::move(lookup);
}

// The function is copied out and called with the lock released, so it may take its time or install
// another lookup without deadlocking. An empty one yields null, since calling an empty
// std::function would throw.
std::shared_ptr<tb::meeting::MeetingVideoFeature> lookUpVideoFeature(bool selfView) {
  VideoFeatureLookup lookup;
  {
    std::lock_guard<std::mutex> guard(lookupLock());
    lookup = installedLookup();
  }
  return lookup ? lookup(selfView) : nullptr;
}

PeerVideoStream::PeerVideoStream(int32_t number, StreamEvents* events)
    : Stream(number, events), tb::VideoRenderer(static_cast<uint32_t>(number)) {}

PeerVideoStream::~PeerVideoStream() = default;

// Returns a counted copy, which keeps the feature alive for the frame in hand even if stop resets
// the member meanwhile.
std::shared_ptr<tb::meeting::MeetingVideoFeature> PeerVideoStream::feature() const {
  std::lock_guard<std::mutex> guard(destinationLock_);
  return feature_;
}

bool PeerVideoStream::start() {
  {
    std::lock_guard<std::mutex> guard(destinationLock_);
    auto found = lookUpVideoFeature(number_ == 256);
    // A repeated start that finds the same feature does not register twice; a different one takes
    // the registration over. Finding none keeps the present registration.
    if (found && found != feature_) {
      // shared_from_this needs the stream to be owned by a shared_ptr already.
      if (feature_) feature_->removeVideoRenderer(shared_from_this());
      found->addVideoRenderer(shared_from_this());
      feature_ = std::move(found);
    }
  }
  return Stream::start();
}

bool PeerVideoStream::stop() {
  std::lock_guard<std::mutex> guard(destinationLock_);
  if (feature_) {
    feature_->removeVideoRenderer(shared_from_this());
    feature_.reset();
  }
  Stream::stop();
  buffer_.reset();
  capacity_ = 0;
  return true;
}

void PeerVideoStream::addDestination(RenderDestination* destination) {
  std::lock_guard<std::mutex> guard(destinationLock_);
  destinations_.insert(destination);
}

void PeerVideoStream::removeDestination(RenderDestination* destination) {
  std::lock_guard<std::mutex> guard(destinationLock_);
  destinations_.erase(destination);
}

size_t PeerVideoStream::bufferCapacity() const {
  std::lock_guard<std::mutex> guard(destinationLock_);
  return capacity_;
}

void PeerVideoStream::onFrame(const std::shared_ptr<gn::ViE::Frame>& notified) {
  // The feature removes a renderer later than asked: a frame after stop is
  // not this stream's any more.
  if (!started_) return;
  auto video = feature();
  if (!video) return;
  // From here on the frame is held until releaseRenderFrame at the end, so a new early return
  // below must release it too.
  auto frame = video->acquireRenderFrame(streamIndex());
  if (!frame) return;
  markFrameReceived();
  if (frame->black != black_.load()) {
    black_ = frame->black;
    events_->onBlackScreen(number_, frame->black);
  }
  // exchange lets just one frame report the start.
  if (!streamingStarted_.exchange(true))
    events_->onStreamingStarted(number_, notified ? notified->width : frame->width,
                                notified ? notified->height : frame->height);

  // Taken only after the events, so their handlers run without this lock. started_ is tested again
  // below because stop may have run in between.
  std::lock_guard<std::mutex> guard(destinationLock_);
  const bool hasPixels = frame->planes[0] && frame->planes[1] && frame->planes[2];
  if (started_ && !destinations_.empty() && !frame->black && hasPixels && frame->width > 0 && frame->height > 0) {
    const int32_t width = frame->width;
    const int32_t height = frame->height;
    FrameGeometry geometry{width, height, {0, 0, width, height}};
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // The geometry is recorded even when the buffer is big enough. A 640 x 360 frame needs 921600
    // bytes; a smaller one later reuses that buffer.
    if (updateGeometry(geometry) && bytes > capacity_) {
      buffer_.reset(new uint8_t[bytes]);
      capacity_ = bytes;
    }
    // A frame larger than the buffer is skipped rather than written past its end.
    if (buffer_ && bytes <= capacity_) {
      libyuv::I420ToARGB(frame->planes[0], frame->strides[0], frame->planes[1], frame->strides[1], frame->planes[2],
                         frame->strides[2], buffer_.get(), width * 4, width, height);
      for (RenderDestination* d : destinations_)
        if (d->isAlive()) d->renderFrame(width, height, buffer_.get(), static_cast<uint32_t>(bytes));
    }
  }
  video->releaseRenderFrame(frame);
}

}  // namespace Streams
