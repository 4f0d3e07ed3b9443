/*
 * Draws the shared screen, the captured snapshots and the whiteboard into their destinations,
 * straight from the source's memory. The application installs the sources first; the streams fetch
 * them when they register, subscribe or tick. Screen pictures are pushed in by the sharing view,
 * snapshots come from a capture that asks wantsFrame and then calls onFrame, and the whiteboard is
 * read on a tick through renderWhiteboard. Each stream draws under its own lock, so removing a
 * destination waits for a draw in progress. The whiteboard also follows the geometry of stream 300
 * to crop its bitmap alike.
 */
#include "streams/SharingStreams.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "capture/CaptureFrame.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "libglintor/WhiteBoardPainter.h"
#include "streams/IStreamsController.h"

namespace Streams {

namespace {

std::mutex& sourcesLock() {
  static std::mutex lock;
  return lock;
}
SharingSources& installedSources() {
  static SharingSources sources;
  return sources;
}
// Hands out a copy, so callers run the installed functions without holding the lock.
SharingSources sources() {
  std::lock_guard<std::mutex> guard(sourcesLock());
  return installedSources();
}

int64_t nowMs() { return nowNs() / 1000000; }

}  // namespace

void setSharingSources(SharingSources s) {
  std::lock_guard<std::mutex> guard(sourcesLock());
  installedSources() = std::move(s);
}

// Intersects the rectangle with the picture. For example, {-10, 20, 100, 50} in an 80 x 60 picture
// has corners (0, 20) and (80, 60) and gives {0, 20, 80, 40}.
tb::types::Rect clipToPicture(const tb::types::Rect& rect, int32_t width, int32_t height) {
  // 64-bit sums: a peer's rectangle may sit near the ends of the range.
  const int64_t x0 = std::max<int64_t>(rect.x, 0);
  const int64_t y0 = std::max<int64_t>(rect.y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{rect.x} + rect.width, width);
  const int64_t y1 = std::min<int64_t>(int64_t{rect.y} + rect.height, height);
  // A rectangle wholly beyond an edge ends before it begins: x = 100 in a picture 80 wide gives x0
  // = 100 and x1 = 80.
  if (x1 < x0 || y1 < y0) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0)};
}

// ---- ScreenSharingStream

ScreenSharingStream::ScreenSharingStream(int32_t number, StreamEvents* events) : Stream(number, events) {
  // The view is registered for the object's whole life, not from start to stop; updateSnapshot
  // drops pictures while the stream is stopped.
  if (auto set = sources().setScreenSharingView) set(this);
}

ScreenSharingStream::~ScreenSharingStream() {
  // The adaptor waits for a call in progress before it lets the view go.
  if (auto set = sources().setScreenSharingView) set(nullptr);
}

bool ScreenSharingStream::start() {
  std::lock_guard<std::mutex> guard(viewLock_);
  return Stream::start();
}

bool ScreenSharingStream::stop() {
  std::lock_guard<std::mutex> guard(viewLock_);
  return Stream::stop();
}

// There is one slot: a new destination replaces the previous one.
void ScreenSharingStream::addDestination(RenderDestination* destination) {
  std::lock_guard<std::mutex> guard(viewLock_);
  destination_ = destination;
}

void ScreenSharingStream::removeDestination(RenderDestination* /*destination*/) {
  std::lock_guard<std::mutex> guard(viewLock_);
  destination_ = nullptr;
}

// Turns the cursor's source position into one relative to the shown rectangle, clamped to its
// edges. With rect.x = 100 and width 800, a cursor at 150 gives 50, at 40 gives 0 and at 950 gives
// 800. destination_ must not be null.
void ScreenSharingStream::postCursor(const tb::types::Rect& rect) {
  const int32_t px = std::max(0, std::min(rect.width, cursorX_ - rect.x));
  const int32_t py = std::max(0, std::min(rect.height, cursorY_ - rect.y));
  destination_->postCursorPosition(px, py);
}

