/*
 * Host side of a shared screen or whiteboard: pictures go through the encoder to the data-protocol
 * stream, while the painter id and each user's draw state travel beside them as keyed values. Data
 * from participants comes back through processRData into the local painter. The desktop stream is
 * driven by capture callbacks and blends strokes into the captured frame; the whiteboard stream
 * encodes the painter's own picture when flushed. Nothing is sent without an attached stream, so
 * attaching one sends the painter id, states and encoded picture afresh.
 */
#include "libglintor/GlintorHostStream.h"

#include <algorithm>
#include <cstring>

#include <ctime>
#include <vector>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "libglintor/GlintorClient.h"
#include "libglintor/GlintorTaskThread.h"
#include "libglintor/WhiteBoardPainter.h"
#include "libnode/Data.h"
#include "libnode/GNStream.h"

namespace Glintor {

AHostStream::AHostStream(AClient* client, const std::string& name) : ADPStream(client), m_encoder(new Encoder) {
  m_host = true;
  m_name = name;
}

AHostStream::~AHostStream() = default;

// Null both when there is no painter and when the painter is of another kind, so callers test the
// result.
WhiteBoard::LocalPainter* AHostStream::localPainter() const {
  return dynamic_cast<WhiteBoard::LocalPainter*>(painter());
}

void AHostStream::sendPainterId(uint32_t id) {
  if (!m_appStream) return;
  uint8_t value[4];
  putU32(value, id);
  m_appStream->sendKeyed(value, 4, kPainterIdKey);
}

// The key keeps the low 28 bits of the user, so 0x10000005 and 5 would share one key. The value is
// the state's number followed by its version, 4 bytes each. The log format must take a pointer and
// three unsigned numbers.
void AHostStream::sendDrawState(uint32_t user, WhiteBoard::State state, const char* logFormat) {
  if (!m_appStream) return;
  LOG_DBG(logFormat, static_cast<void*>(this), user, state.number, state.version);
  uint8_t value[8];
  putU32(value, state.number);
  putU32(value + 4, state.version);
  m_appStream->sendKeyed(value, 8, (user & 0x0FFFFFFFu) | kPainterIdKey);
}

// Marking everyone dirty lets the normal drain loop send all states. User 0 ends that loop, so 0
// cannot stand for a real user.
void AHostStream::resendAllStates(const char* logFormat) {
  WhiteBoard::LocalPainter* p = localPainter();
  if (!p) return;
  p->markAllUsersDirty();
  WhiteBoard::State state;
  while (const uint32_t user = p->takeDirtyUser(state)) sendDrawState(user, state, logFormat);
}

// Answers this side's own pending request directly from the painter; requests of other
// participants are handled in processRDataMessage.
void AHostStream::flushDrawInfo() {
  WhiteBoard::LocalPainter* p = localPainter();
  int32_t x = 0, y = 0;
  if (!p || !p->takeDrawInfoRequest(x, y)) return;
  DrawInfo info{x, y, m_localSessionId, kDrawInfoDistance};
  auto [owner, distance] = p->findNearest(x, y, m_localSessionId, kDrawInfoDistance);
  info.owner = owner;
  info.distance = distance;
  onDrawInfo(info);
}

// With id 7 in use, -2 keeps 7, -1 moves on to 8 and 42 selects 42. With no id yet, both negative
// values start from the current time in seconds.
void AHostStream::requestPainterId(int32_t id) {
  if (id == -2 && m_painterId != 0) {
    LOG_DBG("Glintor::AHostStream[%p] RE request painter ID %u", static_cast<void*>(this), m_painterId);
  } else if (id == -1 || id == -2) {
    m_painterId = m_painterId != 0 ? m_painterId + 1 : static_cast<uint32_t>(std::time(nullptr));
    LOG_DBG("Glintor::AHostStream[%p] generate new painter ID %u", static_cast<void*>(this), m_painterId);
  } else {
    m_painterId = static_cast<uint32_t>(id);
    LOG_DBG("Glintor::AHostStream[%p] request painter ID %u", static_cast<void*>(this), m_painterId);
  }
  if (WhiteBoard::Painter* p = painter(); p && p->painterId() != m_painterId) {
    LOG_DBG("Glintor::AHostStream[%p] reset painter ID %u (requested: %u)", static_cast<void*>(this), p->painterId(),
            m_painterId);
    // setPainter overwrites m_painterId with 0, so the requested id is saved and put back for
    // syncPainter, which makes the new painter.
    const uint32_t held = m_painterId;
    setPainter(0, 0, 0, 0);
    m_painterId = held;
  }
  syncPainter();
}

void AHostStream::app_attachGNStream(DP::GNStream* stream) {
  LOG_DBG("Glintor::AHostStream[%p]::app_attachGNStream(%p)", static_cast<void*>(this), static_cast<void*>(stream));
  // Detached before the base class changes the stream, so the encoder never keeps a pointer to the
  // old one. It is attached again only after the painter id and states have been sent, which puts
  // them ahead of the picture.
  m_encoder->attach(nullptr);
  ADPStream::app_attachGNStream(stream);
  if (stream && painter()) {
    sendPainterId(painter()->painterId());
    resendAllStates("WhiteBoard::AHostStream[%p] set draw state for user %u to %u.%u");
  }
  m_encoder->attach(m_appStream);
  // Without an encoder there is nothing to repeat; the first encoded picture then sends the header
  // itself.
  if (m_appStream && m_encoder->encoder()) m_encoder->resend();
}

void AHostStream::setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) {
  WhiteBoard::Painter* old = painter();
  const uint32_t previous = old ? old->painterId() : 0;
  // Must run before the base call, while the old painter can still list its users. Going from 7 to
  // 8 sends id 0, the states held by painter 7, then id 8. A call with the same id, such as a
  // change of size, announces nothing.
  if (old && previous != id && m_appStream) {
    LOG_DBG("WhiteBoard::AHostStream[%p] drop old painter %u, reset all user states", static_cast<void*>(this),
            previous);
    sendPainterId(0);
    resendAllStates("WhiteBoard::AHostStream[%p] set draw state for user %u to %u.%u");
  }
  m_painterId = id;
  ADPStream::setPainter(id, width, height, extra);
  if (id != previous && m_appStream) sendPainterId(id);
}

