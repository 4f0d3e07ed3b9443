// Delivers a session's events to its listener, guarding the listener against
// being detached while an event runs and against exceptions it throws.
//
// Threads: events may be raised on any thread, detach may come from any
// thread, also from inside an event of the same session.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "common/RefObj.h"
#include "common/StrRef.h"

namespace DP {

class IEventListener;

class EventMgr {
 public:
  // The pause of a thread whose event found no listener.
  static constexpr int kNoListenerPauseMs = 50;
  static constexpr int kDetachPollMs = 25;

  EventMgr();
  ~EventMgr();
  EventMgr(const EventMgr&) = delete;
  EventMgr& operator=(const EventMgr&) = delete;

  void setListener(IEventListener* listener);
  // No event reaches the listener once this has begun. Waits until the events
  // running on other threads have returned, then calls the listener's
  // detstroyEventListener; called from inside an event of this manager, that
  // call waits until the event has returned.
  void detach();

  void onSrvConnectionChanged(uint32_t state);
  void onCnfJoined(uint32_t conferenceId);
  void onCnfKicked(uint32_t conferenceId);
  void onCnfDeclined(const char* conferenceName, const char* reason);
  void onAddNewNode(uint32_t nodeId, uint32_t conferenceId);
  void onGetNodeInfo(uint32_t nodeId, uint32_t conferenceId);
  void onNodeLeave(uint32_t nodeId, uint32_t conferenceId);
  void onNodeData(uint32_t senderNodeId, RefObj::Ptr& data);
  void onDCNodeData(const Utils::StrRef& sourceName, const void* data, uint32_t size);
  void onStrmStarted(uint32_t conferenceId, uint32_t streamId);
  void onStrmJoined(uint32_t conferenceId, uint32_t streamId);
  void onStrmData(uint32_t conferenceId, uint32_t streamId);
  void onStrmRData(uint32_t conferenceId, uint32_t streamId);
  void onStrmStoped(uint32_t conferenceId, uint32_t streamId);
  void onStrmDeclined(uint32_t conferenceId, const char* streamName, const char* reason);

 private:
  template <class Call>
  void raise(Call&& call);
  // Events of this manager running on the calling thread.
  int depthOnThisThread() const;
  void runDeferredDestroy();

  std::atomic<IEventListener*> m_listener{nullptr};
  std::atomic<int32_t> m_busy{0};
  // A listener detached from inside one of its events: its
  // detstroyEventListener runs on that thread once the event has returned.
  std::mutex m_deferLock;
  IEventListener* m_deferred = nullptr;  // guarded by m_deferLock
  std::thread::id m_deferredOn;          // guarded by m_deferLock
  std::atomic<bool> m_hasDeferred{false};
};

}  // namespace DP