void ScreenSharingStream::updateSnapshot(const uint8_t* pixels, int width, int height, const tb::types::Rect& shown,
                                         int stride, int /*screenStateFlags*/) {
  std::lock_guard<std::mutex> guard(viewLock_);
  if (!started_ || !pixels || width <= 0 || height <= 0) return;
  // A stride too small for a row counts as packed rows: width 100 with stride 0 gives 400 bytes.
  const int32_t rowBytes = stride >= width * 4 ? stride : width * 4;
  const tb::types::Rect rect = clipToPicture(shown, width, height);
  bool rectChanged = false;
  const bool sizeChanged = updateGeometry({width, height, rect}, &rectChanged);
  markFrameReceived();
  // The geometry goes out before the started or restarted event, so a handler of those already
  // knows the rectangle. A moved rectangle alone does not restart the stream.
  if (sizeChanged || rectChanged) {
    const FrameGeometry g = getGeometry();
    events_->onGeometryChanged(number_, g.width, g.height, g.rect);
  }
  if (!streamingStarted_) {
    events_->onStreamingStarted(number_, width, height);
    streamingStarted_ = true;
    LOG_INF("screen_sharing_stream::updateSnapshot streaming started");
  } else if (sizeChanged) {
    events_->onStreamingRestarted(number_, width, height);
    LOG_INF("screen_sharing_stream::updateSnapshot streaming restarted");
  }
  // Checked only here, so geometry and events are kept up even with nobody to draw for.
  if (!destination_ || !destination_->isAlive()) return;
  // Skips rect.y rows and rect.x pixels of 4 bytes; the source's row stride then carries the
  // drawing from row to row without a copy.
  const uint8_t* first = pixels + static_cast<size_t>(rect.y) * rowBytes + static_cast<size_t>(rect.x) * 4;
  destination_->renderFrame(rect.width, rect.height, first, static_cast<uint32_t>(rect.height) * rowBytes, rowBytes);
  // The cursor follows each picture, so a destination attached later gets it too. Both coordinates
  // at -1 mean that no position is known.
  if (!cursorImage_.empty() && (cursorX_ >= 0 || cursorY_ >= 0)) {
    postCursor(rect);
    destination_->postCursorImage(cursorImage_, hotSpotX_, hotSpotY_);
  }
}

void ScreenSharingStream::updateCursorPosition(const std::vector<int>& positions) {
  std::lock_guard<std::mutex> guard(viewLock_);
  if (positions.size() >= 2) {
    // The list holds x, y pairs and only the newest counts. Five values give 5 / 2 - 1 = 1, so
    // index 2: elements 2 and 3 are used and the odd last one is ignored.
    const size_t last = (positions.size() / 2 - 1) * 2;
    cursorX_ = positions[last];
    cursorY_ = positions[last + 1];
  } else {
    cursorX_ = cursorY_ = -1;
  }
  if (started_ && destination_) postCursor(getGeometry().rect);
}

void ScreenSharingStream::updateCursorImage(const std::vector<uint8_t>& image, int hotSpotX, int hotSpotY) {
  std::lock_guard<std::mutex> guard(viewLock_);
  // Kept as well as posted, because updateSnapshot sends it again with later pictures.
  cursorImage_ = image;
  hotSpotX_ = hotSpotX;
  hotSpotY_ = hotSpotY;
  if (started_ && destination_) destination_->postCursorImage(cursorImage_, hotSpotX_, hotSpotY_);
}

// ---- SnapshotStream

SnapshotStream::SnapshotStream(int32_t number, StreamEvents* events) : Stream(number, events) {}

SnapshotStream::~SnapshotStream() {
  setCaptureSubscription(false);
  // The removal is posted to the capture thread, which may be in a tick
  // calling this listener; bounded, for a capture thread that has gone.
  std::unique_lock<std::mutex> lock(removalLock_);
  if (!removalDone_.wait_for(lock, std::chrono::seconds(2), [this] { return pendingRemovals_ == 0; }))
    LOG_WRN("[streams] snapshot stream %d: the capture did not confirm its removal", number_);
}

bool SnapshotStream::start() {
  std::lock_guard<std::mutex> guard(listenerLock_);
  return Stream::start();
}

bool SnapshotStream::stop() {
  std::lock_guard<std::mutex> guard(listenerLock_);
  return Stream::stop();
}

void SnapshotStream::addDestination(RenderDestination* destination) {
  {
    std::lock_guard<std::mutex> guard(listenerLock_);
    destination_ = destination;
  }
  // Subscribed after the destination is set, so the first wantsFrame already finds it, and outside
  // the listener lock, which the capture thread's calls take.
  setCaptureSubscription(true);
}

void SnapshotStream::removeDestination(RenderDestination* /*destination*/) {
  // Unsubscribing does not end a call already running on the capture thread. Taking the listener
  // lock next waits for its draw, and after that the old pointer is no longer used.
  setCaptureSubscription(false);
  std::lock_guard<std::mutex> guard(listenerLock_);
  destination_ = nullptr;
}

