// The base of every resumable job of the UI thread's task list.
#pragma once

#include <boost/asio/coroutine.hpp>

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

 protected:
  job() = default;
  job(const job&) = default;
  job& operator=(const job&) = default;
  ~job() = default;

  // The body. Must return quickly and must not throw.
  virtual void run() = 0;
};

// The base of the tasks of other components: derive from task<YourTask>.
template <class Derived>
class task : public job {
 protected:
  task() = default;
  ~task() = default;
};

}  // namespace async
