// The pages' web requests: every "http" or "https" load of a window (and a
// page's "this://net/<URL>" fetch) becomes one request of the base library's
// HTTP loader on the worker "HTTPUI", with the process's proxy, and is
// answered to the engine on the UI thread.
//
// Threads: startRequest, removeRequest and every answer to the engine run on
// the UI thread; the loading and onStateChanged run on "HTTPUI", which never
// calls the engine. The container's lock guards its list.
// Lifetime: a request is reference-counted (RefObj): the container's list,
// the completion posted to the UI thread and the loader's running work each
// hold a reference, and it holds one engine reference on its engine request
// until it has answered. Every engine request gets exactly one answer: a
// request that cannot be made, one that ends before a reply header, and one
// still running when the container goes are answered as failed (status 0).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/BaseHTTPLoader.h"
#include "common/Processor.h"

namespace uie {
class Request;
}

namespace Controllers {

// Whether a request may go on to a URL (redirects); false with *why set.
using WebTargetCheck = std::function<bool(const std::string& url, std::string* why)>;

class SciterHTTPRequest : public ASIO::BaseHTTPLoader {
 public:
  class SciterHTTPRequestEvents {
   public:
    virtual ~SciterHTTPRequestEvents() = default;
    virtual void removeRequest(SciterHTTPRequest* request) = 0;
  };

  // Reads the engine request (UI thread) and prepares the loader. Throws
  // Exception when the address cannot be loaded.
  SciterHTTPRequest(SciterHTTPRequestEvents* events, ASIO::EventLoop& loop, uie::Request* request,
                    WebTargetCheck redirectCheck);

  // A POST whose body is the form text.
  void setFormBody(std::string text);
  // UI thread: answers the engine (once), releases the engine request and
  // leaves the container.
  void complete();
  // UI thread: answers a request that will not complete as failed.
  void abandon();

 protected:
  ~SciterHTTPRequest() override;
  void onStateChanged() override;
  void onRedirectAccepted(const Protocols::HTTP::URL& from, const Protocols::HTTP::URL& to) override;
  void writeRequestTail(std::string& out) override;

 private:
  void answerFailed(int status);

  SciterHTTPRequestEvents* const m_events;
  uie::Request* m_request;  // one engine reference until answered; UI thread
  WebTargetCheck m_redirectCheck;
  std::string m_extraHeaders;  // "Name: value\r\n" lines of the page's headers
  bool m_completionPosted = false;  // on the worker
};

class SciterHTTPRequestContainer : public SciterHTTPRequest::SciterHTTPRequestEvents {
 public:
  SciterHTTPRequestContainer();
  // Stops the worker, then answers every request still kept as failed.
  ~SciterHTTPRequestContainer() override;
  SciterHTTPRequestContainer(const SciterHTTPRequestContainer&) = delete;
  SciterHTTPRequestContainer& operator=(const SciterHTTPRequestContainer&) = delete;

  // UI thread: makes, keeps and runs one request. One that cannot be made or
  // started is logged ("Cannot start HTTP request: ") and answered as failed.
  void startRequest(uie::Request* request);
  void removeRequest(SciterHTTPRequest* request) override;
  size_t requestCount() const;

  // Process-wide: the check every redirect of a request must pass (the
  // pages' web targets). Set at start, before any request.
  static void setRedirectCheck(WebTargetCheck check);

 private:
  mutable std::mutex m_lock;
  ASIO::Processor m_worker{"HTTPUI"};
  std::vector<SciterHTTPRequest*> m_requests;  // one reference each; guarded by m_lock
};

}  // namespace Controllers
