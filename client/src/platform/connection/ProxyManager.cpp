#include "platform/connection/ProxyManager.h"

#include <proxy.h>

#include <charconv>
#include <thread>

#include "common/Logger.h"

namespace Connection {

namespace {

// libproxy reads the desktop's own configuration (the same GSettings the
// caller read, PAC scripts and detection included) and answers a list of
// proxy URLs, best first.
std::string systemEvaluator(const std::string& /*pacUrl*/, const std::string& url) {
  static pxProxyFactory* factory = px_proxy_factory_new();  // used on the worker only
  if (!factory) return std::string();
  char** proxies = px_proxy_factory_get_proxies(factory, url.c_str());
  if (!proxies) return std::string();
  std::string out;
  for (char** at = proxies; *at; ++at) {
    std::string proxy = *at;
    if (proxy == "direct://") {
      if (out.empty()) out = proxy;
      break;
    }
    const auto scheme = proxy.find("://");
    if (scheme != std::string::npos) proxy.erase(0, scheme + 3);
    while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
    out += (out.empty() ? "" : ";") + proxy;
  }
  px_proxy_factory_free_proxies(proxies);
  return out;
}

uint64_t nowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

void ProxyManager::Request::onCompleted() {
  std::lock_guard<std::mutex> guard(mutex);
  completed = true;
  cond.notify_all();
}

bool ProxyManager::Request::waitFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(mutex);
  return cond.wait_for(guard, limit, [this] { return completed; });
}

std::shared_ptr<ProxyManager> ProxyManager::instance() {
  static std::shared_ptr<ProxyManager> manager = [] {
    std::shared_ptr<ProxyManager> made(new ProxyManager());
    made->evaluator_ = systemEvaluator;
    std::thread([self = made] { self->run(); }).detach();
    return made;
  }();
  return manager;
}

void ProxyManager::setEvaluator(Evaluator evaluator) {
  std::lock_guard<std::mutex> guard(mutex_);
  evaluator_ = std::move(evaluator);
}

void ProxyManager::setPacUrl(const std::string& pacUrl) {
  std::lock_guard<std::mutex> guard(mutex_);
  pacUrl_ = pacUrl;
  cond_.notify_all();
}

void ProxyManager::addRequest(const std::shared_ptr<Request>& request) {
  std::lock_guard<std::mutex> guard(mutex_);
  queue_.push_back(request);
  cond_.notify_all();
}

std::shared_ptr<ProxyManager::Request> ProxyManager::findProxy(const std::string& url,
                                                               std::chrono::milliseconds limit) {
  auto request = std::make_shared<Request>(url);
  addRequest(request);
  request->waitFor(limit);
  return request;
}

void ProxyManager::run() {
  Log::Logger::instance()->setThreadName("ProxyMgr");
  LOG_EVT("ProxyManager - start ...");
  std::unique_lock<std::mutex> guard(mutex_);
  std::string currentPac = pacUrl_;
  bool logged = false;
  while (running_) {
    if (!logged || currentPac != pacUrl_) {
      currentPac = pacUrl_;
      logged = true;
      if (currentPac.empty())
        LOG_EVT("Init ProxyManager for auto detect");
      else
        LOG_EVT("Init ProxyManager with PAC URL: %s", currentPac.c_str());
    } else if (!queue_.empty()) {
      auto request = queue_.front();
      queue_.pop_front();
      Evaluator evaluator = evaluator_;
      guard.unlock();
      processRequest(request, currentPac, evaluator);
      guard.lock();
    } else {
      cond_.wait_for(guard, std::chrono::seconds(5));
    }
  }
}

void ProxyManager::processRequest(const std::shared_ptr<Request>& request, const std::string& pacUrl,
                                  const Evaluator& evaluator) {
  LOG_EVT("ProxyManager::processRequest('%s') ...", request->url.c_str());
  const uint64_t started = nowMs();
  LOG_EVT("Lookup proxy settings for %s", request->url.c_str());
  const std::string text = evaluator ? evaluator(pacUrl, request->url) : std::string();
  if (text.empty() || text == "direct://") {
    LOG_EVT("Proxy not found.");
  } else {
    std::string host;
    int port = 0;
    takeProxyText(text, host, port);
    {
      std::lock_guard<std::mutex> guard(request->mutex);
      request->host = host;
      request->port = port;
    }
    LOG_EVT("Proxy FOUND: %s:%d in %llu msec", host.c_str(), port,
            static_cast<unsigned long long>(nowMs() - started));
  }
  request->onCompleted();
}

void ProxyManager::takeProxyText(const std::string& answer, std::string& host, int& port) {
  std::string text = answer;
  const auto semicolon = text.find(';');
  if (semicolon != std::string::npos) {
    LOG_WRN("Found few HTTP proxy [%s], use only first", text.c_str());
    text.erase(semicolon);
  }
  const auto colon = text.find(':');
  host = colon == std::string::npos ? text : text.substr(0, colon);
  const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  int parsed = 0;
  const auto [end, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), parsed);
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size())
    LOG_FLT("Can't get proxy port from proxy address %s", text.c_str());
  else
    port = parsed;
}

}  // namespace Connection
