// One rendered video stream of a channel: a received stream's decoded
// pictures, the local camera picture or a black placeholder. The newest
// picture is kept in one of two render frames of the engine's pool; a
// consumer locks one picture for drawing while the next is written into the
// other.
//
// Threads: onFrame runs on the producing thread (decoder or capture thread);
// the rest on the renderer's callers. Lock order: renderer, then stream, then
// the engine's pool. The stream calls the renderer only after releasing its
// own mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "common_video/include/video_frame_buffer_pool.h"

#include "voip/vie/Frame.h"
#include "voip/vie/RateMeter.h"
#include "voip/vie/StreamInfo.h"

namespace webrtc {
class VideoFrame;
}

namespace gn {
namespace ViE {

class Channel;

class RenderStream {
 public:
  // The rate meters' clock (monotonic microseconds); the steady clock unless
  // a test gives its own.
  RenderStream(Channel* channel, const StreamInfo& info, RateMeter::Clock clock = {});
  RenderStream(const RenderStream&) = delete;
  RenderStream& operator=(const RenderStream&) = delete;

  // A new I420 picture.
  virtual void onFrame(const webrtc::VideoFrame& frame);

  // The current picture, held until unlocked; empty without a picture.
  std::shared_ptr<Frame> lockFrame();
  // False (and nothing changes) when `frame` is not the held picture.
  bool unlockFrame(const std::shared_ptr<Frame>& frame);
  // A frame without pixels when a picture arrived since the last call.
  std::shared_ptr<Frame> takeUpdate();
  std::shared_ptr<Frame> lockedFrame();
  bool isLocked();
  void frameSize(int32_t& width, int32_t& height);
  uint32_t incomingFrameRate();
  uint32_t renderedFrameRate();
  void setMirrored(bool on);
  void setRenderFormat(PixelFormat format);
  // Reports the stream again at the renderer's next collection.
  void markUpdated();
  // Feeds a 640x480 black picture through onFrame.
  void showBlackFrame();
  void registerWithRenderer();
  // Unregisters and returns the render frames that no consumer holds.
  void reset();

  const StreamInfo& info() const { return m_info; }
  Channel* channel() const { return m_channel; }
  // True when `frame` is one of the stream's render frames.
  bool holdsRenderFrame(const webrtc::VideoFrame* frame);
  // The render frame the next picture is written into (tests).
  webrtc::VideoFrame* frontFrame();

 protected:
  // Owners reset the stream before they are destroyed.
  ~RenderStream();
  // reset without unregistering.
  void returnFrames();

 private:
  webrtc::VideoFrame* heldLocked() const { return m_front == m_back1 ? m_back2 : m_back1; }

  Channel* m_channel;
  const StreamInfo m_info;
  const uint32_t m_selfPeerId;
  bool m_mirrored;
  std::shared_ptr<Frame> m_lockedFrame;
  std::unique_ptr<webrtc::VideoFrame> m_black;
  webrtc::VideoFrame* m_front = nullptr;
  webrtc::VideoFrame* m_back1 = nullptr;
  webrtc::VideoFrame* m_back2 = nullptr;
  std::mutex m_mutex;
  // The mirrored pictures, taken under m_mutex; a picture comes back to
  // the pool once the renderer lets go of it.
  webrtc::VideoFrameBufferPool m_mirrorPool{false, 8};
  PixelFormat m_renderFormat = PixelFormat::I420;
  bool m_updated = false;
  int32_t m_lastWidth = 0;
  int32_t m_lastHeight = 0;
  uint32_t m_sequence = 0;
  RateMeter m_incomingRate;
  RateMeter m_renderedRate;
  bool m_locked = false;
  bool m_fresh = false;
};

}  // namespace ViE
}  // namespace gn
