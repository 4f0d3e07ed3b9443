#include "streams/StreamsController.h"

#include "application/MessageWindow.h"
#include "async/CancellablePeriodicTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "streams/PeerVideoStream.h"
#include "streams/SharingStreams.h"

namespace Streams {

StreamsController::~StreamsController() {
  if (frameWatch_) frameWatch_->cancel();
}

void StreamsController::start() {
  for (int32_t n = 0; n < 25; ++n) peers_[n] = std::make_shared<PeerVideoStream>(n, this);
  self_ = std::make_shared<PeerVideoStream>(256, this);
  screenSharing_ = std::make_shared<ScreenSharingStream>(300, this);
  whiteboard_ = std::make_shared<WhiteboardStream>(500, this, this);
  for (int32_t n = 0; n < 10; ++n) monitors_[n] = std::make_shared<SnapshotStream>(350 + n, this);
  presentation_ = std::make_shared<SnapshotStream>(400, this);
}

template <class Visit>
void StreamsController::forEachStream(Visit visit) {
  for (auto& s : peers_) visit(s);
  visit(self_);
  visit(screenSharing_);
  visit(whiteboard_);
  for (auto& s : monitors_) visit(s);
  visit(presentation_);
}

void StreamsController::stop() {
  forEachStream([](std::shared_ptr<Stream>& s) {
    if (!s) return;
    s->stop();
    s.reset();
  });
  endFrameWatch();
}

void StreamsController::watchFrames() {
  if (frameWatch_ && frameWatch_->active()) return;
  // A weak reference: the watch now starts with the first stream, and a
  // controller let go without its stop (the streams still started) must not
  // be kept by the task list. The destructor cancels the watch.
  frameWatch_ = std::make_shared<async::cancellablePeriodicTask>(
      kFrameWatchIntervalMs, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->checkStreams();
      });
  async::task_list::add(frameWatch_);
}

void StreamsController::endFrameWatch() {
  if (!frameWatch_) return;
  frameWatch_->cancel();
  // Finished now rather than at the list's next pass, which an application
  // stop may not wait for.
  frameWatch_->step();
  frameWatch_.reset();
}

bool StreamsController::watchingFrames() const { return frameWatch_ && frameWatch_->active(); }

std::shared_ptr<Stream> StreamsController::getStream(int32_t number) {
  if (number >= 0 && number < 25) return peers_[number];
  if (number >= 350 && number < 360) return monitors_[number - 350];
  switch (number) {
    case 256:
      return self_;
    case 300:
      return screenSharing_;
    case 400:
      return presentation_;
    case 500:
      return whiteboard_;
    default:
      return {};
  }
}

void StreamsController::registerStream(int32_t number, RenderDestination* destination) {
  if (auto s = getStream(number)) {
    s->addDestination(destination);
    return;
  }
  LOG_WRN("[streams] Cannot register unknown streamId: %d", number);
}

void StreamsController::unregisterStream(int32_t number, RenderDestination* destination) {
  if (auto s = getStream(number)) {
    s->removeDestination(destination);
    return;
  }
  LOG_WRN("[streams] Cannot unregister unknown streamId: %d", number);
}

void StreamsController::startPeerStreams() {
  for (auto& s : peers_)
    if (s) s->start();
  if (self_) self_->start();
  watchFrames();
}

void StreamsController::stopAllStreams() {
  forEachStream([](std::shared_ptr<Stream>& s) {
    if (s) s->stop();
  });
}

void StreamsController::checkStreams() {
  bool watched = false;
  for (auto& s : peers_)
    if (s && s->isStarted()) {
      s->checkNoFrames();
      watched = true;
    }
  if (self_ && self_->isStarted()) {
    self_->checkNoFrames();
    watched = true;
  }
  // Nothing to watch until a stream starts again (its report brings the
  // watch back). Only cancelled: this may be the watch's own step, and the
  // list lets the task go at its next pass.
  if (!watched && frameWatch_) {
    frameWatch_->cancel();
    frameWatch_.reset();
  }
}

template <class Emit>
void StreamsController::post(Emit emit) {
  // The report may come from a frame thread while the application lets the
  // controller go: the callable holds it weakly and does nothing then.
  Application::runOnUIThread([weak = weak_from_this(), emit = std::move(emit)] {
    if (auto self = weak.lock()) emit(*self);
  });
}

void StreamsController::onStreamStarted(int32_t number) {
  post([number](StreamsController& c) {
    if ((number >= 0 && number < 25) || number == 256) c.watchFrames();
    c.streamStarted(number);
  });
}

void StreamsController::onStreamStopped(int32_t number) {
  post([number](StreamsController& c) { c.streamStopped(number); });
}

void StreamsController::onStreamingStarted(int32_t number, int32_t, int32_t) {
  post([number](StreamsController& c) { c.streamingStarted(number); });
}

void StreamsController::onStreamingRestarted(int32_t, int32_t, int32_t) {}

void StreamsController::onGeometryChanged(int32_t number, int32_t width, int32_t height, tb::types::Rect rect) {
  post([=](StreamsController& c) { c.geometryChanged(number, width, height, rect); });
}

void StreamsController::onBlackScreen(int32_t number, bool on) {
  post([=](StreamsController& c) { c.blackScreenChanged(number, on); });
}

}  // namespace Streams
