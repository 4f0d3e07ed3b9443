// The threads that serve a media engine's event loop: a primary thread, on
// which the engine's start-up job and everything that touches a call run,
// and a backup thread that serves the loop only while the start-up is slow.
//
// start() starts the primary thread and waits up to the start limit for the
// start-up job. When the limit passes first, the backup thread takes the
// loop over; once the start-up returns, the primary thread interrupts the
// backup thread's loop, asks it to end and joins it. stop() posts the stop
// job and joins both threads (a primary thread inside a slow start-up ends
// once the start-up returns): no thread of the engine is ever left detached,
// running on after the engine or the process's globals are gone. The one
// exception is a thread that the last owner's release ends on: it cannot join
// itself, and it only leaves after that.
//
// Threads: start, stop and the queries from any thread but the engine's
// own (stop there ends the loop without waiting for itself). The hooks run
// on the engine threads. The main lock guards the runner's state and is the
// engine's main lock too (its channel table, its waited jobs).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace boost {
namespace asio {
class io_context;
}
}  // namespace boost

namespace gn {

struct EngineThreadsOptions {
  // Log names of the two threads ("  VOE  ", " VOE#2 ").
  std::string primaryName;
  std::string backupName;
  // Prefix of the start and stop lines ("[VoE]").
  std::string logTag;
  // How long start waits for the start-up before the backup thread takes
  // the loop over.
  std::chrono::milliseconds startupLimit{10000};
};

struct EngineThreadsHooks {
  // First and last on each engine thread (the media engine's thread wrap).
  std::function<void()> enterThread;
  std::function<void()> leaveThread;
  // The engine's start-up work, on the primary thread; a throw is logged and
  // the engine stays not started.
  std::function<void()> startup;
  // On the primary thread, when the engine was stopped while its start-up
  // still ran: drops what the start-up made.
  std::function<void()> startupAborted;
  // The stop job's own work, on the loop, after the loop was told to stop.
  std::function<void()> stopped;
  // On the last thread to leave the loop, before the loop's cancelled
  // handlers complete (cancel the engine's timers here).
  std::function<void()> loopEnded;
};

class EngineThreads {
 public:
  using Options = EngineThreadsOptions;
  using Hooks = EngineThreadsHooks;

  // Thrown by the interrupt job only, caught by the thread loop only.
  class BackupThreadInterruptException : public std::exception {
   public:
    const char* what() const noexcept override { return "Backup thread interrupt"; }
  };

  // `io` must outlive the runner.
  EngineThreads(boost::asio::io_context& io, Options options, Hooks hooks);
  // Joins what is left (never the calling thread itself).
  ~EngineThreads();
  EngineThreads(const EngineThreads&) = delete;
  EngineThreads& operator=(const EngineThreads&) = delete;

  // `owner` (the engine) is held by each thread while it runs.
  void start(const std::shared_ptr<void>& owner);
  void stop(const std::shared_ptr<void>& owner);
  // The start-up has completed and the engine was not stopped since.
  bool started() const;
  // The loop is served (from a thread's start to the stop job).
  bool running() const { return m_running; }
  bool onPrimaryThread() const { return std::this_thread::get_id() == m_primaryId.load(); }
  // True on either thread of this runner.
  bool onEngineThread() const;
  std::mutex& mutex() const { return m_lock; }
  // Releases every caller waiting in waited().
  void wakeAll();

  // Runs `work` on the loop under the main lock while the caller waits, and
  // answers its result; `def` when not started, when the work throws (logged)
  // or when the wait is released by wakeAll. On an engine thread, where the
  // wait would never end, it answers `def` at once with a fault line naming
  // `what`.
  template <class R>
  R waited(const std::shared_ptr<void>& owner, const char* what, R def, std::function<R()> work) {
    auto result = std::make_shared<R>(def);
    R out = def;
    runWaited(owner, what, [result, work] { *result = work(); }, [&] { out = *result; });
    return out;
  }

 private:
  void run(bool primary, const std::shared_ptr<void>& owner);
  void primaryStartup(const std::shared_ptr<void>& owner);
  // Under the main lock.
  void terminateBackupThread(const std::shared_ptr<void>& owner);
  void stopJob();
  void restartLoop();
  // `collect` runs under the main lock once the wait ended.
  void runWaited(const std::shared_ptr<void>& owner, const char* what, std::function<void()> job,
                 const std::function<void()>& collect);
  void leave();

  boost::asio::io_context& m_io;
  const Options m_options;
  const Hooks m_hooks;

  mutable std::mutex m_lock;  // the main lock
  std::condition_variable m_done;
  uint64_t m_wakeGeneration = 0;
  std::thread m_primary;
  std::thread m_backup;
  std::atomic<std::thread::id> m_primaryId{};
  bool m_startupDone = false;
  bool m_primaryStarted = false;
  std::atomic<bool> m_running{false};

  std::mutex m_backupLock;
  std::condition_variable m_backupSignal;
  bool m_backupAcked = false;    // the backup thread left the loop
  bool m_backupStopped = false;  // ... and logged its end
  bool m_terminateRequested = false;
};

}  // namespace gn