void AHostStream::processRData() {
  if (!m_appStream) return;
  // Checked before anything is taken from the stream, so the data is not consumed while there is
  // no local painter.
  if (!localPainter()) {
    LOG_PNC("Glintor::RData received but white board not configured");
    return;
  }
  bool changed = false;
  // Each message taken must be released here. The painter update is signalled once after the whole
  // batch rather than per message.
  while (DP::StrmRDataImpl* data = m_appStream->getRData()) {
    if (processRDataMessage(data->rdataType(), data->sid(), data->data(), data->size())) changed = true;
    data->release();
  }
  if (changed) onPainterUpdated();
}

bool AHostStream::processRDataMessage(uint32_t kind, uint32_t sender, const uint8_t* bytes, uint32_t size) {
  WhiteBoard::LocalPainter* p = localPainter();
  if (!p) return false;
  if (kind == kRDataItems) {
    try {
      // An exception from one participant's data is caught here, so the remaining messages are
      // still processed. The result is true even then, and the painter counts as updated.
      p->onRemoteData(sender, bytes, size);
    } catch (const std::exception& e) {
      LOG_WRN("Glintor:: whiteboard data of %u refused: %s", sender, e.what());
    }
    return true;
  }
  // The request holds x and y in its first 8 bytes; anything after them is ignored.
  if (kind == kRDataDrawInfo && size >= 8) {
    DrawInfo info{static_cast<int32_t>(getU32(bytes)), static_cast<int32_t>(getU32(bytes + 4)), m_localSessionId,
                  kDrawInfoDistance};
    LOG_DBG("Glintor:: process draw info request from %u at %ix%i ...", sender, info.x, info.y);
    auto [owner, distance] = p->findNearest(info.x, info.y, m_localSessionId, kDrawInfoDistance);
    info.owner = owner;
    info.distance = distance;
    LOG_DBG("Glintor:: draw info received as %u distance %u", info.owner, info.distance);
    // Five values of 4 bytes: tag, x, y, owner, distance. The position is repeated so the answer
    // can be matched to its request.
    uint8_t answer[20];
    putU32(answer, kDrawInfoTag);
    putU32(answer + 4, static_cast<uint32_t>(info.x));
    putU32(answer + 8, static_cast<uint32_t>(info.y));
    putU32(answer + 12, info.owner);
    putU32(answer + 16, info.distance);
    if (m_appStream) m_appStream->sendRing(answer, sizeof answer);
  } else if (kind == kRDataDrawInfo) {
    LOG_PNC("Glintor:: too small bytes for draw info request packet: %u", size);
  } else {
    LOG_PNC("Glintor:: Ignore RData type %u", kind);
  }
  return false;
}

