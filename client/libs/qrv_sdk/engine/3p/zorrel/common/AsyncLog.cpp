/*
 * Moves log output off the calling threads. A write appends to the sink's pending text and queues
 * the sink, and the ALOG thread takes sinks from the queue and flushes them. Queue, pending text
 * and flags are all covered by the logger lock, which is released only around the slow output.
 */
#include "common/AsyncLog.h"

#include <cstdio>
#include <system_error>

#include "common/LogFormat.h"
#include "common/LogThreadName.h"
#include "common/Logger.h"
#include "common/ThreadPriority.h"

namespace Log {

AsyncHandler::AsyncHandler(std::string name) : Handler(std::move(name)) {}

void AsyncHandler::write(uint32_t level, const char* file, int line, const char* message,
                         size_t length) {
  formatLine(m_pending, level, file, line, message, length);
  enqueue();
}

void AsyncHandler::open() {
  if (!m_loggerLock) return;
  std::lock_guard<std::mutex> guard(*m_loggerLock);
  m_reopenRequested = true;
  enqueue();
}

void AsyncHandler::enqueue() {
  // A sink already waiting is not queued again, so many lines written before its turn go out in
  // one flush.
  if (!m_flushed || !m_thread) return;
  m_flushed = false;
  m_thread->push(this);
}

void AsyncHandler::flush(std::unique_lock<std::mutex>& lock) {
  // Text and flags are taken and cleared while the lock is still held. A line written during the
  // slow calls below finds m_flushed true and queues the sink anew.
  std::string text = m_pending.str();
  m_pending.str(std::string());
  m_flushed = true;
  const bool reopenWanted = m_reopenRequested;
  m_reopenRequested = false;
  lock.unlock();
  // Errors go to standard output: logging them would recurse into the logger.
  try {
    if (!text.empty()) writeText(text);
    if (reopenWanted) reopen();
  } catch (const std::exception& e) {
    std::printf("Failed write/reopen logs: %s\n", e.what());
  } catch (...) {
    std::printf("Failed write/reopen logs: UNKNOWN\n");
  }
  lock.lock();
}

AsyncThread::AsyncThread(std::mutex& loggerLock) : m_lock(loggerLock) {}

AsyncThread::~AsyncThread() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) stop();
}

void AsyncThread::start() {
  if (m_everStarted) return;
  m_everStarted = true;
  m_thread = std::thread([this] { run(); });
  // The latch counts two arrivals, this one and the one in run(), so neither side goes on before
  // the other has come.
  m_started.arrive_and_wait();
}

void AsyncThread::stop() {
  if (!m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "boost thread: trying joining itself");
  {
    // Changed under the lock, so that run() cannot miss it between its test and its wait.
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
  }
  m_wake.notify_all();
  m_thread.join();
}

void AsyncThread::push(AsyncHandler* handler) {
  m_queue.push_back(handler);
  m_wake.notify_one();
}

void AsyncThread::drain(std::unique_lock<std::mutex>& lock) {
  while (!m_queue.empty()) {
    AsyncHandler* handler = m_queue.front();
    // Removed before the flush, because flush() releases the lock and the same sink may be pushed
    // again meanwhile.
    m_queue.pop_front();
    handler->flush(lock);
  }
}

void AsyncThread::run() {
  detail::setCurrentThreadName("ALOG");
  LOG_INF("Started");
  m_started.arrive_and_wait();
  Utils::setThreadPriority(pthread_self(), 1);
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    // Draining comes before the test of m_running, so what was queued before the stop is still
    // written. A spurious wake-up only finds an empty queue.
    drain(lock);
    if (!m_running) break;
    m_wake.wait(lock);
  }
  // Logging takes the logger lock itself, so it must be free here; the second drain writes what
  // this line queued.
  lock.unlock();
  LOG_INF("Flush async logs ...");
  lock.lock();
  drain(lock);
  lock.unlock();
  LOG_INF("Stop ..");
}

}  // namespace Log
