/*
 * Passes tasks to the UI loop, each in a shared slot from which it can still be withdrawn.
 * dispatch records the slot and posts a closure; the closure or dropPending, whichever comes
 * first, empties the slot under the lock, so the other finds nothing to run. A single holder owns
 * the implementation until destroy.
 */
#include "teamchat/ThreadDispatcher.h"

#include <list>
#include <mutex>
#include <unordered_set>

#include "application/MessageWindow.h"
#include "common/Logger.h"

namespace {
ThreadDispatcher* g_holder = nullptr;  // UI thread
}

struct ThreadDispatcherImpl::Pending {
  std::mutex lock;
  std::unordered_set<std::shared_ptr<Task>> tasks;
};

ThreadDispatcherImpl::ThreadDispatcherImpl() : pending_(std::make_shared<Pending>()) {}
ThreadDispatcherImpl::~ThreadDispatcherImpl() = default;

bool ThreadDispatcherImpl::dispatch(const Task& task) {
  auto slot = std::make_shared<Task>(task);
  {
    std::lock_guard<std::mutex> guard(pending_->lock);
    pending_->tasks.insert(slot);
  }
  // The closure shares the pending set, so it can still lock it after the dispatcher has been
  // deleted.
  Application::runOnUIThread([pending = pending_, slot] {
    Task run;
    {
      std::lock_guard<std::mutex> guard(pending->lock);
      // Taken out under the lock but run after it, because the task may itself call dispatch,
      // which locks the same non-recursive mutex.
      run.swap(*slot);
      pending->tasks.erase(slot);
    }
    if (run) run();
  });
  return true;
}

void ThreadDispatcherImpl::dropPending() {
  std::unordered_set<std::shared_ptr<Task>> taken;
  std::list<Task> dropped;  // released after the lock
  {
    std::lock_guard<std::mutex> guard(pending_->lock);
    taken.swap(pending_->tasks);
    // The posted closures keep the slots alive, so clearing the set alone would release nothing;
    // each slot has to be emptied.
    for (auto& slot : taken) {
      dropped.emplace_back();
      dropped.back().swap(*slot);
    }
  }
}

ThreadDispatcher::ThreadDispatcher() {
  Log::Logger* logger = Log::published();
  if (logger && (logger->mask() & Log::MA1))
    Log::printf(Log::MA1, "client/src/teamchat/threaddispatcher", 14, "%s", "ThreadDispatcher::ThreadDispatcher()");
}

ThreadDispatcher::~ThreadDispatcher() = default;

ThreadDispatcher* ThreadDispatcher::instance() {
  if (!g_holder) g_holder = new ThreadDispatcher;
  return g_holder;
}

IThreadDispatcher* ThreadDispatcher::install() {
  ThreadDispatcher* holder = instance();
  if (!holder->impl_) holder->impl_ = std::make_unique<ThreadDispatcherImpl>();
  return holder->impl_.get();
}

void ThreadDispatcher::destroy() {
  if (!g_holder) return;
  // Written with the location the dispatcher's log lines have always carried.
  Log::Logger* logger = Log::published();
  if (logger && (logger->mask() & Log::MA1))
    Log::printf(Log::MA1, "client/src/teamchat/threaddispatcher", 25, "%s",
                "ThreadDispatcher::~ThreadDispatcher()");
  delete g_holder;
  g_holder = nullptr;
}

bool ThreadDispatcher::exists() { return g_holder != nullptr; }

void ThreadDispatcher::dropPending() {
  if (!g_holder) return;
  if (auto* impl = dynamic_cast<ThreadDispatcherImpl*>(g_holder->impl_.get())) impl->dropPending();
}