// ---- Desktop capture ----

DesktopCaptureStream::DesktopCaptureStream(AClient* client, const std::string& name)
    : AHostStream(client, name), m_listener(new DCTListener(this)), m_captureThread(client->captureThreadSource()) {
  RefObj::Ptr thread = RefObj::Ptr::adopt(new DCTaskThread(m_captureThread));
  setTaskThread(thread.as<ATaskThread>());
}

DesktopCaptureStream::~DesktopCaptureStream() = default;

void DesktopCaptureStream::startCapture() {
  // The flag is set only once a thread is found, so a call that failed can simply be repeated.
  if (m_captureStarted) return;
  GNDesktopCaptureThread::Ref thread = m_captureThread ? m_captureThread() : GNDesktopCaptureThread::Ref();
  if (!thread) {
    LOG_WRN("Glintor::DesktopCaptureStream[%p] no desktop capture thread", static_cast<void*>(this));
    return;
  }
  m_captureStarted = true;
  // The listener points back to this stream without owning it, so the reference must be taken
  // before the listener is added.
  addRef();  // dropped by the listener's removal
  thread->addListener(m_listener.get());
}

void DesktopCaptureStream::stopCapture() {
  if (!m_captureStarted) return;
  // Cleared first, so a second call cannot drop the reference twice. With a thread, onRemoved
  // drops it; without one it is dropped here, and since that may be the last reference, nothing
  // may follow.
  m_captureStarted = false;
  GNDesktopCaptureThread::Ref thread = m_captureThread ? m_captureThread() : GNDesktopCaptureThread::Ref();
  if (thread)
    thread->removeListener(m_listener.get());
  else
    release();
}

// The size is known only from captured frames, so an id requested earlier waits here without a
// painter until both are present.
void DesktopCaptureStream::syncPainter() {
  if (m_painterId != 0 && m_imageWidth != 0 && m_imageHeight != 0) {
    setPainter(m_painterId, static_cast<int32_t>(m_imageWidth), static_cast<int32_t>(m_imageHeight), 0);
  } else if (m_painterId == 0 && painter()) {
    LOG_DBG("Glintor::DesktopCaptureStream[%p] reset painter %p", static_cast<void*>(this),
            static_cast<void*>(painter()));
    setPainter(0, 0, 0, 0);
  }
}

bool DesktopCaptureStream::DCTListener::isCaptureRequired() { return m_stream->m_appStream != nullptr; }

