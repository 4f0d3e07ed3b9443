// The UI thread's list of jobs, stepped by the message loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

  TickMs nextPass_ = 0;
  uint32_t generation_ = 0;
  std::vector<std::shared_ptr<job>> lists_[2];
  bool running_ = false;
};

}  // namespace async
