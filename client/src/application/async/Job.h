// The base of every resumable job of the UI thread's task list.
#pragma once

#include <boost/asio/coroutine.hpp>

#include "async/Clock.h"

namespace async {

// A job's body is a stackless coroutine: its resume state is 0 before the
// first step, -1 once the job has finished, and otherwise the point inside the
// body where the next step continues. Bodies use BOOST_ASIO_CORO_REENTER(this)
// and BOOST_ASIO_CORO_YIELD; leaving the body without a yield finishes the job.
//
// Thread: the UI thread creates, steps, cancels and releases jobs; nothing here
// is locked. Jobs are made with make_shared and destroyed through their shared
// pointer, which knows the concrete type; the protected destructor keeps
// anyone from deleting one through this base.
class job : protected boost::asio::coroutine {
 public:
  virtual bool isFinished() const;

  // Runs nothing and answers true once the job has finished; otherwise runs
  // the body from its resume point and answers whether it has finished now.
  virtual bool step();

  // When the job next has something to do of its own accord, on the task
  // library's clock: kDueNow when every pass must step it (it polls a
  // condition, or has finished and waits to be let go), kDueNever while only
  // a call from outside, which steps it, can give it work, and otherwise the
  // tick of its next deadline. The message loop sleeps until the earliest of
  // these among the queued jobs.
  virtual TickMs dueAt() const { return isFinished() ? kDueNow : dueAtWhileRunning(); }

  static constexpr TickMs kDueNow = 0;
  static constexpr TickMs kDueNever = ~TickMs{0};

 protected:
  job() = default;
  job(const job&) = default;
  job& operator=(const job&) = default;
  ~job() = default;

  // The body. Must return quickly and must not throw.
  virtual void run() = 0;

  // dueAt() of a job that has not finished; a job that does not know polls.
  virtual TickMs dueAtWhileRunning() const { return kDueNow; }

 private:
  friend class task_list;
  // Someone waits on the job: it was asked to step soon
  // (task_list::stepSoon), and the answers to its requests step it soon.
  bool waitedOn_ = false;
};

// The base of the tasks of other components: derive from task<YourTask>.
template <class Derived>
class task : public job {
 protected:
  task() = default;
  ~task() = default;
};

}  // namespace async
