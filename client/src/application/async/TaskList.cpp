#include "async/TaskList.h"

#include <cxxabi.h>
#include <glib.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <utility>

#include "common/Logger.h"

namespace async {

namespace {

// The job's class as its source names it, for the line that tells which job
// was left unfinished.
std::string className(const job& j) {
  const char* mangled = typeid(j).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : mangled;
  std::free(readable);
  return name;
}

}  // namespace

task_list& task_list::global() {
  static task_list list;
  return list;
}

void task_list::add(std::shared_ptr<job> j) { global().push(std::move(j)); }

void task_list::stepSoon(const std::shared_ptr<job>& j) {
  if (!j) return;
  j->waitedOn_ = true;
  if (j->isFinished()) return;
  task_list& list = global();
  for (const auto& asked : list.asked_)
    if (asked.lock() == j) return;
  list.asked_.push_back(j);
  list.scheduleAsked();
}

void task_list::scheduleAsked() {
  // Inside a pass or a soon step (a nested main loop: a page's unload) no
  // job is stepped again from below: the source is added once it ends.
  if (askedSource_ != 0 || asked_.empty() || running_ || steppingAsked_) return;
  askedSource_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer) -> gboolean {
        task_list& l = global();
        l.askedSource_ = 0;
        l.stepAsked();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

std::weak_ptr<job> task_list::stepping() { return global().stepping_; }

void task_list::follow(const std::shared_ptr<job>& awaited, const std::shared_ptr<job>& follower) {
  if (!awaited || !follower || !awaited->waitedOn_) return;
  task_list& list = global();
  std::erase_if(list.followers_, [](const auto& entry) { return entry.first.expired() || entry.second.expired(); });
  list.followers_.emplace_back(awaited, follower);
}

void task_list::stepAsked() {
  // A source that a nested main loop of a pass or of a soon step runs: the
  // end of that step adds it again.
  if (running_ || steppingAsked_) return;
  // Those asked while these steps run wait for the source's next run.
  std::vector<std::weak_ptr<job>> asked = std::move(asked_);
  asked_.clear();
  steppingAsked_ = true;
  for (const auto& weak : asked) {
    std::shared_ptr<job> j = weak.lock();
    if (!j || j->isFinished()) continue;
    const std::weak_ptr<job> outer = std::exchange(stepping_, j);
    const bool finished = j->step();
    stepping_ = outer;
    if (!finished) continue;
    std::vector<std::shared_ptr<job>> following;
    std::erase_if(followers_, [&](const auto& entry) {
      const std::shared_ptr<job> awaited = entry.first.lock();
      if (awaited && awaited != j) return false;
      if (auto f = entry.second.lock(); f && awaited) following.push_back(std::move(f));
      return true;
    });
    for (const auto& f : following) stepSoon(f);
  }
  steppingAsked_ = false;
  scheduleAsked();
}

void task_list::forgetAsked() {
  if (askedSource_ != 0) g_source_remove(askedSource_);
  askedSource_ = 0;
  asked_.clear();
  followers_.clear();
}

void waker::wake() const {
  if (std::shared_ptr<job> j = job_.lock()) task_list::stepSoon(j);
}

void task_list::push(std::shared_ptr<job> j) {
  assert(j);
  (running_ ? next() : current()).push_back(std::move(j));
}

size_t task_list::size() const { return lists_[generation_ & 1].size(); }

TickMs task_list::dueAtWhileRunning() const {
  TickMs due = kDueNever;
  for (const auto& j : lists_[generation_ & 1]) {
    due = std::min(due, j->dueAt());
    if (due <= nextPass_) return nextPass_;
  }
  return due;
}

void task_list::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    for (;;) {
      pass();
      while (now() < nextPass_) BOOST_ASIO_CORO_YIELD;
    }
  }
}

void task_list::pass() {
  // A job that steps the list from inside a pass would clear the vector that
  // receives the survivors of the outer pass.
  assert(!running_);
  running_ = true;
  // Still holds the entries of the pass before the previous one; finished
  // jobs are released only now.
  next().clear();
  auto& jobs = current();
  const size_t extent = jobs.size();
  const std::weak_ptr<job> outer = stepping_;
  for (size_t i = 0; i < extent; ++i) {
    std::shared_ptr<job> j = jobs[i];
    stepping_ = j->waitedOn_ ? std::weak_ptr<job>(j) : std::weak_ptr<job>();
    if (!j->step()) next().push_back(std::move(j));
  }
  stepping_ = outer;
  running_ = false;
  ++generation_;
  nextPass_ = now() + kPassIntervalMs;
  if (this == &global()) scheduleAsked();
}

size_t task_list::drain() {
  for (int i = 0; i < 10 && !current().empty(); ++i) step();
  // A job that finished after the last pass is still listed until the next
  // one; it left nothing undone.
  size_t left = 0;
  for (const auto& j : current()) left += !j->isFinished();
  if (left != 0) LOG_FLT("Incomplete tasks #%zu", left);
  for (const auto& j : current())
    if (!j->isFinished()) LOG_WRN("Incomplete task: %s", className(*j).c_str());
  // Both vectors are emptied even when nothing is left: the other one still
  // holds finished jobs of the last pass, and their callables may own
  // controllers that must go with the application, not at process exit.
  next().clear();
  current().clear();
  if (this == &global()) forgetAsked();
  return left;
}

}  // namespace async
