// Starts web requests for one client and keeps them until they end or are
// cancelled. It is the delegate of every request it starts; subclasses add
// the handling of outcomes and progress and call these operations to let the
// container forget a request.
//
// Threads: start and cancelAll run on their callers' threads; the reports run
// on the event loop. m_lock guards m_requests and is never held while a
// request is cancelled or reports.
// Lifetime: destructors of subclasses call dropAll() first, so that no report
// reaches a half-destroyed container.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "webservices/HTTPRequest.h"

namespace ASIO {
class EventLoop;
}

namespace tb {

class HTTPRequestContainer : public HTTPRequest::HTTPRequestDelegate {
 public:
  // loop must outlive the container; null refuses every request.
  explicit HTTPRequestContainer(ASIO::EventLoop* loop);
  ~HTTPRequestContainer() override;
  HTTPRequestContainer(const HTTPRequestContainer&) = delete;
  HTTPRequestContainer& operator=(const HTTPRequestContainer&) = delete;

  // The started request, or an empty reference when it could not be made or
  // started (logged).
  HTTPRequest::Ptr start(HTTPRequest::Params params);

  void onRequestDone(const HTTPRequest::Ptr& request) override;
  void onRequestFailed(const HTTPRequest::Ptr& request, const std::string& error,
                       int32_t code) override;

  // Ends every running request with one failure report each ("Request
  // cancelled", 600 plus the loader's state), delivered on the loop through
  // onRequestFailed, which forgets the request.
  void cancelAll();
  // Cancels and forgets every request without any report.
  void dropAll();

  size_t requestCount() const;

  // Test hook: sees the Params of every request before it is made; when it
  // answers false the request is not made and start gives an empty result,
  // so tests can read built requests without a socket. Set it before any
  // request starts.
  using StartHook = std::function<bool(const HTTPRequest::Params&)>;
  void setStartHook(StartHook hook) { m_startHook = std::move(hook); }
  ASIO::EventLoop* eventLoop() const { return m_loop; }

 private:
  void forget(const HTTPRequest::Ptr& request);

  ASIO::EventLoop* const m_loop;
  StartHook m_startHook;
  mutable std::mutex m_lock;
  std::vector<HTTPRequest::Ptr> m_requests;  // guarded by m_lock
};

}  // namespace tb