// Adds or removes this listener at the capture. Asking for the present state does nothing, and a
// failed attempt leaves subscribed_ false, so the next addDestination tries again.
void SnapshotStream::setCaptureSubscription(bool on) {
  if (on == subscribed_) return;
  if (!on) {
    if (capture_) {
      {
        std::lock_guard<std::mutex> guard(removalLock_);
        // Counted before the request is made, since the confirmation may arrive at once on the
        // capture thread and would otherwise pass for a detach by the capture itself. The lock is
        // released before the call because onDetached takes it. Remove, add, remove in quick
        // succession counts 2 and needs two confirmations.
        ++pendingRemovals_;
      }
      capture_->removeListener(this);
    }
    capture_.reset();
    subscribed_ = false;
    return;
  }
  const SharingSources s = sources();
  std::shared_ptr<tb::capture::ScreenCapture> capture = s.capture ? s.capture() : nullptr;
  if (!capture) {
    LOG_FLT("No valid TB capture feature found");
    return;
  }
  SILConfig* config = nullptr;
  // The last digit picks the monitor: stream 353 asks for the configuration of monitor 3. Stream
  // 400 asks for the main one.
  if (number_ >= 350 && number_ < 360) {
    config = s.sharedItemsConfig ? s.sharedItemsConfig(false, number_ - 350) : nullptr;
  } else if (number_ == 400) {
    config = s.sharedItemsConfig ? s.sharedItemsConfig(true, 0) : nullptr;
  } else {
    LOG_INF("Unknown SnapshotStream stream id: %d", number_);
    return;
  }
  // Set before the listener is added, so it is in place when the capture first calls. It may be
  // null if no configuration function is installed.
  setConfig(config);
  capture_ = std::move(capture);
  capture_->addListener(this);
  subscribed_ = true;
}

bool SnapshotStream::wantsFrame() {
  std::lock_guard<std::mutex> guard(listenerLock_);
  // The first picture is wanted at once, later ones only when more than the interval has passed:
  // after a frame at 5000 ms, 6000 is still too early and 6001 is accepted.
  return destination_ && (!framed_ || nowMs() - lastFrameMs_ > kFrameIntervalMs);
}

void SnapshotStream::onDetached() {
  std::lock_guard<std::mutex> guard(removalLock_);
  if (pendingRemovals_ > 0) {
    // One of ours: the stream said so when it asked, and may have asked to
    // be added again since, which this must not undo.
    --pendingRemovals_;
  } else if (number_ == 400) {
    // The capture let the preview go by itself: the next attach subscribes
    // again.
    subscribed_ = false;
  }
  removalDone_.notify_all();
}

void SnapshotStream::onFrame(CaptureFrame* frame, uint32_t /*captureMs*/) {
  if (!frame || !frame->data) return;
  // The frame gives edges, not sizes: left 100 and right 500 make a region 400 wide.
  region_ = {frame->left, frame->top, frame->right - frame->left, frame->bottom - frame->top};
  std::lock_guard<std::mutex> guard(listenerLock_);
  if (destination_ && destination_->isAlive() && region_.width > 0 && region_.height > 0) {
    const uint8_t* first =
        frame->data + static_cast<size_t>(frame->top) * frame->stride + static_cast<size_t>(frame->left) * 4;
    destination_->renderFrame(region_.width, region_.height, first,
                              static_cast<uint32_t>(region_.height) * frame->stride, frame->stride);
  }
  // Stamped even if nothing was drawn, so a destination that is not alive does not make the
  // capture deliver on every tick.
  lastFrameMs_ = nowMs();
  framed_ = true;
}

}  // namespace Streams

