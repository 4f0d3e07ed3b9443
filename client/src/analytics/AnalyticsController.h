// Usage analytics: the application's usage moments turned into events with
// this program's context and handed to the SDK's dispatcher, which sends
// them on the worker "ANALYTICS". The controller also decides when a new
// analytics session starts ("session_gen") and lets the close wait, with a
// time limit, for the events sent at once.
//
// Thread: UI thread, except the completions of sent events, which arrive on
// the worker and are handed to the UI thread before they touch the count.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/Event.h"
#include "common/Processor.h"
#include "common/Version.h"

namespace tb::Analytics {
class Dispatcher;
}

namespace Controllers {

struct Preferences;

class AnalyticsController : public std::enable_shared_from_this<AnalyticsController> {
 public:
  // Back-end kind to its settings; the application configures kind 0 only.
  using Providers = std::map<int, tb::Analytics::ProviderSettings>;
  using Completion = std::function<void(bool)>;

  static constexpr uint32_t kWaitForCompleteMs = 3000;
  static constexpr int64_t kSessionGapMs = 2 * 3600 * 1000;

  // What the controller reads of the rest of the program. Each default goes
  // through the controller registry or the platform layer; tests replace them.
  struct Neighbours {
    std::function<int32_t()> meetingState;
    std::function<const Preferences*()> preferences;
    std::function<Utils::Version()> appVersion;
    std::function<Utils::Version()> osVersion;
    // The local date and time, to the second, as seconds since 1970-01-01.
    std::function<int64_t()> localNow;
    // Fills the bytes from the cryptographic random generator; false when it fails.
    std::function<bool(uint8_t* bytes, size_t count)> random;
  };

  AnalyticsController();
  ~AnalyticsController();
  AnalyticsController(const AnalyticsController&) = delete;
  AnalyticsController& operator=(const AnalyticsController&) = delete;

  // Starts the worker and makes a new dispatcher on it (its answer is not
  // checked).
  void start();
  // Stops and joins the worker, then destroys the dispatcher: queued events
  // are dropped, requests in flight cancelled.
  void stop();

  void setProviders(Providers providers) { providers_ = std::move(providers); }
  const Providers& providers() const { return providers_; }
  // Replaces the neighbours that are set (empty members keep the defaults).
  void setNeighbours(Neighbours neighbours);
  // The dispatcher's period for queued events, for the dispatchers made by
  // later starts.
  void setDispatchPeriod(std::chrono::milliseconds period) { dispatchPeriod_ = period; }

  // "app_initiation", sent at once and counted until a back-end reports; the
  // action "session_gen" takes the session rule instead.
  void postAppEvent(const std::string& action, const std::string& label = {}, const std::string& value = {});
  // The other categories, queued.
  void postEnterMeetingEvent(const std::string& action, const std::string& label = {});
  void postPostMeetingPopupEvent(const std::string& action, const std::string& label, const std::string& value);
  void postInMeetingEvent(const std::string& action, const std::string& label = {});
  void postLoginEvent(const std::string& action, const std::string& label = {});
  void postPurchaseEvent(const std::string& action, const std::string& label = {});
  void postMeetingTeamchatEvent(const std::string& action);

  // An event with category, action, label, value, client, subscription id
  // and service, named as the first configured back-end names them.
  tb::Analytics::Event makeEvent(const std::string& category, const std::string& action, const std::string& label,
                                 const std::string& value);
  // Queued (post) or at once (send) to back-end 0; completion may be empty.
  void deliverEvent(const tb::Analytics::Event& event, bool queued, Completion completion);
  // A new session when two hours have passed since the last request and no
  // conference is joined; every request moves the mark.
  void onSessionGen(const std::string& value);
  // Runs the callable (with false) once no sent event is left to report, or
  // after 3,000 ms; callables that arrive while a wait runs join it.
  void waitForComplete(std::function<void(bool)> callable);
  const std::string& sessionId() const { return sessionId_; }

  // Counts one event being sent; the callable, called on any thread, lowers
  // the count on the UI thread.
  Completion makeSendCompletion();
  uint32_t pendingSends() const { return pendingSends_; }
  tb::Analytics::Dispatcher* dispatcher() const { return dispatcher_.get(); }

 private:
  std::string keyName(int kind) const;
  void onSendCompleted();
  void endWait(bool met);

  uint32_t pendingSends_ = 0;
  std::vector<std::function<void(bool)>> waiters_;
  ASIO::Processor worker_{"ANALYTICS"};
  Providers providers_;
  std::unique_ptr<tb::Analytics::Dispatcher> dispatcher_;
  std::optional<int64_t> lastSessionCheck_;  // local seconds; none: not a date-time
  std::string sessionId_;
  Neighbours neighbours_;
  std::chrono::milliseconds dispatchPeriod_;
};

// A version-4 UUID in its 36-character lower-case form from 16 random bytes.
std::string uuidV4Text(const uint8_t (&bytes)[16]);

}  // namespace Controllers
