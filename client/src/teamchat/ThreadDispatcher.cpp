#include "teamchat/ThreadDispatcher.h"

#include <memory>

#include "common/Logger.h"

namespace ThreadDispatcher {

namespace {

struct Holder {
  std::unique_ptr<ThreadDispatcherImpl> impl = std::make_unique<ThreadDispatcherImpl>();
};
Holder* g_holder = nullptr;  // UI thread

}  // namespace

ThreadDispatcherImpl::ThreadDispatcherImpl() { LOG_INF("ThreadDispatcher::ThreadDispatcher()"); }

ThreadDispatcherImpl::~ThreadDispatcherImpl() {
  // Written with the location the dispatcher's log lines have always carried.
  Log::Logger* logger = Log::published();
  if (logger && (logger->mask() & Log::MA1))
    Log::printf(Log::MA1, "client/src/teamchat/threaddispatcher", 25, "%s",
                "ThreadDispatcher::~ThreadDispatcher()");
}

ThreadDispatcherImpl* instance() {
  if (!g_holder) g_holder = new Holder;
  return g_holder->impl.get();
}

void destroy() {
  delete g_holder;
  g_holder = nullptr;
}

bool exists() { return g_holder != nullptr; }

}  // namespace ThreadDispatcher
