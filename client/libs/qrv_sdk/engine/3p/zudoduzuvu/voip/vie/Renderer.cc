/*
 * Keeps one render stream per source type and hands their pictures to the application.
 * frameArrived raises a flag, and the repeating tick turns it into one onFramesReady call on the
 * channel. collectFrames then maps slots to chain positions and returns the new pictures, while
 * lockFrame and releaseFrame count the holders of a render frame in m_owners. One mutex guards the
 * maps and flags; it is not recursive, so the methods ending in Locked expect the caller to hold
 * it.
 */
#include "voip/vie/Renderer.h"

#include <algorithm>
#include <vector>

#include "api/video/video_frame.h"
#include "common/Logger.h"
#include "voip/vie/StreamsRouter.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

StreamInfo blackSelfInfo() {
  StreamInfo info;
  info.ssrc = 0;
  info.owner = 0;
  info.sourceType = 256;
  info.bss = true;
  return info;
}

}  // namespace

Renderer::Renderer(Channel* channel, std::unique_ptr<Ticker> ticker)
    : m_channel(channel),
      m_ticker(ticker ? std::move(ticker) : engineTicker()),
      m_selfStream(channel, blackSelfInfo()) {
  registerStream(&m_selfStream);
}

Renderer::~Renderer() {
  if (m_ticker) m_ticker->cancel();
}


void Renderer::registerStream(RenderStream* stream) {
  if (!stream) return;
  std::lock_guard<std::mutex> guard(m_mutex);
  const uint32_t type = stream->info().sourceType;
  // The old stream under this type goes first, together with its owner entry. When that is a send
  // stream under 256, the black self stream is put back for a moment and then overwritten by the
  // next line.
  if (auto it = m_streams.find(type); it != m_streams.end()) unregisterStreamLocked(it->second);
  m_streams[type] = stream;
  LOG_EVT("Registered render stream(%u,%p)", type, static_cast<void*>(stream));
}

void Renderer::unregisterStream(RenderStream* stream) {
  if (!stream) return;
  std::lock_guard<std::mutex> guard(m_mutex);
  unregisterStreamLocked(stream);
}

void Renderer::unregisterStreamLocked(RenderStream* stream) {
  const uint32_t type = stream->info().sourceType;
  auto it = m_streams.find(type);
  if (it == m_streams.end()) return;
  for (auto owner = m_owners.begin(); owner != m_owners.end(); ++owner)
    if (owner->second.stream == stream) {
      m_owners.erase(owner);
      break;
    }
  m_streams.erase(it);
  LOG_EVT("Unregistered render stream(%u,%p)", type, static_cast<void*>(stream));
  if (type == 256 && stream != &m_selfStream) {
    m_streams[256] = &m_selfStream;
    LOG_EVT("Registered self render stream(%u,%p)", type, static_cast<void*>(&m_selfStream));
  }
}

void Renderer::setSelfPeerId(int32_t position) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (position == m_selfPeerId) return;
  m_selfPeerId = position;
  if (position < 0)
    LOG_EVT("Self PeerID is disabled");
  else
    LOG_EVT("Self PeerID is set to %i", position);
}

void Renderer::setDeliverSelfStream(bool on) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_deliverSelfStream = on;
}

void Renderer::setMirroring(bool on) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_mirroring = on;
  for (auto& entry : m_streams) entry.second->setMirrored(on);
}

// One flag serves all types, so several arrivals between two ticks end in a single notification.
void Renderer::frameArrived(uint32_t) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_pending = true;
}

void Renderer::start() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_running = true;
  }
  // arm reads the period through tickPeriodMs, which takes the mutex, so the lock must be released
  // first.
  arm();
}

void Renderer::stop() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_running = false;
  }
  if (m_ticker) m_ticker->cancel();
}

uint32_t Renderer::tickPeriodMs() {
  std::lock_guard<std::mutex> guard(m_mutex);
  // 25 ms is the longest period. A stream at 60 frames per second shortens it to 1000 / 60 = 16
  // ms, one at 30 gives 33 ms and changes nothing; a rate of 0 is skipped because it would divide
  // by zero.
  uint32_t period = 25;
  for (auto& entry : m_streams) {
    const uint32_t rate = entry.second->incomingFrameRate();
    if (rate > 0) period = std::min(period, 1000 / rate);
  }
  return period;
}

void Renderer::arm() {
  if (!m_ticker) return;
  // Unlike shared_from_this, weak_from_this does not throw when no shared_ptr owns the renderer.
  // The tick then holds no reference and runs through plain this, and the destructor's cancel
  // withdraws it.
  std::weak_ptr<Renderer> weak = weak_from_this();
  std::shared_ptr<Renderer> self = weak.lock();
  // A pending tick keeps the renderer alive.
  m_ticker->arm(tickPeriodMs(), [self, this] {
    if (self) self->onTick();
    else onTick();
  });
}

void Renderer::onTick() {
  bool pending = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running) return;
    pending = m_pending;
    // Cleared before the channel is called, so a frame arriving during onFramesReady raises the
    // flag again and is reported at the next tick.
    m_pending = false;
  }
  if (pending && m_channel) m_channel->onFramesReady();
  arm();
}

void Renderer::showBlackSelfFrame() {
  bool self = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_streams.find(256);
    self = it != m_streams.end() && it->second == &m_selfStream;
  }
  if (self) m_selfStream.showBlackFrame();
}

std::shared_ptr<Frame> Renderer::selfCopy(const std::shared_ptr<Frame>& frame, int32_t position) const {
  auto copy = std::make_shared<Frame>(*frame);
  copy->owner = m_channel ? m_channel->ownPeerId() : 0;
  copy->sourceType = static_cast<uint32_t>(position);
  return copy;
}