// States lag one call behind: those sent now were collected by the previous call, and the ones
// collected now wait in the queue. A state taken before frame N thus goes out before frame N+1,
// once the picture showing its strokes has been encoded.
void DesktopCaptureStream::DCTListener::onBeforeCapture() {
  DesktopCaptureStream& s = *m_stream;
  WhiteBoard::LocalPainter* p = s.localPainter();
  if (!s.m_appStream || !p) return;
  // Stays set until a frame is really encoded, so a skipped frame does not lose the forced block.
  if (!s.m_queue.empty()) m_statesSent = true;
  for (const QueuedState& q : s.m_queue)
    s.sendDrawState(q.user, q.state, "Glintor::DesktopCaptureStream[%p] set draw state for user %u to %u.%u");
  s.m_queue.clear();
  WhiteBoard::State state;
  while (const uint32_t user = p->takeDirtyUser(state)) s.m_queue.push_back({user, state});
  s.m_flushedVersion = static_cast<uint32_t>(p->revision());
  s.flushDrawInfo();
}

void DesktopCaptureStream::DCTListener::onFrame(CaptureFrame* frame, uint32_t) {
  DesktopCaptureStream& s = *m_stream;
  if (!s.m_appStream || !frame || !frame->data) {
    const int64_t now = Utils::getUptimeMs();
    // At most one warning per 2.5 seconds, as this can fail on each frame.
    if (now - m_lastWarning >= 2500) {
      m_lastWarning = now;
      LOG_WRN("Glintor::DesktopCaptureStream not ready or IMG is NULL (%p, %p)", static_cast<void*>(s.m_appStream),
              static_cast<void*>(frame));
    }
    return;
  }
  // The new size is stored before the hook is called, so the hook already sees it.
  if (static_cast<uint32_t>(frame->width) != s.m_imageWidth || static_cast<uint32_t>(frame->height) != s.m_imageHeight) {
    s.m_imageWidth = static_cast<uint32_t>(frame->width);
    s.m_imageHeight = static_cast<uint32_t>(frame->height);
    s.onImageSizeChanged();
  }
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(frame->data);
  int32_t stride = frame->stride;
  // The presenter's strokes go out in the picture: the window they are
  // drawn in is the program's own and no part of the capture.
  if (WhiteBoard::LocalPainter* p = s.localPainter()) {
    p->readImage([&](int32_t revision, const uint8_t* strokes, int32_t w, int32_t h, int32_t strokesStride) {
      // A revision already found to be without visible strokes needs no copy of the frame. One
      // with strokes must be blended again each time, because the captured picture beneath is new.
      if (revision == s.m_strokesRevision && !s.m_hasStrokes) return;
      if (!strokes || w <= 0 || h <= 0 || frame->width <= 0 || frame->height <= 0 || frame->stride < frame->width * 4)
        return;
      const size_t rowPixels = static_cast<size_t>(frame->width);
      // The copy has no padding: a frame 1920 wide uses 7680 bytes per row here, whatever its own
      // stride. The captured frame itself is never written to.
      s.m_annotated.resize(rowPixels * static_cast<size_t>(frame->height));
      for (int32_t y = 0; y < frame->height; ++y)
        std::memcpy(s.m_annotated.data() + rowPixels * static_cast<size_t>(y),
                    frame->data + static_cast<size_t>(y) * static_cast<size_t>(frame->stride), rowPixels * 4);
      s.m_strokesRevision = revision;
      s.m_hasStrokes = drawStrokesOver(s.m_annotated.data(), frame->width * 4, frame->width, frame->height, strokes,
                                       strokesStride, w, h);
      if (s.m_hasStrokes) {
        // Only visible strokes switch the encoder to the copy, which must stay untouched until
        // encode returns.
        pixels = s.m_annotated.data();
        stride = frame->width * 4;
      }
    });
  }
  s.m_encoder->encode(pixels, stride, frame->width, frame->height, true, m_statesSent);
  m_statesSent = false;
}

