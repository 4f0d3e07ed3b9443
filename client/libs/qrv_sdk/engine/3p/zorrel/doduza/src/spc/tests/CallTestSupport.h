// A softphone client that keeps its calls the library's way and records the
// events it raises, with the test's own thread as its UI thread, an uptime
// clock the test may set and a reconnect timer the test may fire by hand.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ServiceTestSupport.h"
#include "spc/ACall.h"
#include "spc/AClient.h"
#include "spc/AHistory.h"
#include "spc/UITimer.h"

namespace spc_test {

// Remembers every delay it is started with; fire() delivers an expiry as the
// processor would.
class ManualTimer : public SPC::UICallTimer {
 public:
  using UICallTimer::UICallTimer;
  void start(uint32_t ms) override {
    starts.push_back(ms);
    UICallTimer::start(ms);
  }
  void fire() { deliver(); }
  std::vector<uint32_t> starts;
};

// Waits a tenth of each delay it is started with: for tests about what a
// reconnection does, not when it comes.
class QuickTimer : public SPC::UICallTimer {
 public:
  using UICallTimer::UICallTimer;
  void start(uint32_t ms) override { UICallTimer::start(ms / 10); }
};

class CountingHistory : public SPC::AHistory {
 public:
  using AHistory::AHistory;
  void onConnected() override { ++loads; }
  int loads = 0;
};

class EventClient : public SPC::AClient {
 public:
  using Finished = std::pair<uint64_t, std::string>;

  explicit EventClient(ASIO::Processor& processor, bool manualTimer = false)
      : AClient(processor), m_manualTimer(manualTimer) {
    createComponents();
  }
  ~EventClient() override { shutdown(); }

  void postToUIThread(std::function<void()> task) override { m_ui.post(std::move(task)); }
  size_t queued() { return m_ui.queued(); }
  // One turn of the UI loop: what was queued before it began.
  void turn() { m_ui.turn(); }
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(40)) {
    return m_ui.pumpUntil(condition, limit);
  }

  // The test clock, in milliseconds; unset: the process clock.
  std::optional<uint64_t> nowMs;
  // Set before the first connect: the reconnect timer waits a tenth of each
  // delay (see QuickTimer).
  bool quickReconnects = false;
  ManualTimer* manualTimer() { return static_cast<ManualTimer*>(reconnectTimer()); }
  int historyLoads() const { return static_cast<CountingHistory*>(history())->loads; }

  void onStateChanged(State state, State old) override {
    (void)old;
    states.push_back(state);
  }
  void onSessionReady(const std::string& text) override { readies.push_back(text); }
  void onConnectionAlive() override { ++alive; }
  void onBye(const std::string& reason) override {
    byes.push_back(reason);
    AClient::onBye(reason);
  }
  void onBlocked(const std::string& reason) override { blocked.push_back(reason); }
  void onNewCall(SPC::ACall* call) override { newCalls.push_back(call->id()); }
  void onCallChanged(SPC::ACall* call) override { changed.push_back(call->id()); }
  void onCallFinished(SPC::ACall* call, const std::string& reason) override {
    finished.emplace_back(call->id(), reason);
    finishedCalls.push_back(call);
  }
  void onNumberLookupResult(const LookupResult& result) override {
    ++lookups;
    lookupUsers.push_back(result.userId);
    AClient::onNumberLookupResult(result);
  }
  void onError(int32_t kind, int32_t code, const std::string& text) override {
    errors.push_back(std::to_string(kind) + " " + std::to_string(code) + " " + text);
  }

  bool hasFinished(uint64_t id, const std::string& reason) const {
    for (const auto& f : finished)
      if (f == Finished(id, reason)) return true;
    return false;
  }
  bool finishedCall(const SPC::ACall* call, const std::string& reason) const {
    for (size_t i = 0; i < finishedCalls.size(); ++i)
      if (finishedCalls[i] == call && finished[i].second == reason) return true;
    return false;
  }

  using AClient::reconnectTimer;

  std::vector<State> states;
  std::vector<std::string> readies, byes, blocked, errors, lookupUsers;
  std::vector<uint64_t> newCalls, changed;
  std::vector<Finished> finished;
  // Pointers only for identity: the calls may be gone.
  std::vector<const SPC::ACall*> finishedCalls;
  int alive = 0;
  int lookups = 0;

 protected:
  uint64_t uptimeMs() const override { return nowMs ? *nowMs : AClient::uptimeMs(); }
  SPC::AHistory* createHistory(SPC::NetClient* netClient) override { return new CountingHistory(netClient); }
  SPC::UICallTimer* createReconnectTimer(std::function<bool()> callable) override {
    if (m_manualTimer) return new ManualTimer(netClient(), std::move(callable), true);
    if (quickReconnects) return new QuickTimer(netClient(), std::move(callable), true);
    return AClient::createReconnectTimer(std::move(callable));
  }

 private:
  bool m_manualTimer;
  TaskQueue m_ui;
};

// A CALL record.
inline SPP::CallInfo callRecord(uint64_t id, int32_t direction, int32_t status, const std::string& remote,
                                const std::string& destination = "", bool master = false) {
  SPP::CallInfo info;
  info.id = id;
  info.direction = direction;
  info.status = status;
  info.remote = remote;
  info.local = "15551234567";
  info.destination = destination;
  info.master = master;
  return info;
}

}  // namespace spc_test