void Renderer::collectFrames(const RenderView& view, StreamsRouter& router, uint32_t initialMask,
                             uint32_t receiveMask, std::map<int32_t, std::shared_ptr<Frame>>& out,
                             uint32_t& outMask) {
  std::lock_guard<std::mutex> guard(m_mutex);
  outMask = initialMask;
  for (auto& [k, stream] : m_streams) {
    if (k == 0 && view.discardPrimary) continue;
    std::shared_ptr<Frame> f = stream->takeUpdate();
    if (k == 256) {
      if (!f) continue;
      if (m_deliverSelfStream) out[256] = f;
      if (m_selfPeerId >= 0) out[m_selfPeerId] = selfCopy(f, m_selfPeerId);
      continue;
    }
    if (k >= 32 || !(receiveMask & (1u << k))) continue;
    if (view.checkOwners && k != 0) {
      // If the chain puts this stream's owner at another slot, a frame marked bss for the peer
      // routed here replaces the picture. With k 3 and the owner found at index 5, it is owned by
      // routed.streams[3], or by 0 when the chain is shorter. An owner that is not in the chain
      // changes nothing.
      const PresentersChain& routed = router.routedChain();
      const int32_t at = routed.streamIndexOf(stream->info().owner);
      if (at >= 0 && static_cast<uint32_t>(at) != k) {
        f = std::make_shared<Frame>();
        f->owner = k < routed.streams.size() ? routed.streams[k] : 0;
        f->bss = true;
      }
    }
    if (!f) continue;
    if (k == 0 && view.primaryPeerId != 0) {
      f = std::make_shared<Frame>();
      f->owner = view.primaryPeerId;
      f->sourceType = 0;
      f->bss = true;
    }
    if (k != 0) {
      const int32_t p = router.positionOf(f->owner);
      if (p > 0) f->sourceType = static_cast<uint32_t>(p);
    }
    const int32_t position = static_cast<int32_t>(f->sourceType);
    if (m_selfPeerId >= 0 && position == m_selfPeerId) continue;
    // emplace keeps the first frame of a position. Keys are walked in ascending order, so the
    // lower slot wins if two slots map to the same position, and the self view at 256 comes last.
    out.emplace(position, f);
  }
  if (out.empty() && receiveMask == 0 && !view.discardPrimary) outMask |= 1u;
  if (m_selfPeerId >= 0 && m_selfPeerId < 32) outMask |= 1u << m_selfPeerId;
}

std::shared_ptr<Frame> Renderer::lockFrame(const StreamsRouter& router, int32_t position) {
  std::lock_guard<std::mutex> guard(m_mutex);
  const uint32_t key = position == m_selfPeerId ? 256u : static_cast<uint32_t>(position);
  RenderStream* stream = nullptr;
  if (key != 0 && key != 256) {
    // A position is looked up through the slot that feeds it; the stream registered under the
    // position's own number is the fallback when the router gives no other slot or that slot has
    // no stream.
    const int32_t slot = router.slotForPosition(static_cast<int32_t>(key));
    if (slot >= 0 && static_cast<uint32_t>(slot) != key) stream = findLocked(static_cast<uint32_t>(slot));
  }
  if (!stream) stream = findLocked(key);
  if (!stream) return nullptr;
  std::shared_ptr<Frame> f;
  // A stream already locked hands out the same picture again and only the count grows, so two
  // locks need two releases before unlockFrame is called.
  if (stream->isLocked()) {
    f = stream->lockedFrame();
    if (f) {
      auto it = m_owners.find(f->renderFrame);
      if (it != m_owners.end())
        ++it->second.count;
      else
        m_owners[f->renderFrame] = {stream, 1};
    }
  } else {
    f = stream->lockFrame();
    if (f) {
      f->sourceType = static_cast<uint32_t>(position);
      m_owners.emplace(f->renderFrame, Owner{stream, 1});
    }
  }
  if (f && position == m_selfPeerId) return selfCopy(f, m_selfPeerId);
  return f;
}

void Renderer::releaseFrame(const std::shared_ptr<Frame>& frame) {
  if (!frame) return;
  webrtc::VideoFrame* renderFrame = frame->renderFrame;
  bool returned = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_owners.find(renderFrame);
    if (it != m_owners.end() && isRegisteredLocked(it->second.stream)) {
      if (--it->second.count <= 0) {
        returned = it->second.stream->unlockFrame(frame);
        m_owners.erase(it);
      } else {
        returned = true;
      }
    }
    // A frame that a registered stream still holds as a back frame is not
    // ours to free.
    if (!returned)
      for (auto& entry : m_streams)
        if (entry.second->holdsRenderFrame(renderFrame)) returned = true;
  }
  if (returned) return;
  // Reached when no registered stream takes the picture back, for example when its stream was
  // unregistered while the application still held it. The engine is called after the mutex is
  // released.
  LOG_EVT("Releasing render frame(%p) without owner", static_cast<void*>(renderFrame));
  if (auto engine = Engine::instance()) engine->releaseRenderFrame(renderFrame);
}

RenderStream* Renderer::findLocked(uint32_t type) const {
  auto it = m_streams.find(type);
  return it == m_streams.end() ? nullptr : it->second;
}

bool Renderer::isRegisteredLocked(const RenderStream* stream) const {
  for (auto& entry : m_streams)
    if (entry.second == stream) return true;
  return false;
}

}  // namespace ViE
}  // namespace gn
