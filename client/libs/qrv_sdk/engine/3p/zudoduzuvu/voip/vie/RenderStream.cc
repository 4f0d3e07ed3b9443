/*
 * Hands pictures from a producing thread to a drawing consumer through two pool frames that swap
 * roles. onFrame writes into m_front, sets m_fresh and m_updated, and notifies the renderer once
 * until takeUpdate collects the news. lockFrame gives out the front frame and points m_front at
 * the other one, so new pictures go there while the first is drawn; unlockFrame ends the hold. The
 * frames are borrowed from the engine by raw pointer and go back through reset or returnFrames,
 * because the destructor does not return them.
 */
#include "voip/vie/RenderStream.h"

#include <chrono>

#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "common/Logger.h"
#include "third_party/libyuv/include/libyuv/planar_functions.h"
#include "voip/vie/Renderer.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

std::mutex g_sequenceLock;
uint32_t g_sequence = 0;

// One counter serves the streams together, so two streams do not share a number until it wraps.
// The first picture gets 1, which leaves 0 for a stream without a picture.
uint32_t nextSequence() {
  std::lock_guard<std::mutex> guard(g_sequenceLock);
  return ++g_sequence;
}

webrtc::VideoFrame* allocateFrame(int32_t width, int32_t height) {
  auto engine = Engine::instance();
  return engine ? engine->allocateRenderFrame(width, height) : nullptr;
}

// Without an engine this does nothing; the frame then stays with the pool, whose destructor
// deletes it.
void releaseFrame(webrtc::VideoFrame* frame) {
  if (!frame) return;
  if (auto engine = Engine::instance()) engine->releaseRenderFrame(frame);
}

bool hasPicture(const webrtc::VideoFrame* frame) {
  return frame && frame->video_frame_buffer() && frame->width() * frame->height() != 0;
}

}  // namespace

// Own peer id and mirroring are read from the channel once, here; later mirroring changes come
// through setMirrored. The meters average over 10 s and read 0 up to one covered second: at 25
// pictures a second, 27 pictures cover 1040 ms and give 27000 / 1040 = 25.
RenderStream::RenderStream(Channel* channel, const StreamInfo& info, RateMeter::Clock clock)
    : m_channel(channel),
      m_info(info),
      m_selfPeerId(channel ? channel->ownPeerId() : 0),
      m_mirrored(channel ? channel->selfMirroring() : false),
      m_incomingRate(10, clock),
      m_renderedRate(10, clock) {}

RenderStream::~RenderStream() = default;

void RenderStream::onFrame(const webrtc::VideoFrame& frame) {
  bool wasUpdated = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_info.bss) m_incomingRate.add(1);
    wasUpdated = m_updated;
    const int32_t width = frame.width();
    const int32_t height = frame.height();
    if (!m_front || m_front->width() != width || m_front->height() != height) {
      // While a picture is held, only the front slot may be replaced; the held frame keeps its old
      // size until unlockFrame. With 640x480 on screen and 1280x720 arriving, the front slot is
      // reallocated now and the held one at unlock.
      if (m_locked) {
        webrtc::VideoFrame*& slot = m_front == m_back1 ? m_back1 : m_back2;
        releaseFrame(slot);
        slot = allocateFrame(width, height);
        m_front = slot;
      } else {
        releaseFrame(m_back1);
        m_back1 = allocateFrame(width, height);
        releaseFrame(m_back2);
        m_back2 = allocateFrame(width, height);
        m_front = m_back1;
      }
    }
    if (!m_front) return;  // no engine to take render frames from
    // The zero check keeps a stream without a known own peer id from treating owner 0 as itself.
    const bool own = m_selfPeerId != 0 && m_info.owner == m_selfPeerId;
    if (m_mirrored && (own || m_info.sourceType == 256)) {
      // Into a buffer of our own: front may still refer to an earlier
      // incoming buffer, which belongs to its producer.
      auto source = frame.video_frame_buffer()->ToI420();
      rtc::scoped_refptr<webrtc::I420Buffer> target = m_mirrorPool.CreateI420Buffer(width, height);
      if (!target) target = webrtc::I420Buffer::Create(width, height);  // every pooled picture still in use
      libyuv::I420Mirror(source->DataY(), source->StrideY(), source->DataU(), source->StrideU(), source->DataV(),
                         source->StrideV(), target->MutableDataY(), target->StrideY(), target->MutableDataU(),
                         target->StrideU(), target->MutableDataV(), target->StrideV(), width, height);
      m_front->set_video_frame_buffer(target);
      m_front->set_timestamp_us(frame.timestamp_us());
      m_front->set_rotation(frame.rotation());
    } else {
      *m_front = frame;
    }
    // The size recorded here is what unlockFrame compares the held frame with.
    m_sequence = nextSequence();
    m_lastWidth = m_front->width();
    m_lastHeight = m_front->height();
    m_fresh = true;
    m_updated = true;
  }
  // Runs after the mutex is released, as the lock order demands. Three pictures between two
  // takeUpdate calls cause one notification, since the second and third find m_updated already
  // set.
  if (!wasUpdated && m_channel)
    if (auto renderer = m_channel->renderer()) renderer->frameArrived(m_info.sourceType);
}

