#include "async/TaskList.h"

#include <cxxabi.h>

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
  for (size_t i = 0; i < extent; ++i) {
    std::shared_ptr<job> j = jobs[i];
    if (!j->step()) next().push_back(std::move(j));
  }
  running_ = false;
  ++generation_;
  nextPass_ = now() + kPassIntervalMs;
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
  return left;
}

}  // namespace async
