// Sinks whose output is written by the logger's background thread "ALOG".
#pragma once

#include <condition_variable>
#include <deque>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "common/LogHandler.h"

namespace Log {

class AsyncThread;

// write() only appends the formatted line to a pending text (under the logger
// lock) and queues the sink; the ALOG thread hands the text to writeText()
// with the logger lock released.
class AsyncHandler : public Handler {
 public:
  explicit AsyncHandler(std::string name);
  void write(uint32_t level, const char* file, int line, const char* message,
             size_t length) override;
  // Asks the ALOG thread to call reopen().
  void open() override;
  virtual void writeText(const std::string& text) = 0;
  virtual void reopen() = 0;

 private:
  friend class AsyncThread;
  friend class Logger;
  void enqueue();
  // Called on ALOG with lock holding the logger lock; releases it around the
  // slow calls.
  void flush(std::unique_lock<std::mutex>& lock);

  std::ostringstream m_pending;
  bool m_reopenRequested = false;
  bool m_flushed = true;  // not waiting in the queue
  std::mutex* m_loggerLock = nullptr;
  AsyncThread* m_thread = nullptr;
};

class AsyncThread {
 public:
  explicit AsyncThread(std::mutex& loggerLock);
  ~AsyncThread();
  // Starts the thread once and waits until it runs; later calls do nothing.
  void start();
  // Drains the queue and joins; throws when called on ALOG itself.
  void stop();
  // Called with the logger lock held.
  void push(AsyncHandler* handler);

 private:
  void run();
  void drain(std::unique_lock<std::mutex>& lock);

  bool m_running = true;  // guarded by the logger lock
  bool m_everStarted = false;
  std::thread m_thread;
  std::latch m_started{2};
  std::mutex& m_lock;
  std::condition_variable m_wake;
  std::deque<AsyncHandler*> m_queue;  // guarded by the logger lock
};

}  // namespace Log
