// The process-wide hand-off of contact-client work to the UI thread.
#pragma once

namespace ThreadDispatcher {

class ThreadDispatcherImpl;

// Makes the dispatcher and its holder on first use ("ThreadDispatcher::
// ThreadDispatcher()"). UI thread.
ThreadDispatcherImpl* instance();
// Deletes the dispatcher and its holder and clears the holder, logging
// "ThreadDispatcher::~ThreadDispatcher()"; does nothing when there is none.
void destroy();
bool exists();

class ThreadDispatcherImpl {
 public:
  ThreadDispatcherImpl();
  ~ThreadDispatcherImpl();
};

}  // namespace ThreadDispatcher
