// Task threads of the screen-sharing client: a locked queue of callables run
// in order by whoever owns the thread. StdTaskThread runs its queue on a
// thread of its own; DCTaskThread runs it on the desktop capture thread that
// its source answers, between capture rounds. sync() lets a caller wait until everything
// queued before has run.
//
// Threads: post and sync from any thread (sync never on the queue's own
// thread); the callables run on the queue's thread without the lock held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "capture/DesktopCaptureThread.h"
#include "common/RefObj.h"

namespace Glintor {

// A barrier for two parties: the caller of sync and the callable it posted.
class SyncTask : public RefObj {
 public:
  // False when the other party did not arrive within the limit; the party
  // then withdraws, so that the other does not wait for it.
  bool wait(std::chrono::milliseconds limit);

 private:
  std::mutex m_lock;
  std::condition_variable m_condition;
  int32_t m_count = 2;
  uint64_t m_generation = 0;
};

class ATaskThread : public RefObj {
 public:
  using Task = std::function<void()>;
  static constexpr std::chrono::milliseconds kDefaultSyncLimit{2000};

  ~ATaskThread() override;

  void post(Task task);
  void processQueue();
  // Returns once everything posted before has run, or when the wait is
  // pointless (called on the queue's own thread, the queue's thread does not
  // run) or exceeds the sync limit; each of these logs a WRN line.
  void sync();

  void setSyncLimit(std::chrono::milliseconds limit) { m_syncLimit = limit; }
  size_t queued();

 protected:
  // Called when a task was added to an empty queue.
  virtual void wake() = 0;
  // Whether a thread runs this queue now.
  virtual bool queueRunning() = 0;
  // With the lock held.
  void runTasks(std::unique_lock<std::mutex>& lock);

  bool m_running = true;
  std::deque<Task> m_queue;
  std::mutex m_lock;
  // Set by a wake that could not reach the queue's thread: the next post
  // wakes again.
  bool m_wakeMissed = false;
  std::atomic<std::thread::id> m_runner{};
  std::chrono::milliseconds m_syncLimit = kDefaultSyncLimit;
};

class StdTaskThread : public ATaskThread {
 public:
  explicit StdTaskThread(std::string name);
  ~StdTaskThread() override;

  // Throws boost::thread_resource_error when the thread cannot be made.
  void start();
  // With join, waits for the thread to end; joining from the thread itself
  // throws boost::thread_resource_error.
  void stop(bool join);
  const std::string& name() const { return m_name; }

 protected:
  void wake() override;
  bool queueRunning() override;

 private:
  void run();

  const std::string m_name;
  std::condition_variable m_wake;
  std::thread m_thread;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_finished{false};
};

// Where the screen-sharing client finds the desktop capture thread for its
// capture streams and task threads (an empty reference while there is none);
// the screen-sharing engine hands it over. Called on any thread.
using CaptureThreadSource = std::function<GNDesktopCaptureThread::Ref()>;

// Runs its queue on the desktop capture thread that the source answers when
// a task arrives.
class DCTaskThread : public ATaskThread {
 public:
  explicit DCTaskThread(CaptureThreadSource source) : m_source(std::move(source)) {}

 protected:
  void wake() override;
  bool queueRunning() override;

 private:
  GNDesktopCaptureThread::Ref captureThread() const { return m_source ? m_source() : GNDesktopCaptureThread::Ref(); }

  const CaptureThreadSource m_source;
};

}  // namespace Glintor
