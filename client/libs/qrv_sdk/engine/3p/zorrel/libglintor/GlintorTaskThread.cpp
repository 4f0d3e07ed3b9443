/*
 * Runs posted callables in order, one at a time and outside the lock. post wakes the queue's
 * thread, runTasks works the queue down, and sync posts one side of a SyncTask and waits on the
 * other, so that earlier tasks have run when both meet. The two thread classes differ in how wake
 * reaches the thread: StdTaskThread signals a condition variable, DCTaskThread posts processQueue
 * to the capture thread.
 */
#include "libglintor/GlintorTaskThread.h"

#include <exception>
#include <utility>

#include <boost/thread/exceptions.hpp>

#include "common/Logger.h"

namespace Glintor {

bool SyncTask::wait(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_lock);
  // The first party takes the count from 2 to 1 and waits for the generation to move; the second
  // brings it to 0, moves the generation and resets the count to 2.
  if (--m_count == 0) {
    ++m_generation;
    m_count = 2;
    m_condition.notify_all();
    return true;
  }
  const uint64_t generation = m_generation;
  if (m_condition.wait_for(lock, limit, [&] { return m_generation != generation; })) return true;
  ++m_count;  // withdraw
  return false;
}

ATaskThread::~ATaskThread() = default;

void ATaskThread::post(Task task) {
  std::unique_lock<std::mutex> lock(m_lock);
  const bool wasEmpty = m_queue.empty();
  m_queue.push_back(std::move(task));
  // A non-empty queue normally needs no wake, as the loop in runTasks reaches the new task. The
  // lock is released first because wake takes it itself and the mutex is not recursive.
  if (wasEmpty || m_wakeMissed) {
    m_wakeMissed = false;
    lock.unlock();
    wake();
  }
}

size_t ATaskThread::queued() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_queue.size();
}

void ATaskThread::processQueue() {
  std::unique_lock<std::mutex> lock(m_lock);
  runTasks(lock);
}

void ATaskThread::runTasks(std::unique_lock<std::mutex>& lock) {
  m_runner.store(std::this_thread::get_id());
  while (m_running && !m_queue.empty()) {
    lock.unlock();
    try {
      // The task stays at the front while it runs, so posts made meanwhile see a non-empty queue;
      // push_back on a deque leaves this reference valid.
      Task& task = m_queue.front();
      if (!task) throw std::bad_function_call();
      task();
    } catch (const std::exception& e) {
      LOG_PNC("Exception in DEC task: %s", e.what());
    } catch (...) {
      LOG_PNC("Exception in DEC task: %s", "unknown");
    }
    lock.lock();
    m_queue.pop_front();
  }
  m_runner.store(std::thread::id{});
}

void ATaskThread::sync() {
  if (m_runner.load() == std::this_thread::get_id()) {
    LOG_WRN("Glintor::ATaskThread[%p]::sync() - called on the queue's own thread, skipped", static_cast<void*>(this));
    return;
  }
  if (!queueRunning()) {
    LOG_WRN("Glintor::ATaskThread[%p]::sync() - the queue's thread does not run, skipped", static_cast<void*>(this));
    return;
  }
  RefObj::Ptr task = RefObj::Ptr::adopt(new SyncTask);
  const std::chrono::milliseconds limit = m_syncLimit;
  post([task, limit] { task.as<SyncTask>()->wait(limit); });
  if (!task.as<SyncTask>()->wait(limit))
    LOG_WRN("Glintor::ATaskThread[%p]::sync() - queue not reached in %lld ms, go on", static_cast<void*>(this),
            static_cast<long long>(limit.count()));
}

StdTaskThread::StdTaskThread(std::string name) : m_name(std::move(name)) {}

StdTaskThread::~StdTaskThread() {
  // The last reference may be dropped by the thread itself, which cannot join itself, and
  // destroying a joinable std::thread would terminate the process.
  if (m_thread.joinable()) m_thread.detach();
}

void StdTaskThread::start() {
  addRef();
  try {
    m_started = true;
    m_thread = std::thread([this] {
      run();
      release();
    });
  } catch (const std::system_error&) {
    m_started = false;
    release();
    throw boost::thread_resource_error();
  }
}

void StdTaskThread::stop(bool join) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = false;
    m_wake.notify_one();
  }
  if (!join || !m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id())
    throw boost::thread_resource_error(static_cast<int>(std::errc::resource_deadlock_would_occur),
                                       "boost thread: trying joining itself");
  m_thread.join();
}

void StdTaskThread::wake() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_wake.notify_one();
}

bool StdTaskThread::queueRunning() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_started && m_running && !m_finished;
}

void StdTaskThread::run() {
  if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName(m_name.c_str());
  LOG_INF("Started");
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_running) {
    if (!m_queue.empty())
      runTasks(lock);
    else
      m_wake.wait(lock);
  }
  // Tasks left after stop are dropped without being run. Each is destroyed with the lock released,
  // so that the destructors of what it captured may use this queue.
  while (!m_queue.empty()) {
    LOG_PNC("Tasks queue is not empty");
    Task task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task = nullptr;
    lock.lock();
  }
  m_finished = true;
  lock.unlock();
  LOG_INF("Finished");
}

void DCTaskThread::wake() {
  GNDesktopCaptureThread::Ref thread = captureThread();
  if (!thread || !thread->isRunning()) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The task stays queued, so later posts would find the queue non-empty and not wake. The flag
    // makes the next post try again, and a wake that succeeds runs both tasks.
    m_wakeMissed = true;
    return;
  }
  RefObj::Ptr self(this);
  thread->post([self] { self.as<DCTaskThread>()->processQueue(); });
}

bool DCTaskThread::queueRunning() {
  GNDesktopCaptureThread::Ref thread = captureThread();
  return thread && thread->isRunning();
}

}  // namespace Glintor
