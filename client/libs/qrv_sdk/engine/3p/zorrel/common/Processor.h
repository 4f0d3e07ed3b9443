// A named worker thread running its own event loop.
//
// Threads: onStart, onStop, every posted handler and every timer callback run
// on the worker's thread. start, stop, join and waitStarted run on the owner's
// thread; stop may come from any thread, join from any but the worker. Owners
// stop and join before destroying the worker.
#pragma once

#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/EventLoop.h"

namespace ASIO {

class Processor : public EventLoop {
 public:
  explicit Processor(std::string name);
  // Stops and joins a thread its owner left running.
  ~Processor() override;

  // Starts the thread once in the worker's life; throws Exception
  // "ASIO::Processor already started" on a second call.
  void start();
  // Blocks until onStart has returned on the worker.
  void waitStarted();
  // Stops the loop; with join, waits for the thread. Joining from the worker
  // itself throws std::system_error "boost thread: trying joining itself"
  // (after the loop has been told to stop).
  void stop(bool join);
  using EventLoop::stop;
  void join();

  const std::string& name() const { return m_name; }
  // True on the worker's own thread (after start).
  bool isWorkerThread() const;
  // Started and not stopped: a handler posted now will run.
  bool isServing() const { return m_thread && running(); }

 protected:
  virtual void onStart() {}
  virtual void run();
  virtual void onStop() {}

 private:
  const std::string m_name;
  std::mutex m_startedLock;
  std::condition_variable m_startedCond;
  bool m_started = false;  // guarded by m_startedLock
  std::latch m_startBarrier{2};
  std::shared_ptr<std::thread> m_thread;
};

}  // namespace ASIO
