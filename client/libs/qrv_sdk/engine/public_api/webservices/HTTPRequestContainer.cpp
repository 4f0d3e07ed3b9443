#include "webservices/HTTPRequestContainer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/Logger.h"

namespace tb {

HTTPRequestContainer::HTTPRequestContainer(ASIO::EventLoop* loop) : m_loop(loop) {}

HTTPRequestContainer::~HTTPRequestContainer() { dropAll(); }

HTTPRequest::Ptr HTTPRequestContainer::start(HTTPRequest::Params params) {
  if (m_startHook && !m_startHook(params)) return {};
  std::lock_guard<std::mutex> guard(m_lock);
  try {
    // Starting only posts work to the loop, so no report can need the lock
    // while it is held here.
    HTTPRequest::Ptr request = HTTPRequest::create(std::move(params), m_loop, this);
    m_requests.push_back(request);
    return request;
  } catch (const std::exception& e) {
    LOG_WRN("Cannot start HTTP request: %s", e.what());
    return {};
  }
}

void HTTPRequestContainer::onRequestDone(const HTTPRequest::Ptr& request) { forget(request); }

void HTTPRequestContainer::onRequestFailed(const HTTPRequest::Ptr& request, const std::string&,
                                           int32_t) {
  forget(request);
}

void HTTPRequestContainer::forget(const HTTPRequest::Ptr& request) {
  HTTPRequest::Ptr found;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find(m_requests.begin(), m_requests.end(), request);
    if (it == m_requests.end()) {
      LOG_WRN("Unknown HTTP request completed");
      return;
    }
    found = std::move(*it);
    m_requests.erase(it);
  }
  // The request reports from inside its loader: closing it here ends its
  // connection, and it reports nothing more.
  if (!found->isCancelled()) found->cancel();
}

void HTTPRequestContainer::cancelAll() {
  std::vector<HTTPRequest::Ptr> running;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    running = m_requests;
  }
  for (auto& request : running)
    if (!request->isCancelled()) request->abort("Request cancelled");
}

void HTTPRequestContainer::dropAll() {
  std::vector<HTTPRequest::Ptr> running;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    running.swap(m_requests);
  }
  // Outside the lock: cancel waits for a report in progress, and that report
  // may be waiting for the lock.
  for (auto& request : running)
    if (!request->isCancelled()) request->cancel();
}

size_t HTTPRequestContainer::requestCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests.size();
}

}  // namespace tb
