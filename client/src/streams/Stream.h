// The base of every render stream, what a stream reports, and the clock the
// streams read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "meetingclient/Types.h"

namespace Streams {

class RenderDestination;

// The picture geometry a stream last delivered.
struct FrameGeometry {
  int32_t width = 0;
  int32_t height = 0;
  tb::types::Rect rect;  // the part of the frame that is shown
  bool operator==(const FrameGeometry&) const = default;
};

// What a stream reports; called on any thread.
class StreamEvents {
 public:
  virtual void onStreamStarted(int32_t number) = 0;
  virtual void onStreamStopped(int32_t number) = 0;
  // The first frame after start.
  virtual void onStreamingStarted(int32_t number, int32_t width, int32_t height) = 0;
  // The frame size changed while streaming.
  virtual void onStreamingRestarted(int32_t number, int32_t width, int32_t height) = 0;
  virtual void onGeometryChanged(int32_t number, int32_t width, int32_t height, tb::types::Rect rect) = 0;
  virtual void onBlackScreen(int32_t number, bool on) = 0;

 protected:
  ~StreamEvents() = default;
};

// Monotonic nanoseconds; tests install their own clock (empty: the steady
// clock again). Install before streams run: frame threads read it.
using NanoClock = std::function<int64_t()>;
void setClock(NanoClock clock);
int64_t nowNs();

// Flags are atomic: the UI thread and frame threads read and write them. The
// geometry has its own lock.
class Stream {
 public:
  Stream(int32_t number, StreamEvents* events) : number_(number), events_(events) {}
  virtual ~Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual bool isStarted() const { return started_; }
  virtual bool start();
  virtual bool stop();
  virtual void addDestination(RenderDestination* destination) = 0;
  virtual void removeDestination(RenderDestination* destination) = 0;

  int32_t number() const { return number_; }
  bool isBlack() const { return black_; }
  bool isStreaming() const { return streamingStarted_; }

  // True when the size changed; a changed rectangle is stored and flagged
  // through rectChanged when given.
  bool updateGeometry(const FrameGeometry& geometry, bool* rectChanged = nullptr);
  FrameGeometry getGeometry() const;
  void markFrameReceived();
  // UI thread, from the registry's watch: reports black after 1500 ms
  // without a frame.
  void checkNoFrames();

 protected:
  const int32_t number_;
  StreamEvents* const events_;
  std::atomic<bool> started_{false};
  std::atomic<bool> streamingStarted_{false};
  std::atomic<bool> black_{false};
  std::atomic<int64_t> lastFrameTime_{0};

 private:
  mutable std::mutex geometryLock_;
  FrameGeometry geometry_;
};

}  // namespace Streams
