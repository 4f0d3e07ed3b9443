// The UI thread's message loop and the run sequence around it.
#pragma once

#include <functional>

namespace Application {

// The longest single wait of the loop's timer; a later deadline is waited for
// in several.
inline constexpr unsigned kLoopTimerMaxMs = 3600 * 1000;

// UI thread, with the current MessageWindow made on it. Each turn arms a
// one-shot timeout on the window's main context for the moment the global
// task list is next due (the earliest deadline of its jobs, no earlier than
// its next pass, so at most every 120 ms while a job polls a condition), runs
// one iteration of the context (blocking until some source is dispatched),
// removes the timeout and, unless a quit was reached, steps the global task
// list once. With no job, or only jobs waiting for a call from outside, the
// thread sleeps until something is dispatched: jobs are added and called on
// the UI thread, so only by code that a dispatch runs, and the step after it
// sees them. Returns the exit code of the quit; -1 at once when there is no
// message window.
int runMessageLoop();

// The phases that the run sequence drives, implemented by the application
// object.
class IAppPhases {
 public:
  virtual void init() = 0;
  // True when this process is the primary instance and has started.
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual void finalize() = 0;

 protected:
  ~IAppPhases() = default;
};

// The run sequence: init; start, and only when it succeeds the message loop
// and then stop; finalize in every case. Always answers 0: the loop's exit
// code is not the program's.
int runApplication(IAppPhases& app, std::function<int()> messageLoop);

}  // namespace Application
