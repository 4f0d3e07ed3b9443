// A thread of its own that follows the sound server: one context subscribed to
// sink, source and server events, one-shot timers by id for coalescing bursts
// of events, and file descriptors of other event sources (device and display
// monitors) served by the same loop. The device monitors build on it.
//
// Threads: start, stop and the destructor on the owner's thread; every handler
// and every "loop thread" operation on the watcher's thread, which is the only
// one that touches the main loop and the context.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "adm/PulseEndpoints.h"

struct pa_time_event;
struct pa_io_event;

namespace gn {
namespace VoE {

class PulseWatcher {
 public:
  enum class Failure { connect, subscribe };

  struct Handlers {
    // Connected and subscribed: the owner arms its first timers here.
    std::function<void()> ready;
    // The context could not be made ready or subscribed; `code` is the
    // server's error number. The thread then ends.
    std::function<void(Failure, int code)> failed;
    // A sink, source or server event, whatever it changed.
    std::function<void()> changed;
    // A timer fired (it is no longer pending). Runs outside every server
    // callback, so it may list the devices.
    std::function<void(int timer)> fired;
    // The loop ended; the last call on the watcher's thread.
    std::function<void()> finished;
  };

  // True for the failure of a machine that runs no sound server at all.
  static bool noServer(Failure failure, int code);

  PulseWatcher(std::string threadName, Handlers handlers);
  ~PulseWatcher();
  PulseWatcher(const PulseWatcher&) = delete;
  PulseWatcher& operator=(const PulseWatcher&) = delete;

  // False when the thread cannot be made.
  bool start();
  // Ends the loop and waits for the thread; the handlers are not called after.
  void stop();
  bool running() const { return m_thread.joinable(); }

  // Loop thread: arms the timer unless it is pending; false when it was (the
  // delay runs from the first arming of a burst).
  bool arm(int timer, std::chrono::milliseconds delay);
  bool pending(int timer) const { return m_timers.count(timer) != 0; }
  // Loop thread: the devices as the server lists them now.
  bool list(PulseEndpoints& out);
  // Loop thread: calls `readable` whenever the descriptor can be read, until
  // the loop ends. The descriptor stays the caller's.
  void watch(int fd, std::function<void()> readable);

 private:
  struct Loop;
  void run();

  const std::string m_threadName;
  Handlers m_handlers;
  std::thread m_thread;
  std::atomic<bool> m_quit{false};
  std::atomic<void*> m_loop{nullptr};  // pa_mainloop*, while the thread runs
  std::unique_ptr<Loop> m_state;       // the watcher's thread only
  std::map<int, pa_time_event*> m_timers;
  std::map<int, std::function<void()>> m_watchers;
};

}  // namespace VoE
}  // namespace gn
