// Usage analytics: events posted by the application, sent by the SDK's
// dispatcher on the worker "ANALYTICS".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Processor.h"

namespace Controllers {

// One back-end: the collector's address and two further texts.
struct AnalyticsProvider {
  std::string url;
  std::string account;
  std::string extra;
  bool operator==(const AnalyticsProvider&) const = default;
};

// Thread: UI thread, except onEventHandled, which any thread may call.
class AnalyticsController : public std::enable_shared_from_this<AnalyticsController> {
 public:
  // Provider kinds: 0 the service's own collector, 1 and 2 the other two.
  using Providers = std::map<int, AnalyticsProvider>;

  static constexpr uint32_t kWaitForCompleteMs = 3000;

  void start();
  void stop();

  void setProviders(Providers providers) { providers_ = std::move(providers); }
  const Providers& providers() const { return providers_; }

  // No dispatcher is built yet: the event is logged as not sent and dropped.
  // It raises no count, since nothing would ever complete it and the close
  // would wait out its whole time limit for it.
  void postAppEvent(const std::string& action, const std::string& label,
                    const std::string& category, const std::string& value);
  // The completion of one event handed to a back-end: the count of events
  // being sent goes up now and down once the callable has run (on any thread).
  // The same with the category of each family of usage events.
  void postPurchaseEvent(const std::string& action, const std::string& label = {});
  void postLoginEvent(const std::string& action, const std::string& label = {});
  void postEnterMeetingEvent(const std::string& action, const std::string& label = {});
  void postInMeetingEvent(const std::string& action, const std::string& label = {});
  void postMeetingTeamchatEvent(const std::string& action, const std::string& label = {});
  std::function<void()> makeSendCompletion();
  // The SDK has handled one posted event; the count goes down on the UI thread.
  void onEventHandled();

  // Runs the callable once no posted event is left to complete, or after the
  // time limit at the latest; callables that arrive while a wait runs join it.
  void waitForComplete(std::function<void()> callable, uint32_t timeLimitMs = kWaitForCompleteMs);

  uint32_t pendingEvents() const { return pending_; }

 private:
  void runWaiting(bool success);

  ASIO::Processor worker_{"ANALYTICS"};
  Providers providers_;
  uint32_t pending_ = 0;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace Controllers
