// Evaluates PAC scripts and automatic detection on the worker "ProxyMgr".
// Callers queue a request and wait for it; the worker lives until the
// process ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Connection {

class ProxyManager : public std::enable_shared_from_this<ProxyManager> {
 public:
  struct Request {
    explicit Request(std::string u) : url(std::move(u)) {}
    std::string url;
    bool completed = false;
    std::string host;
    int port = 0;
    std::mutex mutex;
    std::condition_variable cond;

    void onCompleted();
    // True once completed, false when the limit passed first.
    bool waitFor(std::chrono::milliseconds limit);
  };

  // Answers the proxy text for (PAC URL, URL): "host:port", "direct://" or
  // empty for none. An empty PAC URL means automatic detection.
  using Evaluator = std::function<std::string(const std::string& pacUrl, const std::string& url)>;

  static std::shared_ptr<ProxyManager> instance();

  void setPacUrl(const std::string& pacUrl);
  // Queues a request for the URL and waits for it at most `limit`; the
  // caller checks `completed`.
  std::shared_ptr<Request> findProxy(const std::string& url, std::chrono::milliseconds limit);

  // The evaluator the worker runs (the system's by default); for tests.
  void setEvaluator(Evaluator evaluator);

  // Parses an evaluator's answer into host and port, with the log lines.
  static void takeProxyText(const std::string& text, std::string& host, int& port);

 private:
  ProxyManager() = default;
  void addRequest(const std::shared_ptr<Request>& request);
  void run();
  void processRequest(const std::shared_ptr<Request>& request, const std::string& pacUrl,
                      const Evaluator& evaluator);

  std::mutex mutex_;
  std::condition_variable cond_;
  bool running_ = true;
  std::string pacUrl_;
  std::deque<std::shared_ptr<Request>> queue_;
  Evaluator evaluator_;
};

}  // namespace Connection
