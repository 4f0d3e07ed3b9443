// The process-wide desktop capture thread that screen sharing reads frames
// from. Until the X11 capture is built the thread is a null one: it keeps its
// period and its running state and captures nothing.
//
// Ownership: create() hands the caller one reference; release() drops one and
// destroys the thread with the last. The global pointer names the thread of
// whoever created it and is cleared by that owner before it releases it.
// Thread: create, start, stop, setGlobal and release on the owner's thread;
// global() from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class GNDesktopCaptureThread {
 public:
  // Receives captured frames; the null thread never calls it.
  class Listener {
   public:
    virtual ~Listener() = default;
  };

  virtual ~GNDesktopCaptureThread() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // Milliseconds between two captures.
  virtual uint32_t periodMs() const = 0;

  // A new thread, not running, with one reference held by the caller.
  static GNDesktopCaptureThread* create(Listener* listener, uint32_t periodMs);
  static void release(GNDesktopCaptureThread* thread);
  static void setGlobal(GNDesktopCaptureThread* thread);
  // Null when no component made one.
  static GNDesktopCaptureThread* global();
};
