// An event loop over one Boost.Asio io_context.
//
// Threads: doLoop, poll and runOne run on the loop's own thread; stop may be
// called from any thread. Owners post handlers to m_ioService from anywhere.
#pragma once

#include <atomic>

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace Protocols {
class IProtocol;
}

namespace ASIO {

class EventLoop {
 public:
  // With an idle holder the loop always has one pending wait, so it never
  // runs out of work and ends only through stop().
  explicit EventLoop(bool idleHolder = false);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  // Handlers still queued are destroyed without being run.
  virtual ~EventLoop();

  // Runs the loop on the calling thread until stopped (or, without an idle
  // holder, until its last piece of work has run). Exceptions escaping a
  // handler are logged and the loop goes on.
  void doLoop();
  // Runs every ready handler without waiting; true when at least one ran or
  // one threw.
  bool poll(bool restart);
  // Runs at most one handler, waiting for one.
  bool runOne(bool restart);
  // A run in progress returns once its current handler returns.
  void stop();
  void setupIdleHolder();
  // Queues a handler; it runs later on the loop's thread, never inside the
  // call. Whatever the handler binds stays alive until it has run.
  template <class Handler>
  void post(Handler&& handler) {
    boost::asio::post(m_ioService, std::forward<Handler>(handler));
  }
  // Releases the protocol on the loop's thread after the handler in progress,
  // for a protocol dropped inside one of its own callbacks.
  void postRelease(Protocols::IProtocol* protocol);
  bool running() const { return m_running.load(); }

  boost::asio::io_context m_ioService;

 private:
  std::atomic<bool> m_running{true};
  const bool m_idleHolder;
  boost::asio::steady_timer m_idleTimer;
};

}  // namespace ASIO
