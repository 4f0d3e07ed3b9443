/*
 * Carries a page's web request from the engine to the HTTP loader and its reply back. startRequest
 * builds a loader from the engine request, lists it and runs it; on the worker, onStateChanged
 * notices the end and posts complete() to the UI thread, which answers the engine and takes the
 * loader off the list. A non-null m_request means an answer is still owed, so complete() and
 * abandon() may both be called and only the first one answers.
 */
#include "ui/SciterHTTPRequest.h"

#include <algorithm>
#include <cctype>
#include <future>

#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "common/QueryString.h"
#include "ui/bridge/WebTarget.h"
#include "ui/engine/Request.h"
#include "ui/engine/Utf.h"

namespace Controllers {

namespace {

// Built on first use and empty until setRedirectCheck fills it. startRequest hands each request a
// copy, so a later change reaches only later requests.
WebTargetCheck& redirectCheck() {
  static WebTargetCheck check;
  return check;
}

// Both texts must end together: "Content" against "Content-Type" stops at i = 7, where b still has
// '-', so it is no match. The unsigned char casts keep bytes above 127 in tolower's valid range.
bool sameNameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

// Parameters as a query or form text, UTF-8 and percent-encoded.
void appendParams(Protocols::HTTP::QueryString& query, const std::vector<uie::NameValue>& params) {
  for (const uie::NameValue& p : params)
    query.addParam(uie::utf16ToUtf8(p.name).c_str(), uie::utf16ToUtf8(p.value).c_str());
}

}  // namespace

SciterHTTPRequest::SciterHTTPRequest(SciterHTTPRequestEvents* events, ASIO::EventLoop& loop,
                                     uie::Request* request, WebTargetCheck redirectCheck)
    : ASIO::BaseHTTPLoader(loop, 64 * 1024),
      m_events(events),
      m_request(request),
      m_redirectCheck(std::move(redirectCheck)) {
  const std::string url = m_request->url();
  const uint32_t type = m_request->type();
  const std::vector<uie::NameValue> params = m_request->parameters();
  if (type == uie::kRequestGet) {
    Protocols::HTTP::QueryString query(url.c_str());
    appendParams(query, params);
    setURL(query.text());
  } else {
    setURL(url);
  }

  std::string contentType;
  for (const uie::NameValue& h : m_request->headers()) {
    const std::string name = uie::utf16ToUtf8(h.name);
    const std::string value = uie::utf16ToUtf8(h.value);
    // WebKit hands header names lower-cased.
    if (sameNameIgnoringCase(name, "Content-Type")) {
      if (contentType.empty()) contentType = value;
    } else if (uie::bridge::isForwardedRequestHeader(name, value)) {
      m_extraHeaders += name + ": " + value + "\r\n";
    }
  }

  if (type == uie::kRequestPost || type == uie::kRequestPut || type == uie::kRequestDelete ||
      type == uie::kRequestPatch) {
    const uint32_t method = type == uie::kRequestPost  ? Protocols::HTTP::METHOD_POST
                            : type == uie::kRequestPut ? Protocols::HTTP::METHOD_PUT
                            : type == uie::kRequestPatch ? Protocols::HTTP::METHOD_PATCH
                                                         : Protocols::HTTP::METHOD_DELETE;
    // A POST with parameters sends them as its body, and neither the request's data nor the page's
    // Content-Type is used. Without parameters the raw data goes out.
    if (type == uie::kRequestPost && !params.empty()) {
      Protocols::HTTP::QueryString form("", '\0');
      appendParams(form, params);
      setFormBody(form.text());
    } else {
      const std::vector<uint8_t> data = m_request->data();
      std::string body(data.begin(), data.end());
      setMethod(method);
      if (!body.empty()) setContentType(contentType.empty() ? "application/x-www-form-urlencoded" : contentType);
      setBody(std::move(body));
    }
  } else if (type != uie::kRequestGet) {
    Exception::raisef("Unsupported request type %u", type);
  }

  // The process's proxy; an empty or malformed text keeps the default.
  if (!processProxyAddress.empty()) {
    try {
      setProxy(processProxyAddress);
    } catch (const std::exception&) {
    }
  }
  // Taken last: a request that cannot be made holds none.
  m_request->addRef();
}

SciterHTTPRequest::~SciterHTTPRequest() {
  // Only reached with no engine reference left: complete() or abandon()
  // answered first.
}

void SciterHTTPRequest::setFormBody(std::string text) {
  setMethod(Protocols::HTTP::METHOD_POST);
  setContentType("application/x-www-form-urlencoded");
  setBody(std::move(text));
}

void SciterHTTPRequest::writeRequestTail(std::string& out) {
  out += m_extraHeaders;
  ASIO::BaseHTTPLoader::writeRequestTail(out);
}

// Throwing is what refuses the redirect. With no check set, the target is not tested here.
void SciterHTTPRequest::onRedirectAccepted(const Protocols::HTTP::URL& from, const Protocols::HTTP::URL& to) {
  ASIO::BaseHTTPLoader::onRedirectAccepted(from, to);
  std::string why;
  if (m_redirectCheck && !m_redirectCheck(to.text(), &why))
    Exception::raisef("Redirect refused: %s", why.c_str());
}

void SciterHTTPRequest::onStateChanged() {
  // States below StateFailed are still in progress. The flag stays set, so state changes after the
  // first final one, such as those closing may bring, post nothing more.
  if (getState() < StateFailed || m_completionPosted) return;
  m_completionPosted = true;
  // Keeps the request alive until complete() has run, even if the list lets go of it first.
  RefObj::Ptr self(this);
  Application::runOnUIThread([self] { self.as<SciterHTTPRequest>()->complete(); });
  closeAsync();
}

void SciterHTTPRequest::complete() {
  // Null when the container's destructor or a failed start answered first. m_events may be gone by
  // then, so this return must come before any use of it.
  if (!m_request) return;
  const ResponseHdr* response = getResponse();
  const int status = response ? static_cast<int>(response->status()) : 0;
  // Success takes both a finished load and exactly 200: a 204 or 404 is passed on as failed with
  // that number, and so is a 200 whose load broke off.
  if (getState() == StateFinished && status == 200) {
    if (!response->mediaType.empty()) m_request->setReceivedDataType(response->mediaType);
    if (!response->charset.empty()) m_request->setReceivedDataEncoding(response->charset);
    Utils::Buffer& body = const_cast<SciterHTTPRequest*>(this)->getReadBuffer();
    m_request->succeeded(200, body.data(), body.size());
  } else {
    // No reply header: status 0. A refused redirect fails with its 30x.
    m_request->failed(status);
  }
  m_request->release();
  m_request = nullptr;
  m_events->removeRequest(this);
}

void SciterHTTPRequest::abandon() { answerFailed(0); }

void SciterHTTPRequest::answerFailed(int status) {
  if (!m_request) return;
  m_request->failed(status);
  m_request->release();
  m_request = nullptr;
}

SciterHTTPRequestContainer::SciterHTTPRequestContainer() {
  m_worker.start();
  m_worker.waitStarted();
}

SciterHTTPRequestContainer::~SciterHTTPRequestContainer() {
  std::vector<SciterHTTPRequest*> left;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    left.swap(m_requests);
  }
  // A running loader and its connection hold each other until the loader
  // closes, which only its own loop may do.
  std::promise<void> closed;
  m_worker.post([&left, &closed] {
    for (SciterHTTPRequest* request : left) request->close();
    closed.set_value();
  });
  closed.get_future().wait();
  m_worker.stop(true);
  // The worker has stopped, so it no longer touches the loaders. A completion still queued for the
  // UI thread then finds m_request null and does nothing.
  for (SciterHTTPRequest* request : left) {
    request->abandon();
    request->release();
  }
}

