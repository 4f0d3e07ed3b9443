// The process-wide desktop capture thread "GNDCT" that screen sharing reads
// frames from. Every period it asks its listeners whether they want a frame,
// captures once per configuration through the engine, and hands each frame
// to the listeners that asked. It also serves the pointer's position and
// shape, keeps the capture statistics (the console's "gndct_stat" and a log
// every 30 seconds) and releases the capture method after an idle spell.
// It ticks only while it has listeners: with the last one gone it releases
// the method and rests until the next one comes.
//
// Ownership: create() hands the caller one reference; release() drops one and
// destroys the thread with the last (callers stop it first). The global slot
// names the thread of whoever created it, without a reference of its own:
// global() hands out a counted reference taken under the slot's lock, and the
// owner clears the slot (setGlobal(nullptr)) before it releases its thread.
//
// Threads: create, start, stop and release on the owner's thread; listener
// callbacks, ticks and posted calls on the capture thread; addListener,
// removeListener, post, the cursor questions and global() from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "capture/CaptureFrame.h"
#include "capture/CursorCaptureX11.h"

class CapturePlatform;
class GNDesktopCapture;
class SILConfig;

class GNDesktopCaptureThread {
 public:
  // Every callback runs on the capture thread.
  class Listener {
   public:
    Listener() = default;
    // config: the configuration to capture (one reference taken), or null
    // for the main one.
    explicit Listener(SILConfig* config);
    virtual ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // isCaptureRequired, onAdded and onRemoved are also known as wantsFrame,
    // onAttached and onDetached; overriding either name works.
    virtual bool wantsFrame() { return true; }
    virtual bool isCaptureRequired() { return wantsFrame(); }
    virtual void onThreadStarted() {}
    virtual void onThreadStopped() {}
    virtual void onAttached() {}
    virtual void onAdded() { onAttached(); }
    virtual void onDetached() {}
    virtual void onRemoved() { onDetached(); }
    virtual void onBeforeCapture() {}
    // frame null: the capture failed. The frame stays valid until the call
    // returns.
    virtual void onFrame(CaptureFrame* frame, uint32_t captureMs) = 0;

    SILConfig* config() const { return m_config; }
    // Takes a reference on the new configuration and drops the old one;
    // only while the listener is not added to a thread.
    void setConfig(SILConfig* config);

   private:
    SILConfig* m_config = nullptr;
  };

  // A counted reference to a thread.
  class Ref {
   public:
    Ref() = default;
    Ref(const Ref& other);
    Ref(Ref&& other) noexcept;
    Ref& operator=(Ref other) noexcept;
    ~Ref();
    // Takes over a reference the caller holds (create()'s).
    static Ref adopt(GNDesktopCaptureThread* thread);
    void reset();
    GNDesktopCaptureThread* get() const { return m_thread; }
    GNDesktopCaptureThread* operator->() const { return m_thread; }
    explicit operator bool() const { return m_thread != nullptr; }
    friend bool operator==(const Ref& a, const GNDesktopCaptureThread* b) { return a.m_thread == b; }

   private:
    GNDesktopCaptureThread* m_thread = nullptr;
  };

  // The process-wide statistics of every capture thread.
  struct Statistics {
    std::atomic<int32_t> totalTicks{0}, successes{0}, failures{0}, running{0}, idleTickCount{0};
    // Snapshot times in ms over the last 100 captures.
    std::atomic<uint32_t> count{0}, sum{0}, min{0}, avg{0}, max{0}, last{0};
    uint32_t ring[100] = {};
    // Averages per frame in microseconds, as of the last periodic log.
    std::atomic<uint32_t> grab{0}, map{0}, clip{0};
    std::atomic<int64_t> lastStatsLog{0};

    void recordCapture(uint32_t ms);
  };
  static Statistics& statistics();
  // The "gndct_stat" answer.
  static std::string statisticsText();

  using Clock = std::function<int64_t()>;

  virtual ~GNDesktopCaptureThread();

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void post(std::function<void()> call) = 0;
  // The pointer in frame coordinates of the main configuration.
  virtual void getCursorPosition(CursorPosition& out) = 0;
  virtual bool getCursorShape(CursorShape& out) = 0;
  virtual bool isRunning() const = 0;
  // Milliseconds between two ticks.
  virtual uint32_t periodMs() const = 0;

  // Posted: the listener joins (then onAdded) or leaves (then onRemoved) on
  // the capture thread. A removed listener must live until its onRemoved.
  void addListener(Listener* listener);
  void removeListener(Listener* listener);
  GNDesktopCapture& engine() { return *m_engine; }

  // A new thread, not running, with one reference held by the caller.
  // platform null: the installed one, an X11 platform unless a test installed
  // another. clock null: Utils::getUptimeMs.
  static GNDesktopCaptureThread* create(Listener* first, uint32_t periodMs,
                                        std::shared_ptr<CapturePlatform> platform = nullptr, Clock clock = nullptr);
  static void release(GNDesktopCaptureThread* thread);
  static void setGlobal(GNDesktopCaptureThread* thread);
  // A counted reference to the global thread; empty when no component made
  // one.
  static Ref global();

 protected:
  GNDesktopCaptureThread(std::shared_ptr<CapturePlatform> platform, Clock clock);
  virtual void retain() = 0;
  virtual void drop() = 0;
  // One period on the capture thread.
  void tick();
  // Capture thread: the listeners came or went; with none left the method
  // is released. The thread's ticks follow whether there are any.
  void listenersChanged();
  virtual void setTicking(bool on) = 0;
  void notifyStarted();
  void notifyStopped();

  std::shared_ptr<CapturePlatform> m_platform;
  GNDesktopCapture* m_engine;
  Clock m_clock;
  uint32_t m_idleTicks = 0;
  // Capture thread only.
  std::set<Listener*> m_listeners;
};

// The cover pictures under the name the UI host uses.
inline bool setCapturePattern(const uint8_t* background, int32_t backgroundWidth, int32_t backgroundHeight,
                              int32_t backgroundStride, const uint8_t* overlay, int32_t overlayWidth,
                              int32_t overlayHeight, int32_t overlayStride) {
  return setCoverImage(background, backgroundWidth, backgroundHeight, backgroundStride, overlay, overlayWidth,
                       overlayHeight, overlayStride);
}
