// Helpers of the data-protocol client tests: a listener that records every
// event as a line of text, and a worker to run sessions on.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Processor.h"
#include "qrv_test/LogCapture.h"
#include "libnode/Data.h"
#include "libnode/IEventListener.h"
#include "qrv_test/Eventually.h"

namespace node_test {

using namespace std::chrono_literals;

// Records "state N", "node-data SENDER BYTES", "dc-data SOURCE BYTES", "joined C", "kicked C", "declined NAME/REASON",
// "strm-declined C NAME/REASON" and "destroyed". A hook, when set, runs inside
// every event after it is recorded, on the event's thread.
class RecordingListener : public DP::IEventListener {
 public:
  void detstroyEventListener() override { record("destroyed"); }
  void onSrvConnectionChanged(uint32_t state) override { record("state " + std::to_string(state)); }
  void onCnfJoined(uint32_t id) override { record("joined " + std::to_string(id)); }
  void onCnfKicked(uint32_t id) override { record("kicked " + std::to_string(id)); }
  void onCnfDeclined(const char* name, const char* reason) override {
    record(std::string("declined ") + name + "/" + reason);
  }
  void onAddNewNode(uint32_t node, uint32_t cnf) override { record(numbers("new-node", node, cnf)); }
  void onGetNodeInfo(uint32_t node, uint32_t cnf) override { record(numbers("node-info", node, cnf)); }
  void onNodeLeave(uint32_t node, uint32_t cnf) override { record(numbers("node-leave", node, cnf)); }
  void onNodeData(uint32_t sender, RefObj::Ptr& data) override {
    const auto* d = data.as<DP::Data>();
    record("node-data " + std::to_string(sender) + " " +
           std::string(reinterpret_cast<const char*>(d->data()), d->size()));
  }
  void onDCNodeData(const Utils::StrRef& source, const void* data, uint32_t size) override {
    record("dc-data " + source.str() + " " + std::string(static_cast<const char*>(data), size));
  }
  void onStrmStarted(uint32_t cnf, uint32_t strm) override { record(numbers("strm-started", cnf, strm)); }
  void onStrmJoined(uint32_t cnf, uint32_t strm) override { record(numbers("strm-joined", cnf, strm)); }
  void onStrmData(uint32_t cnf, uint32_t strm) override { record(numbers("strm-data", cnf, strm)); }
  void onStrmRData(uint32_t cnf, uint32_t strm) override { record(numbers("strm-rdata", cnf, strm)); }
  void onStrmStoped(uint32_t cnf, uint32_t strm) override { record(numbers("strm-stoped", cnf, strm)); }
  void onStrmDeclined(uint32_t cnf, const char* name, const char* reason) override {
    record("strm-declined " + std::to_string(cnf) + " " + name + "/" + reason);
  }

  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  size_t count(const std::string& event) {
    auto all = events();
    return static_cast<size_t>(std::count(all.begin(), all.end(), event));
  }
  // The states in order.
  std::vector<uint32_t> states() {
    std::vector<uint32_t> out;
    for (const std::string& e : events())
      if (e.rfind("state ", 0) == 0) out.push_back(static_cast<uint32_t>(std::stoul(e.substr(6))));
    return out;
  }
  // Waits until the event has been recorded `times` times in all.
  bool waitFor(const std::string& event, size_t times = 1, std::chrono::milliseconds timeout = 15s) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] {
      return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), event)) >= times;
    });
  }
  void clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
  }

  std::function<void(const std::string&)> hook;

 private:
  static std::string numbers(const char* what, uint32_t a, uint32_t b) {
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
  }
  void record(const std::string& event) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_events.push_back(event);
    }
    m_changed.notify_all();
    if (hook) hook(event);
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_events;
};

// A started worker thread; drain() returns once everything posted before it
// has run.
class Worker {
 public:
  Worker() : processor("DPTEST") { processor.start(); }
  ~Worker() {
    drain();
    processor.stop(true);
  }
  // Runs fn on the processor and waits for it.
  template <class Fn>
  void onLoop(Fn fn) {
    std::promise<void> done;
    processor.post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  void drain() {
    for (int round = 0; round < 3; ++round) {
      // Steps may post further steps (a release posts the deletion).
      std::promise<void> done;
      processor.post([&done] { done.set_value(); });
      done.get_future().wait();
    }
  }
  ASIO::Processor processor;
};

// A captured log line holds the text.
inline bool logHas(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const std::string& m : log->messages())
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// Polls the condition until it holds or the time is up.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 15s) {
  return qrv_test::eventually(condition, timeout, 20ms);
}

}  // namespace node_test