void SciterHTTPRequestContainer::setRedirectCheck(WebTargetCheck check) { redirectCheck() = std::move(check); }

void SciterHTTPRequestContainer::startRequest(uie::Request* request) {
  SciterHTTPRequest* made = nullptr;
  try {
    // If the constructor throws, made stays null and no engine reference was taken, so the handler
    // below answers the engine request directly.
    made = new SciterHTTPRequest(this, m_worker, request, redirectCheck());
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // The list's own reference, on top of the one from new, which is released once run() has
      // returned.
      made->addRef();
      m_requests.push_back(made);
    }
    made->run();
    made->release();
  } catch (const std::exception& e) {
    LOG_WRN("Cannot start HTTP request: %s", e.what());
    if (made) {
      made->abandon();
      removeRequest(made);
      made->release();
    } else {
      request->failed(0);
    }
  }
}

void SciterHTTPRequestContainer::removeRequest(SciterHTTPRequest* request) {
  SciterHTTPRequest* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find(m_requests.begin(), m_requests.end(), request);
    if (it == m_requests.end()) return;
    found = *it;
    m_requests.erase(it);
  }
  // Released outside the lock, since this may run the request's destructor. A second call for the
  // same request returns above, so the list's reference is dropped once.
  found->release();
}

size_t SciterHTTPRequestContainer::requestCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests.size();
}

}  // namespace Controllers
