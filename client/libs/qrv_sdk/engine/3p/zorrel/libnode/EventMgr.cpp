#include "libnode/EventMgr.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "common/Logger.h"
#include "libnode/IEventListener.h"

namespace DP {

namespace {
// The managers whose events run on this thread, innermost last.
thread_local std::vector<const EventMgr*> t_delivering;
}  // namespace

EventMgr::EventMgr() { QRV_LOG(Log::MA1, "EventMgr::EventMgr()"); }

EventMgr::~EventMgr() { QRV_LOG(Log::MA1, "EventMgr::~EventMgr()"); }

void EventMgr::setListener(IEventListener* listener) { m_listener.exchange(listener); }

int EventMgr::depthOnThisThread() const {
  return static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), this));
}

void EventMgr::detach() {
  IEventListener* old = m_listener.exchange(nullptr);
  // The events of this thread cannot end while it waits here.
  const int mine = depthOnThisThread();
  while (m_busy.load() > mine) std::this_thread::sleep_for(std::chrono::milliseconds(kDetachPollMs));
  if (!old) return;
  if (mine == 0) {
    old->detstroyEventListener();
    return;
  }
  std::lock_guard<std::mutex> guard(m_deferLock);
  m_deferred = old;
  m_deferredOn = std::this_thread::get_id();
  m_hasDeferred.store(true);
}

void EventMgr::runDeferredDestroy() {
  IEventListener* listener = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_deferLock);
    if (!m_deferred || m_deferredOn != std::this_thread::get_id()) return;
    listener = m_deferred;
    m_deferred = nullptr;
    m_hasDeferred.store(false);
  }
  listener->detstroyEventListener();
}

template <class Call>
void EventMgr::raise(Call&& call) {
  ++m_busy;
  t_delivering.push_back(this);
  IEventListener* listener = m_listener.load();
  if (listener) {
    try {
      call(*listener);
    } catch (const std::exception& e) {
      LOG_FLT("Exception in DP event listener: %s", e.what());
    }
  }
  t_delivering.pop_back();
  --m_busy;
  if (m_hasDeferred.load() && depthOnThisThread() == 0) runDeferredDestroy();
  if (!listener) std::this_thread::sleep_for(std::chrono::milliseconds(kNoListenerPauseMs));
}

void EventMgr::onSrvConnectionChanged(uint32_t state) {
  raise([&](IEventListener& l) { l.onSrvConnectionChanged(state); });
}
void EventMgr::onCnfJoined(uint32_t conferenceId) {
  raise([&](IEventListener& l) { l.onCnfJoined(conferenceId); });
}
void EventMgr::onCnfKicked(uint32_t conferenceId) {
  raise([&](IEventListener& l) { l.onCnfKicked(conferenceId); });
}
void EventMgr::onCnfDeclined(const char* conferenceName, const char* reason) {
  raise([&](IEventListener& l) { l.onCnfDeclined(conferenceName, reason); });
}
void EventMgr::onAddNewNode(uint32_t nodeId, uint32_t conferenceId) {
  raise([&](IEventListener& l) { l.onAddNewNode(nodeId, conferenceId); });
}
void EventMgr::onGetNodeInfo(uint32_t nodeId, uint32_t conferenceId) {
  raise([&](IEventListener& l) { l.onGetNodeInfo(nodeId, conferenceId); });
}
void EventMgr::onNodeLeave(uint32_t nodeId, uint32_t conferenceId) {
  raise([&](IEventListener& l) { l.onNodeLeave(nodeId, conferenceId); });
}
void EventMgr::onNodeData(uint32_t senderNodeId, RefObj::Ptr& data) {
  raise([&](IEventListener& l) { l.onNodeData(senderNodeId, data); });
}
void EventMgr::onDCNodeData(const Utils::StrRef& sourceName, const void* data, uint32_t size) {
  raise([&](IEventListener& l) { l.onDCNodeData(sourceName, data, size); });
}
void EventMgr::onStrmStarted(uint32_t conferenceId, uint32_t streamId) {
  raise([&](IEventListener& l) { l.onStrmStarted(conferenceId, streamId); });
}
void EventMgr::onStrmJoined(uint32_t conferenceId, uint32_t streamId) {
  raise([&](IEventListener& l) { l.onStrmJoined(conferenceId, streamId); });
}
void EventMgr::onStrmData(uint32_t conferenceId, uint32_t streamId) {
  raise([&](IEventListener& l) { l.onStrmData(conferenceId, streamId); });
}
void EventMgr::onStrmRData(uint32_t conferenceId, uint32_t streamId) {
  raise([&](IEventListener& l) { l.onStrmRData(conferenceId, streamId); });
}
void EventMgr::onStrmStoped(uint32_t conferenceId, uint32_t streamId) {
  raise([&](IEventListener& l) { l.onStrmStoped(conferenceId, streamId); });
}
void EventMgr::onStrmDeclined(uint32_t conferenceId, const char* streamName, const char* reason) {
  raise([&](IEventListener& l) { l.onStrmDeclined(conferenceId, streamName, reason); });
}

}  // namespace DP
