// A softphone client that records what the network side hands it, with the
// test's own thread as its UI thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ServiceTestSupport.h"
#include "spc/AClient.h"

namespace spc_test {

using Clock = std::chrono::steady_clock;

class RecordingClient : public SPC::AClient {
 public:
  using Error = std::tuple<int32_t, int32_t, std::string>;

  explicit RecordingClient(ASIO::Processor& processor) : AClient(processor) { createComponents(); }
  ~RecordingClient() override { shutdown(); }

  void postToUIThread(std::function<void()> task) override { m_ui.post(std::move(task)); }
  // Tasks handed to the UI thread and not run yet.
  size_t queued() { return m_ui.queued(); }
  bool pumpUntil(const std::function<bool()>& condition,
                 std::chrono::seconds limit = std::chrono::seconds(40)) {
    return m_ui.pumpUntil(condition, limit);
  }

  void onStateChanged(State state, State old) override {
    (void)old;
    states.push_back(state);
    stateTimes.push_back(Clock::now());
  }
  void configureSession(const SPP::WelcomeCmd& welcome) override {
    AClient::configureSession(welcome);
    welcomes.push_back(welcome);
  }
  void onError(int32_t kind, int32_t code, const std::string& text) override {
    errors.emplace_back(kind, code, text);
  }
  void onServerLost() override {
    ++serverLost;
    AClient::onServerLost();
  }
  void onLookupResponse(const SPP::LookupResponse& response) override { lookups.push_back(response); }
  void onRefer(const std::string& url) override { refers.push_back(url); }
  void onReady(const std::string& text) override { readies.push_back(text); }
  void handleBye(const std::string& reason) override { byes.push_back(reason); }

  bool hasError(int32_t kind, int32_t code, const std::string& text) const {
    for (const auto& e : errors)
      if (e == Error(kind, code, text)) return true;
    return false;
  }
  bool hasErrorKind(int32_t kind) const {
    for (const auto& e : errors)
      if (std::get<0>(e) == kind) return true;
    return false;
  }

  std::vector<State> states;
  std::vector<Clock::time_point> stateTimes;
  std::vector<SPP::WelcomeCmd> welcomes;
  std::vector<Error> errors;
  std::vector<SPP::LookupResponse> lookups;
  std::vector<std::string> refers, readies, byes;
  int serverLost = 0;

 private:
  TaskQueue m_ui;
};

}  // namespace spc_test