std::shared_ptr<Frame> RenderStream::lockFrame() {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::shared_ptr<Frame> result;
  if (hasPicture(m_front)) {
    // Without a newer picture the previous Frame is handed out again and the slots stay as they
    // are. The Frame object is reused from lock to lock, so a kept pointer shows the newer picture
    // after the next attach.
    if (m_fresh) {
      if (!m_lockedFrame) {
        m_lockedFrame = std::make_shared<Frame>();
        m_lockedFrame->owner = m_info.owner;
        m_lockedFrame->sourceType = m_info.sourceType;
        m_lockedFrame->bss = m_info.bss;
      }
      m_lockedFrame->attach(m_front, m_renderFormat, m_sequence);
      // From here on the held frame is the slot that m_front does not point at; unlockFrame and
      // returnFrames rely on this.
      m_front = m_front == m_back1 ? m_back2 : m_back1;
    }
    m_locked = true;
    result = m_lockedFrame;
  }
  m_fresh = false;
  // Counts successful locks, so a picture locked twice counts twice.
  if (result && !m_info.bss) m_renderedRate.add(1);
  return result;
}

bool RenderStream::unlockFrame(const std::shared_ptr<Frame>& frame) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const void* given = frame ? static_cast<void*>(frame->renderFrame) : nullptr;
  if (!m_locked) {
    LOG_EVT("Can't unlock render frame(%p): no locked frames at all", given);
    return false;
  }
  webrtc::VideoFrame*& held = m_front == m_back1 ? m_back2 : m_back1;
  if (!frame || held != frame->renderFrame) {
    LOG_EVT("Render frame(%p) isn't locked", given);
    return false;
  }
  // Catches up with a size change that onFrame could not apply to this slot while it was held.
  if (held && (held->width() != m_lastWidth || held->height() != m_lastHeight)) {
    releaseFrame(held);
    held = allocateFrame(m_lastWidth, m_lastHeight);
  }
  m_locked = false;
  return true;
}

std::shared_ptr<Frame> RenderStream::takeUpdate() {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::shared_ptr<Frame> result;
  if (m_updated && hasPicture(m_front)) {
    result = std::make_shared<Frame>();
    result->owner = m_info.owner;
    result->sourceType = m_info.sourceType;
    result->bss = m_info.bss;
    result->width = m_front->width();
    result->height = m_front->height();
  }
  m_updated = false;
  return result;
}

std::shared_ptr<Frame> RenderStream::lockedFrame() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_lockedFrame;
}

bool RenderStream::isLocked() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_locked;
}

// The last size survives a reset; it is 0x0 before the first picture.
void RenderStream::frameSize(int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> guard(m_mutex);
  width = m_lastWidth;
  height = m_lastHeight;
}

uint32_t RenderStream::incomingFrameRate() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_incomingRate.rate();
}

uint32_t RenderStream::renderedFrameRate() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_renderedRate.rate();
}

void RenderStream::setMirrored(bool on) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_mirrored = on;
}

// Takes effect when the next fresh picture is locked, because only then is the format passed to
// attach.
void RenderStream::setRenderFormat(PixelFormat format) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_renderFormat = format;
}

void RenderStream::markUpdated() {
  std::lock_guard<std::mutex> guard(m_mutex);
  // Has no effect until a picture has been locked once, and does not notify the renderer itself.
  if (m_lockedFrame) m_updated = true;
}

void RenderStream::showBlackFrame() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_black) {
      auto buffer = webrtc::I420Buffer::Create(640, 480);
      webrtc::I420Buffer::SetBlack(buffer.get());
      const int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
      m_black = std::make_unique<webrtc::VideoFrame>(webrtc::VideoFrame::Builder()
                                                         .set_video_frame_buffer(buffer)
                                                         .set_rotation(webrtc::kVideoRotation_0)
                                                         .set_timestamp_us(nowUs)
                                                         .build());
    }
  }
  // Called outside the block above because onFrame takes the same non-recursive mutex. The black
  // picture is built once and keeps its first time stamp when shown again.
  onFrame(*m_black);
}

void RenderStream::registerWithRenderer() {
  if (!m_channel) return;
  if (auto renderer = m_channel->renderer()) renderer->registerStream(this);
}

void RenderStream::reset() {
  // Unregistering happens before the stream's mutex is taken, since the renderer's lock comes
  // first in the lock order.
  if (m_channel)
    if (auto renderer = m_channel->renderer()) renderer->unregisterStream(this);
  returnFrames();
}

void RenderStream::returnFrames() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_lockedFrame.reset();
  // The log names the held slot, while the release is for the other one. The stream forgets the
  // held frame without releasing it, so it stays in the pool, and a later unlockFrame for it
  // returns false.
  if (m_locked) {
    if (m_front == m_back1) {
      LOG_EVT("BackFrame2 is still locked");
      releaseFrame(m_back1);
    } else {
      LOG_EVT("BackFrame1 is still locked");
      releaseFrame(m_back2);
    }
  } else {
    LOG_EVT("All back frames are unlocked");
    releaseFrame(m_back1);
    releaseFrame(m_back2);
  }
  m_front = m_back1 = m_back2 = nullptr;
  m_locked = false;
  m_updated = false;
}

// Also false for a picture still being drawn once returnFrames has cleared both slots.
bool RenderStream::holdsRenderFrame(const webrtc::VideoFrame* frame) {
  std::lock_guard<std::mutex> guard(m_mutex);
  return frame && (frame == m_back1 || frame == m_back2);
}

webrtc::VideoFrame* RenderStream::frontFrame() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_front;
}

}  // namespace ViE
}  // namespace gn
