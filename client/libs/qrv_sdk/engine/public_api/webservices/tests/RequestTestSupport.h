// A worker loop, a delegate that records every report, and reply texts for
// the request and container tests against the scripted loopback peer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "webservices/HTTPRequest.h"

namespace qrv_test {

struct Report {
  enum Kind { Done, Failed, Progress } kind;
  const tb::HTTPRequest* request;
  std::string text;
  int32_t code = 0;
  uint64_t done = 0, total = 0;
};

// Thread-safe journal of reports with waiting.
class Journal {
 public:
  void add(Report r) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_reports.push_back(std::move(r));
    }
    m_cond.notify_all();
  }
  std::vector<Report> reports() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reports;
  }
  // Outcomes (done or failed), in order.
  std::vector<Report> outcomes() {
    std::vector<Report> out;
    for (auto& r : reports())
      if (r.kind != Report::Progress) out.push_back(r);
    return out;
  }
  bool waitOutcomes(size_t count, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      size_t n = 0;
      for (auto& r : m_reports) n += r.kind != Report::Progress;
      return n >= count;
    });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<Report> m_reports;
};

class RecordingDelegate : public tb::HTTPRequest::HTTPRequestDelegate {
 public:
  explicit RecordingDelegate(Journal& journal) : m_journal(journal) {}
  void onRequestDone(const tb::HTTPRequest::Ptr& r) override {
    m_journal.add({Report::Done, r.get(), {}, 0, 0, 0});
  }
  void onRequestFailed(const tb::HTTPRequest::Ptr& r, const std::string& text, int32_t code) override {
    m_journal.add({Report::Failed, r.get(), text, code, 0, 0});
  }
  void onProgress(const tb::HTTPRequest::Ptr& r, uint64_t done, uint64_t total) override {
    m_journal.add({Report::Progress, r.get(), {}, 0, done, total});
  }

 private:
  Journal& m_journal;
};

// A started worker loop for the requests; stopped and joined at the end.
class Worker {
 public:
  Worker() : m_processor("WEBTEST") {
    m_processor.start();
    m_processor.waitStarted();
  }
  ~Worker() { m_processor.stop(true); }
  ASIO::EventLoop* loop() { return &m_processor; }
  // Runs f on the loop and waits for it.
  void sync(const std::function<void()>& f) {
    std::mutex lock;
    std::condition_variable cond;
    bool ran = false;
    m_processor.post([&] {
      f();
      std::lock_guard<std::mutex> guard(lock);
      ran = true;
      cond.notify_all();
    });
    std::unique_lock<std::mutex> wait(lock);
    cond.wait(wait, [&] { return ran; });
  }

 private:
  ASIO::Processor m_processor;
};

inline std::string reply(const std::string& status, const std::string& contentType,
                         const std::string& body) {
  std::string r = "HTTP/1.1 " + status + "\r\n";
  if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

}  // namespace qrv_test