namespace Streams {

// ---- WhiteboardStream

WhiteboardStream::WhiteboardStream(int32_t number, StreamEvents* events, IStreamsController* registry)
    : Stream(number, events), registry_(registry) {}

// The slot holds a bare this, so it has to be cut before the fields it writes are destroyed.
WhiteboardStream::~WhiteboardStream() { geometryConnection_.disconnect(); }

bool WhiteboardStream::start() {
  std::lock_guard<std::mutex> guard(whiteboardLock_);
  upToDate_ = false;
  if (registry_) {
    geometryConnection_ = registry_->geometryChanged.connect(
        [this](int32_t n, int32_t w, int32_t h, tb::types::Rect r) { onStreamGeometry(n, w, h, r); });
    // The signal tells only of later changes, so the present geometry is read once here; otherwise
    // a screen already shared would stay uncropped until its next change.
    if (auto screen = registry_->getStream(300)) sharedScreen_ = screen->getGeometry();
  }
  return Stream::start();
}

bool WhiteboardStream::stop() {
  std::lock_guard<std::mutex> guard(whiteboardLock_);
  geometryConnection_.disconnect();
  return Stream::stop();
}

void WhiteboardStream::addDestination(RenderDestination* destination) {
  std::lock_guard<std::mutex> guard(whiteboardLock_);
  // Forces a redraw of an unchanged version, which the new destination has not seen.
  upToDate_ = false;
  destinations_.insert(destination);
}

void WhiteboardStream::removeDestination(RenderDestination* destination) {
  std::lock_guard<std::mutex> guard(whiteboardLock_);
  destinations_.erase(destination);
}

void WhiteboardStream::onStreamGeometry(int32_t number, int32_t width, int32_t height, tb::types::Rect rect) {
  // Tested before the lock is taken: updateSnapshot reports this stream's own geometry while
  // holding that lock, and if the report came back through the signal, locking first would
  // deadlock.
  if (number != 300) return;
  std::lock_guard<std::mutex> guard(whiteboardLock_);
  upToDate_ = false;
  sharedScreen_ = {width, height, rect};
}

void WhiteboardStream::updateSnapshot(int32_t version, const uint8_t* data, int32_t width, int32_t height,
                                      int32_t stride) {
  std::lock_guard<std::mutex> guard(whiteboardLock_);
  if (destinations_.empty()) return;
  // The tick comes whether or not the board changed. An unchanged version is redrawn only after a
  // start, a new destination or a new screen geometry has cleared upToDate_.
  if (streamingStarted_ && version == lastVersion_ && upToDate_) return;
  // An empty or unreadable bitmap has nothing to show (and no row to offset).
  if (!data || width <= 0 || height <= 0 || stride < width * 4) return;
  tb::types::Rect rect{0, 0, width, height};
  const FrameGeometry& screen = sharedScreen_;
  const bool cropped = screen.width != screen.rect.width || screen.height != screen.rect.height;
  // Only a bitmap of the screen's size shares its coordinates. With a 1920 x 1080 screen showing
  // {100, 50, 800, 600}, a 1920 x 1080 bitmap is cropped to that rectangle, while a 1280 x 720 one
  // is drawn whole.
  if (cropped && width == screen.width && height == screen.height) {
    // The screen's rectangle comes from a peer's frame: drawn only inside the bitmap.
    rect = clipToPicture(screen.rect, width, height);
    // A crop that leaves nothing falls back to the whole bitmap.
    if (rect.width <= 0 || rect.height <= 0) rect = {0, 0, width, height};
  }
  bool rectChanged = false;
  const bool sizeChanged = updateGeometry({width, height, rect}, &rectChanged);
  if (sizeChanged || rectChanged) {
    const FrameGeometry g = getGeometry();
    events_->onGeometryChanged(number_, g.width, g.height, g.rect);
  }
  if (!streamingStarted_) {
    // Reports the size that is drawn, which is the crop's and not the bitmap's.
    events_->onStreamingStarted(number_, rect.width, rect.height);
    streamingStarted_ = true;
    LOG_INF("whiteboard::updateSnapshot streaming started");
  } else if (sizeChanged) {
    events_->onStreamingRestarted(number_, rect.width, rect.height);
    LOG_INF("whiteboard::updateSnapshot streaming restarted");
  }
  // With stride 7680 and the rectangle at (100, 50), the first pixel lies 50 * 7680 + 400 = 384400
  // bytes in.
  const uint8_t* first = data + static_cast<size_t>(rect.y) * stride + static_cast<size_t>(rect.x) * 4;
  const auto bytes = static_cast<uint32_t>(int64_t{rect.width} * rect.height * 4);
  for (RenderDestination* d : destinations_)
    if (d->isAlive()) d->renderFrame(rect.width, rect.height, first, bytes, stride);
  // Recorded only after drawing, so a version turned away by an early return above is tried again
  // on the next tick.
  lastVersion_ = version;
  upToDate_ = true;
}

void renderWhiteboard(IStreamsController* registry) {
  if (!registry) return;
  // Gives null both for a missing stream and for one of another type.
  auto stream = std::dynamic_pointer_cast<WhiteboardStream>(registry->getStream(500));
  if (!stream) return;
  auto source = sources().whiteboardPainter;
  if (!source) return;
  // This reference keeps the painter alive while its image is read; painter is only a bare pointer
  // into it.
  const RefObj::Ptr held = source();
  auto* painter = held.as<WhiteBoard::Painter>();
  if (!painter) return;
  painter->readImage([&](int32_t revision, const uint8_t* data, int32_t w, int32_t h, int32_t stride) {
    stream->updateSnapshot(revision, data, w, h, stride);
  });
}

}  // namespace Streams
