/*
 * Holds what the render streams share: started, streaming and black flags, the last geometry and
 * the time of the last frame. markFrameReceived stamps that time and checkNoFrames compares it
 * with a later reading of the same clock, nowNs. Both start and stop report to events_ before they
 * change a flag.
 */
#include "streams/Stream.h"

#include <chrono>

#include "common/Logger.h"

namespace Streams {

namespace {

std::mutex& clockLock() {
  static std::mutex lock;
  return lock;
}
NanoClock& installedClock() {
  static NanoClock clock;
  return clock;
}

}  // namespace

void setClock(NanoClock clock) {
  std::lock_guard<std::mutex> guard(clockLock());
  installedClock() = std::move(clock);
}

int64_t nowNs() {
  {
    std::lock_guard<std::mutex> guard(clockLock());
    if (installedClock()) return installedClock()();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Stream::start() {
  LOG_EVT("[streams] stream::start %d", number_);
  events_->onStreamStarted(number_);
  started_ = true;
  return true;
}

bool Stream::stop() {
  LOG_EVT("[streams] stream::stop %d", number_);
  events_->onStreamStopped(number_);
  started_ = false;
  streamingStarted_ = false;
  {
    // Back to a zero size, so the next run's first real size counts as changed even if it equals
    // the old one.
    std::lock_guard<std::mutex> guard(geometryLock_);
    geometry_ = FrameGeometry{};
  }
  black_ = false;
  return true;
}

bool Stream::updateGeometry(const FrameGeometry& geometry, bool* rectChanged) {
  std::lock_guard<std::mutex> guard(geometryLock_);
  bool sizeChanged = false;
  if (geometry.width != geometry_.width || geometry.height != geometry_.height) {
    geometry_.width = geometry.width;
    geometry_.height = geometry.height;
    sizeChanged = true;
  }
  // Independent of the size: the flag is only ever set to true, so the caller must clear it
  // beforehand.
  if (!(geometry.rect == geometry_.rect)) {
    geometry_.rect = geometry.rect;
    if (rectChanged) *rectChanged = true;
  }
  return sizeChanged;
}

FrameGeometry Stream::getGeometry() const {
  std::lock_guard<std::mutex> guard(geometryLock_);
  return geometry_;
}

void Stream::markFrameReceived() { lastFrameTime_ = nowNs(); }

void Stream::checkNoFrames() {
  // Whole milliseconds: 1500.9 becomes 1500 and stays quiet, 1501 reports. black_ then holds back
  // repeats until it is cleared, as stop does.
  const int64_t elapsedMs = (nowNs() - lastFrameTime_.load()) / 1000000;
  if (elapsedMs < 0 || elapsedMs <= 1500 || black_) return;
  LOG_WRN("[streams][%d] no frames received, switching to black screen", number_);
  black_ = true;
  events_->onBlackScreen(number_, true);
}

}  // namespace Streams
