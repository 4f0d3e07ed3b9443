// The process-wide hand-off of team-chat and contact work to the UI thread.
#pragma once

#include <boost/function.hpp>
#include <memory>

// Runs a task later on the UI thread, in posting order. Any thread.
class IThreadDispatcher {
 public:
  using Task = boost::function<void()>;
  virtual ~IThreadDispatcher() = default;
  virtual bool dispatch(const Task& task) = 0;
};

// Posts through the application's message window: the task runs once on
// the UI loop, never inside dispatch. Without a message window the task is
// dropped (and logged there); an empty task is dropped when its turn comes.
class ThreadDispatcherImpl : public IThreadDispatcher {
 public:
  ThreadDispatcherImpl();
  ~ThreadDispatcherImpl() override;
  bool dispatch(const Task& task) override;
  // UI thread: releases the tasks posted and not yet run (they will not
  // run), so that what they hold goes now rather than with the message
  // window.
  void dropPending();

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

// The holder. instance() makes it, empty, on first use ("ThreadDispatcher::
// ThreadDispatcher()"); install() puts a ThreadDispatcherImpl in it when it
// has none and answers the one it holds, which users keep as a plain
// pointer until destroy(). UI thread.
class ThreadDispatcher {
 public:
  static ThreadDispatcher* instance();
  static IThreadDispatcher* install();
  // Deletes the implementation and the holder, logging
  // "ThreadDispatcher::~ThreadDispatcher()"; nothing when there is none.
  static void destroy();
  static bool exists();
  // The installed implementation's dropPending; nothing without one.
  static void dropPending();

  IThreadDispatcher* impl() const { return impl_.get(); }

 private:
  ThreadDispatcher();
  ~ThreadDispatcher();
  std::unique_ptr<IThreadDispatcher> impl_;
};
