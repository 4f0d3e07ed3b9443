// Request trackers: a request's cookie bound to the callbacks of the party
// that sent it, and the map through which the network client routes each
// progress report and each answering message to its tracker.
//
// Threads: everything runs on the chat client's loop; the map takes no
// lock. Reference counts are atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "common/RefObj.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/MessageInfo.h"

namespace UCC::UI {

class RequestTracker : public RefObj {
 public:
  explicit RequestTracker(uint32_t cookie);
  uint32_t cookie() const { return m_cookie; }

  virtual void onProgress(const ProgressStatus& status) = 0;
  // True when the tracker took the message (it then goes to no chat).
  virtual bool onMessage(const MessageInfo& info);
  virtual void cancel() {}

 protected:
  ~RequestTracker() override;

 private:
  uint32_t m_cookie;
};

// Progress only; answering messages go to their chat.
class F1RequestTracker : public RequestTracker {
 public:
  using ProgressFn = std::function<void(const ProgressStatus&)>;
  // An empty callable is logged; the tracker then calls nothing.
  F1RequestTracker(uint32_t cookie, ProgressFn progress);
  void onProgress(const ProgressStatus& status) override;

 private:
  ProgressFn m_progress;
};

// Progress and every answering message.
class F2RequestTracker : public RequestTracker {
 public:
  using ProgressFn = F1RequestTracker::ProgressFn;
  using MessageFn = std::function<void(const MessageInfo&)>;
  F2RequestTracker(uint32_t cookie, ProgressFn progress, MessageFn message);
  void onProgress(const ProgressStatus& status) override;
  bool onMessage(const MessageInfo& info) override;

 private:
  ProgressFn m_progress;
  MessageFn m_message;
};

class RequestTrackersMap {
 public:
  RequestTrackersMap() = default;
  RequestTrackersMap(const RequestTrackersMap&) = delete;
  RequestTrackersMap& operator=(const RequestTrackersMap&) = delete;
  ~RequestTrackersMap() { clear(); }

  // Takes over the caller's (creation) reference; a tracker already filed
  // under the cookie is replaced and released.
  void add(RequestTracker* tracker);
  // Calls the tracker's progress; a final state (3 or 4) drops it after the
  // call.
  void process(uint32_t cookie, const ProgressStatus& status);
  // The tracker's answer; false when no tracker waits for the cookie.
  bool dispatchMessage(uint32_t cookie, const MessageInfo& info);
  // Cancels and drops every tracker without calling any callback.
  void clear();
  size_t size() const { return m_trackers.size(); }

 private:
  std::map<uint32_t, RequestTracker*> m_trackers;
};

}  // namespace UCC::UI
