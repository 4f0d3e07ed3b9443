// The UI thread's list of jobs, stepped by the message loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "async/Clock.h"
#include "async/Job.h"

namespace async {

// Itself a job: each step runs a pass over the queued jobs when one is due.
// Passes are at least kPassIntervalMs apart, measured from the end of one pass
// to the start of the next; the first step passes at once.
//
// Two vectors are used alternately: the pass walks the current one and
// appends every job that has not finished, and every job added meanwhile, to
// the other one, so nothing is removed from the middle of a vector and the
// vector being walked never grows.
//
// A job someone waits on (a meeting being entered, a call being answered)
// need not wait for a pass once what it waits for has come: stepSoon steps
// it from a low-priority idle source of the main context instead, and from
// then on the answers to the requests it issues do the same (waker). The
// passes step it as well, so a soon step that never comes only leaves it to
// the next pass.
//
// Thread: UI thread only, no lock. Work from other threads reaches the list
// through Application::runOnUIThread.
class task_list : public job {
 public:
  static constexpr TickMs kPassIntervalMs = 120;

  task_list() = default;
  ~task_list() = default;
  task_list(const task_list&) = delete;
  task_list& operator=(const task_list&) = delete;

  // The process-wide list that the message loop steps.
  static task_list& global();

  // Appends the job to the process-wide list.
  static void add(std::shared_ptr<job> j);

  // Appends the job; it is first stepped by the next pass that starts after
  // this call.
  void push(std::shared_ptr<job> j);

  // Marks the job as waited on and asks for one step of it soon: from an
  // idle source of the main context (below the default priority, so the
  // messages already waiting go first), not from a pass. Jobs asked before
  // that source runs are stepped in the order asked, each once; a finished
  // job is not stepped. When such a step finishes the job, the completion
  // callbacks added for it since it was marked are stepped soon in turn.
  // The job need not be on the list.
  static void stepSoon(const std::shared_ptr<job>& j);

  // The waited-on job the list (a pass or a soon step) is stepping now;
  // empty outside such a step.
  static std::weak_ptr<job> stepping();

  // Has the follower (a completion callback of the awaited job) stepped soon
  // once a soon step finishes the awaited job; nothing unless the awaited
  // job is waited on.
  static void follow(const std::shared_ptr<job>& awaited, const std::shared_ptr<job>& follower);

  // At application stop: steps the list up to ten times while jobs are left
  // (a step passes only when a pass is due), then releases whatever is still
  // queued without stepping it again and logs "Incomplete tasks #" with the
  // number of those that had not finished. Answers that number.
  size_t drain();

  // Jobs waiting for the next pass.
  size_t size() const;
  // Passes run so far.
  uint32_t generation() const { return generation_; }

 protected:
  void run() override;
  // No job: never. Otherwise the earliest of the jobs' own, but no earlier
  // than the next pass may start.
  TickMs dueAtWhileRunning() const override;

 private:
  std::vector<std::shared_ptr<job>>& current() { return lists_[generation_ & 1]; }
  std::vector<std::shared_ptr<job>>& next() { return lists_[(generation_ + 1) & 1]; }
  void pass();
  // The idle source that steps the jobs asked so far, its step, and the
  // exit drain's forgetting of both.
  void scheduleAsked();
  void stepAsked();
  void forgetAsked();

  TickMs nextPass_ = 0;
  uint32_t generation_ = 0;
  std::vector<std::shared_ptr<job>> lists_[2];
  bool running_ = false;
  std::weak_ptr<job> stepping_;
  std::vector<std::weak_ptr<job>> asked_;
  unsigned askedSource_ = 0;
  bool steppingAsked_ = false;
  // Awaited job and follower.
  std::vector<std::pair<std::weak_ptr<job>, std::weak_ptr<job>>> followers_;
};

// What a request remembers of the job that waits on its answer: the
// waited-on job that the list was stepping when the request went out (the
// job itself, or the one whose step runs the part that issued it). wake()
// asks for that job's soon step; nothing when no waited-on job was being
// stepped or it is gone.
class waker {
 public:
  waker() = default;
  static waker current() { return waker(task_list::stepping()); }
  void wake() const;

 private:
  explicit waker(std::weak_ptr<job> j) : job_(std::move(j)) {}
  std::weak_ptr<job> job_;
};

}  // namespace async
