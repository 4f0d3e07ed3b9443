// The video engine's render-frame pool.
#include <set>

#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "common/Logger.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

// Owns the render frames through raw pointers: a frame is deleted by releaseRenderFrame or, if it
// was never released, together with the pool.
class Engine::RenderFramePool {
 public:
  ~RenderFramePool() {
    for (auto* frame : frames) delete frame;
  }
  std::set<webrtc::VideoFrame*> frames;
};

webrtc::VideoFrame* Engine::allocateRenderFrame(int32_t width, int32_t height) {
  // Built before the lock is taken, so allocating the picture does not hold up other users of the
  // pool.
  auto* frame = new webrtc::VideoFrame(webrtc::VideoFrame::Builder()
                                           .set_video_frame_buffer(webrtc::I420Buffer::Create(width, height))
                                           .set_rotation(webrtc::kVideoRotation_0)
                                           .set_timestamp_us(0)
                                           .build());
  {
    std::lock_guard<std::mutex> guard(m_renderFramesLock);
    if (!m_renderFrames) m_renderFrames = std::make_shared<RenderFramePool>();
    m_renderFrames->frames.insert(frame);
  }
  LOG_EVT("Allocated render frame(%p)", static_cast<void*>(frame));
  return frame;
}

void Engine::releaseRenderFrame(webrtc::VideoFrame* frame) {
  if (!frame) return;
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(m_renderFramesLock);
    // The erase doubles as the ownership test: a pointer that is not in the set, such as one
    // already released, is logged as FLT and not deleted.
    if (m_renderFrames) known = m_renderFrames->frames.erase(frame) > 0;
    if (known) delete frame;
  }
  if (known)
    LOG_EVT("Released render frame(%p)", static_cast<void*>(frame));
  else
    LOG_FLT("Failed to find render frame(%p) to be released", static_cast<void*>(frame));
}

// Includes a frame that a consumer still held when its stream was reset; 0 until the first
// allocation creates the pool.
size_t Engine::renderFrameCount() const {
  std::lock_guard<std::mutex> guard(m_renderFramesLock);
  return m_renderFrames ? m_renderFrames->frames.size() : 0;
}

}  // namespace ViE
}  // namespace gn
