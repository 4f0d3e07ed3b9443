// The shared-screen stream (300), the snapshot streams (350 to 359 the
// monitor thumbnails of the share selection, 400 the preview of the own
// presentation) and the whiteboard stream (500).
//
// The first two draw 32-bit pictures as they come, without copy or
// conversion: only a rectangle of the source through the strided
// renderFrame, into their one destination.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "application/ScreenSharingViews.h"
#include "common/RefObj.h"
#include "capture/DesktopCaptureThread.h"
#include "streams/RenderDestination.h"
#include "streams/Stream.h"

namespace tb::capture {
class ScreenCapture;
}

namespace Streams {

class IStreamsController;

// Where the sharing streams meet the application: the adaptor's
// screen-sharing view, the SDK's screen-capture module and the application's
// capture configurations. The application installs them before the streams
// start; tests install their own. Empty functions: no view is registered,
// there is no capture.
struct SharingSources {
  std::function<void(Application::IScreenSharingView*)> setScreenSharingView;
  std::function<std::shared_ptr<tb::capture::ScreenCapture>()> capture;
  std::function<SILConfig*(bool main, int32_t monitor)> sharedItemsConfig;
  // The active meeting's whiteboard painter (a WhiteBoard::Painter), or
  // empty without a meeting, feature or painter.
  std::function<RefObj::Ptr()> whiteboardPainter;
};
void setSharingSources(SharingSources sources);

// The source rectangle clipped to a width x height picture; an empty result
// is (0, 0, 0, 0).
tb::types::Rect clipToPicture(const tb::types::Rect& rect, int32_t width, int32_t height);

// Thread: start, stop and the destinations on the UI thread; the view
// operations on the SDK's screen-sharing thread. The view lock guards the
// destination, start and stop and the cursor; the base's geometry lock is
// taken inside it, never the other way round.
class ScreenSharingStream : public Stream, public Application::IScreenSharingView {
 public:
  ScreenSharingStream(int32_t number, StreamEvents* events);
  ~ScreenSharingStream() override;

  bool start() override;
  bool stop() override;
  void addDestination(RenderDestination* destination) override;
  void removeDestination(RenderDestination* destination) override;

  void updateSnapshot(const uint8_t* pixels, int width, int height, const tb::types::Rect& shown, int stride,
                      int screenStateFlags) override;
  void updateCursorPosition(const std::vector<int>& positions) override;
  void updateCursorImage(const std::vector<uint8_t>& image, int hotSpotX, int hotSpotY) override;

 private:
  // Caller holds the view lock.
  void postCursor(const tb::types::Rect& rect);

  std::mutex viewLock_;
  RenderDestination* destination_ = nullptr;  // not owned
  std::vector<uint8_t> cursorImage_;
  int32_t hotSpotX_ = 0;
  int32_t hotSpotY_ = 0;
  int32_t cursorX_ = 0;
  int32_t cursorY_ = 0;
};

// Thread: start, stop and the destinations on the UI thread; the listener
// operations on the capture thread. The listener lock guards the
// destination, start and stop and the last-frame time.
class SnapshotStream : public Stream, public GNDesktopCaptureThread::Listener {
 public:
  // At most one picture a second reaches a destination.
  static constexpr int64_t kFrameIntervalMs = 1000;

  SnapshotStream(int32_t number, StreamEvents* events);
  ~SnapshotStream() override;

  bool start() override;
  bool stop() override;
  void addDestination(RenderDestination* destination) override;
  void removeDestination(RenderDestination* destination) override;
  bool subscribed() const { return subscribed_; }

  bool wantsFrame() override;
  void onDetached() override;
  void onFrame(CaptureFrame* frame, uint32_t captureMs) override;
  // The names of the same operations.
  void onListenerRemoved() { onDetached(); }
  void onCapturedFrame(CaptureFrame* frame) { onFrame(frame, 0); }

 private:
  void setCaptureSubscription(bool on);

  std::atomic<bool> subscribed_{false};
  std::shared_ptr<tb::capture::ScreenCapture> capture_;  // while subscribed
  // Removals the capture thread has not confirmed yet: the capture may call
  // this listener until it has, so the destructor waits for them.
  std::mutex removalLock_;
  std::condition_variable removalDone_;
  int pendingRemovals_ = 0;
  std::mutex listenerLock_;
  RenderDestination* destination_ = nullptr;  // not owned
  int64_t lastFrameMs_ = 0;
  bool framed_ = false;
  tb::types::Rect region_;
};

// Stream 500: the whiteboard painter's bitmap (the board, or the
// annotations over a shared screen), drawn when an element's timer tick
// finds it changed (renderWhiteboard). While the shared screen (stream 300)
// shows a cropped rectangle of a bitmap of the same size, only that
// rectangle is drawn.
//
// Thread: UI thread for every entry point; the whiteboard lock still guards
// the fields and the base's start and stop. The painter's lock is held
// around updateSnapshot, and this lock is taken inside it.
class WhiteboardStream : public Stream {
 public:
  // registry: the streams controller that owns the stream and outlives it;
  // null leaves stream 300's geometry unfollowed (tests of one stream).
  WhiteboardStream(int32_t number, StreamEvents* events, IStreamsController* registry = nullptr);
  ~WhiteboardStream() override;

  bool start() override;
  bool stop() override;
  void addDestination(RenderDestination* destination) override;
  void removeDestination(RenderDestination* destination) override;

  // The registry's geometryChanged: follows stream 300 only.
  void onStreamGeometry(int32_t number, int32_t width, int32_t height, tb::types::Rect rect);
  // The painter's bitmap: version is its change counter, stride in bytes.
  void updateSnapshot(int32_t version, const uint8_t* data, int32_t width, int32_t height, int32_t stride);

 private:
  IStreamsController* const registry_;  // not owned
  std::mutex whiteboardLock_;
  std::set<RenderDestination*> destinations_;  // not owned
  bool upToDate_ = false;
  int32_t lastVersion_ = 0;
  boost::signals2::scoped_connection geometryConnection_;
  FrameGeometry sharedScreen_;
};

// The tick of an element showing stream 500: draws the active meeting's
// painter into the stream when it changed. Nothing without a stream, a
// meeting, its screen-sharing feature or a painter.
void renderWhiteboard(IStreamsController* registry);

}  // namespace Streams
