// Runs one task over a set of items on a thread of its own, then reports
// that it has finished. The items stay in the worker until it is destroyed,
// so whatever they own goes with the worker, not with the thread.
//
// Threads: start on the caller's thread; run, the task and onFinished on the
// worker thread; running is the only state both touch, under m_lock. Owned by
// shared pointers: the thread holds one while it runs, an owner (the OLC
// manager) holds one until it has joined the thread. Because run clears
// running before onFinished and before the thread lets go, a worker whose
// last owner is its own thread never joins itself.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/Logger.h"

namespace gn {

template <class Items>
class DetachedWorker : public std::enable_shared_from_this<DetachedWorker<Items>> {
 public:
  using Task = std::function<void(Items)>;

  DetachedWorker() = default;
  DetachedWorker(const DetachedWorker&) = delete;
  DetachedWorker& operator=(const DetachedWorker&) = delete;

  // Waits for a running task; a finished thread is let go.
  virtual ~DetachedWorker() {
    if (!m_thread) return;
    if (isRunning() && m_thread->get_id() != std::this_thread::get_id() && m_thread->joinable()) m_thread->join();
    if (m_thread->joinable()) m_thread->detach();
  }

  // Throws std::system_error when the thread cannot be made.
  void start(Task task, const Items& items) {
    m_task = std::move(task);
    m_items = items;
    auto self = this->shared_from_this();
    // The thread is stored before run can clear running, so whoever learns
    // that the task has finished also sees the thread to join.
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = true;
    try {
      m_thread = std::make_unique<std::thread>([self] { self->run(); });
    } catch (...) {
      m_running = false;
      throw;
    }
  }

  // Waits for the thread to end (not from the thread itself).
  void join() {
    if (m_thread && m_thread->joinable() && m_thread->get_id() != std::this_thread::get_id()) m_thread->join();
  }

  bool isRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
  }

 protected:
  virtual void onFinished() {}

 private:
  void run() {
    if (m_task) {
      m_task(m_items);
    } else {
      // Throwing here would end the process: the thread has no one to catch it.
      LOG_FLT("DetachedWorker(%p) started without a task", static_cast<void*>(this));
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_running = false;
    }
    onFinished();
  }

  std::unique_ptr<std::thread> m_thread;
  bool m_running = false;  // under m_lock
  mutable std::mutex m_lock;
  Task m_task;
  Items m_items;
};

}  // namespace gn
