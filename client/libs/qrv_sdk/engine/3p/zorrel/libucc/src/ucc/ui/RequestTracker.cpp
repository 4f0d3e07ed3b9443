/*
 * Brings the progress and messages of requests to their callbacks through a map keyed by cookie.
 * The map takes over one reference with each tracker given to add, and gives it back when the
 * tracker is replaced, finished or cleared. A tracker stays in the map through any number of
 * progress reports until one says Done or Failed.
 */
#include "ucc/ui/RequestTracker.h"

#include <utility>

#include "common/Logger.h"

namespace UCC::UI {

RequestTracker::RequestTracker(uint32_t cookie) : m_cookie(cookie) {
  QRV_LOG(Log::MA1, "UCC::UI::RequestTracker[%p]::RequestTracker(%u)", static_cast<void*>(this), cookie);
}

RequestTracker::~RequestTracker() {
  QRV_LOG(Log::MA1, "UCC::UI::RequestTracker[%p]::~RequestTracker(%u)", static_cast<void*>(this), m_cookie);
}

// By default a message is not taken, which dispatchMessage reports just like an unknown cookie.
bool RequestTracker::onMessage(const MessageInfo&) { return false; }

namespace {

// An empty callable would throw out of the chat loop when called; it is
// reported once, where the tracker is made, and then never called.
template <class Fn>
void checkCallable(const Fn& fn, uint32_t cookie, const char* what) {
  if (!fn)
    LOG_PNC("UCC::UI::RequestTracker for cookie %u made with an empty %s callback", cookie, what);
}

}  // namespace

F1RequestTracker::F1RequestTracker(uint32_t cookie, ProgressFn progress)
    : RequestTracker(cookie), m_progress(std::move(progress)) {
  checkCallable(m_progress, cookie, "progress");
}

void F1RequestTracker::onProgress(const ProgressStatus& status) {
  if (m_progress)
    m_progress(status);
}

F2RequestTracker::F2RequestTracker(uint32_t cookie, ProgressFn progress, MessageFn message)
    : RequestTracker(cookie), m_progress(std::move(progress)), m_message(std::move(message)) {
  checkCallable(m_progress, cookie, "progress");
  checkCallable(m_message, cookie, "message");
}

void F2RequestTracker::onProgress(const ProgressStatus& status) {
  if (m_progress)
    m_progress(status);
}

bool F2RequestTracker::onMessage(const MessageInfo& info) {
  if (m_message)
    m_message(info);
  // True even with an empty callback: the message counts as taken.
  return true;
}

void RequestTrackersMap::add(RequestTracker* tracker) {
  // emplace leaves an existing entry alone, so for a duplicate cookie it->second is still the
  // earlier tracker, whose reference must be given back.
  auto [it, inserted] = m_trackers.emplace(tracker->cookie(), tracker);
  if (inserted)
    return;
  RequestTracker* earlier = std::exchange(it->second, tracker);
  LOG_PNC("UCC::UI Request Tracker for cookie %u was replaced", tracker->cookie());
  earlier->release();
}

void RequestTrackersMap::process(uint32_t cookie, const ProgressStatus& status) {
  auto it = m_trackers.find(cookie);
  if (it == m_trackers.end()) {
    LOG_WRN("UCC::UI RequestTracker for cookie %u not found", cookie);
    return;
  }
  // Held across the call: the callback may add or clear trackers.
  RefObj::Ptr hold(it->second);
  hold.as<RequestTracker>()->onProgress(status);
  if (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed)
    return;
  // The callback may have made the iterator invalid. If the entry is gone or holds another
  // tracker, the map's reference was already given back, and a release here would be one too many.
  it = m_trackers.find(cookie);
  if (it == m_trackers.end() || it->second != hold.get())
    return;
  m_trackers.erase(it);
  hold.as<RequestTracker>()->release();
}

bool RequestTrackersMap::dispatchMessage(uint32_t cookie, const MessageInfo& info) {
  auto it = m_trackers.find(cookie);
  if (it == m_trackers.end())
    return false;
  RefObj::Ptr hold(it->second);
  return hold.as<RequestTracker>()->onMessage(info);
}

void RequestTrackersMap::clear() {
  std::map<uint32_t, RequestTracker*> trackers;
  // Swapped out first, so a cancel that adds or clears trackers changes m_trackers and not the map
  // being walked.
  trackers.swap(m_trackers);
  for (auto& [cookie, tracker] : trackers) {
    tracker->cancel();
    tracker->release();
  }
}

}  // namespace UCC::UI
