#include "teamchat/ThreadDispatcher.h"

#include "application/MessageWindow.h"
#include "common/Logger.h"

namespace {
ThreadDispatcher* g_holder = nullptr;  // UI thread
}

bool ThreadDispatcherImpl::dispatch(const Task& task) {
  Application::runOnUIThread([task] {
    if (task) task();
  });
  return true;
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