// Gives back the reference taken in startCapture. It may be the last one, so nothing may be done
// with the stream afterwards.
void DesktopCaptureStream::DCTListener::onRemoved() { m_stream->release(); }

// Blends strokes, whose colours are not premultiplied, over the area both pictures share; strides
// are in bytes. The result tells whether any stroke pixel there has a non-zero alpha, even if no
// picture pixel was changed.
bool drawStrokesOver(uint32_t* picture, int32_t stride, int32_t width, int32_t height, const uint8_t* strokes,
                     int32_t strokesStride, int32_t strokesWidth, int32_t strokesHeight) {
  bool any = false;
  const int32_t w = std::min(width, strokesWidth), h = std::min(height, strokesHeight);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(picture) + static_cast<size_t>(y) * stride);
    const uint8_t* from = strokes + static_cast<size_t>(y) * strokesStride;
    for (int32_t x = 0; x < w; ++x, from += 4) {
      const uint32_t a = from[3];
      if (a == 0) continue;
      any = true;
      const uint32_t d = row[x];
      // Fully transparent picture pixels stay as they are; for the others the alpha is kept and
      // only the colours are mixed.
      if ((d >> 24) == 0) continue;
      uint32_t out = d & 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        const uint32_t under = (d >> (8 * c)) & 0xFF;
        // Adding 127 rounds to the nearest value: stroke 200 at alpha 128 over 100 gives (25600 +
        // 12700 + 127) / 255 = 150.
        out |= ((from[c] * a + under * (255 - a) + 127) / 255) << (8 * c);
      }
      row[x] = out;
    }
  }
  return any;
}

// ---- Whiteboard host ----

AWBHostStream::AWBHostStream(AClient* client, const std::string& name, uint32_t painterId, uint32_t width,
                             uint32_t height)
    : AHostStream(client, name), m_width(width), m_height(height) {
  m_flushedVersion = 0xFFFFFFFFu;
  m_painterId = painterId;
  // A virtual call in a constructor never reaches a derived class; the qualified name makes that
  // plain.
  AWBHostStream::setPainter(painterId, static_cast<int32_t>(width), static_cast<int32_t>(height), -1);
}

void AWBHostStream::syncPainter() {
  setPainter(m_painterId, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height), -1);
}

void AWBHostStream::setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) {
  AHostStream::setPainter(id, width, height, extra);
  // Dropping the painter keeps the last size. When requestPainterId removes an 800x600 painter
  // with zeros, syncPainter can still make the next one at 800x600.
  if (id != 0) {
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
  }
}

void AWBHostStream::app_flushPaint() {
  WhiteBoard::LocalPainter* p = localPainter();
  if (!p || !m_appStream) {
    LOG_DBG("Glintor::AWBHostStream::app_flushPaint painter or GN stream is NULL (%p, %p)", static_cast<void*>(p),
            static_cast<void*>(m_appStream));
    // Cleared on both ways out, since a flag left set would claim that a flush is still to come.
    m_flushScheduled = false;
    return;
  }
  int32_t width = 0, height = 0;
  // Read before the copy: a change arriving in between leaves the flushed version behind the
  // painter's revision, never ahead of the picture sent.
  const uint32_t version = static_cast<uint32_t>(p->revision());
  p->copyImageInto(m_picture, &width, &height);
  bool sent = false;
  WhiteBoard::State state;
  // Unlike desktop capture, states go out in the same pass, because the picture they belong to has
  // already been copied. Any state sent also forces a block in the encode below.
  while (const uint32_t user = p->takeDirtyUser(state)) {
    sendDrawState(user, state, "Glintor::AWBHostStream[%p] set draw state for user %u to %u.%u");
    sent = true;
  }
  m_flushedVersion = version;
  flushDrawInfo();
  // If the copy left the size at 0, encode returns without doing anything.
  m_encoder->encode(m_picture.data(), width * 4, width, height, true, sent);
  m_flushScheduled = false;
}

}  // namespace Glintor
