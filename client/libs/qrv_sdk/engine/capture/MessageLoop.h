// The message loop under the desktop capture: a queue of posted calls,
// synchronous calls and numbered periodic timers, run by one thread on a
// boost::asio io_context. MessageThread runs such a loop on a thread of its
// own (the desktop-capture thread is one).
//
// Threads: a loop belongs to the thread that runs it. postCall, syncCall and
// quit may come from any thread; addTimer and killAllTimers only from the
// loop's thread (or before it runs). Calls posted before the loop runs stay
// queued and run, in order, as soon as it starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/RefObj.h"

namespace boost::asio {
class io_context;
}

class MessageLoop {
 public:
  using Callable = std::function<void()>;

  MessageLoop();
  virtual ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Runs the loop on the calling thread until quit().
  virtual void run();

  // Safe from any thread. An empty callable is logged as a failed call.
  void postCall(Callable call);
  // Runs call on the loop's thread and waits for it; on the loop's own
  // thread it runs at once. Answers false (without running it) when the
  // loop is not running or ends before the call's turn.
  bool syncCall(const Callable& call);
  // Loop thread only. Ids are handed out 15, 14, ... 0, then 31 ... 16, ...
  uint32_t addTimer(uint32_t periodMs, Callable call);
  // Loop thread only.
  void killAllTimers();
  // Any thread: the loop ends after the call it is running.
  void quit();

  // What the loop does when timer id fires; ids without a callable are
  // logged and ignored.
  void onTimer(uint32_t id);

  bool isRunning() const { return m_running; }
  // Loop thread only: for users that arm their own asio objects on it.
  boost::asio::io_context& ioContext();

 protected:
  // Makes the loop ready (the base marks it started and schedules the calls
  // posted so far). An override must call it first.
  virtual void init();
  virtual void onStarted() {}
  // Called once onStarted has returned, before the loop runs its first call.
  virtual void onLoopStarted() {}
  virtual void onStopped() {}
  // Called after run() has ended, whether the start succeeded or not.
  virtual void onFinished() {}

  // Guards m_ready, m_posted and the wake-up scheduling.
  std::mutex m_lock;
  // True between a successful init() and the end of run().
  bool m_ready = false;
  std::atomic<bool> m_running{true};

 private:
  struct Timer;
  void runPosted();
  void scheduleWakeUpLocked();
  void armTimer(uint32_t id);

  std::unique_ptr<boost::asio::io_context> m_io;
  std::deque<Callable> m_posted;  // guarded by m_lock
  bool m_wakeUpPending = false;   // guarded by m_lock
  // Loop thread only.
  std::vector<std::unique_ptr<Timer>> m_timers;
  std::vector<uint32_t> m_freeIds;  // top = back
  uint32_t m_timersInUse = 0;
  std::atomic<std::thread::id> m_loopThread{};
};

// A loop on its own thread. Created with one reference; the thread holds one
// more while it runs, so the object outlives its loop.
class MessageThread : public MessageLoop, public RefObj {
 public:
  explicit MessageThread(std::string name);
  ~MessageThread() override;

  // Throws Exception when the thread was started before. With wait, returns
  // once the loop runs (its onStarted has returned), or once its start has
  // failed (logged).
  void start(bool wait);
  // Ends the loop; with join, waits for the thread (joining from the thread
  // itself throws std::system_error).
  void stop(bool join);

  const std::string& name() const { return m_name; }

 protected:
  void init() override;
  void onLoopStarted() override;
  void onFinished() override;

 private:
  void threadMain();

  const std::string m_name;
  std::thread m_thread;
  std::condition_variable m_started;  // waited on with m_lock
  bool m_finished = false;            // guarded by m_lock
  bool m_loopStarted = false;         // guarded by m_lock
};

// Window sizing rules kept from the desktop window library: a size that
// keeps an aspect ratio, and the limits of a resizable top-level window.
// drive: 1 a corner (whichever side moved less follows), 2 the width
// decides, 3 the height decides. Answers whether w or h changed.
bool fixAspect(int& w, int& h, int aw, int ah, int drive);

struct SizingRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct MinMaxInfo {
  int minTrackWidth = 0, minTrackHeight = 0;
  int maxTrackWidth = 0, maxTrackHeight = 0;
};

struct TopWindowSizing {
  // The edge being dragged.
  enum Edge { Left = 1, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };
  static constexpr int kNoMaximum = 2147483647;

  // 0 off, 1 the limits are window sizes, 2 they are client sizes (the frame
  // is added to them).
  int sizingMode = 0;
  int minWidth = 0, minHeight = 0;
  int maxWidth = kNoMaximum, maxHeight = kNoMaximum;
  int aspectWidth = 0, aspectHeight = 0;
  // The frame around the client area (sizingMode 2).
  int frameWidth = 0, frameHeight = 0;

  // Adjusts the proposed rectangle for the dragged edge; answers whether
  // the rule applies (sizing on, an aspect ratio set).
  bool onSizing(Edge edge, SizingRect& rect) const;
  // Fills the limits; answers whether sizing is on.
  bool onGetMinMaxInfo(MinMaxInfo& info) const;
};
