#include "analytics/AnalyticsController.h"

#include "application/MessageWindow.h"
#include "async/WaitForWithTimeoutTask.h"
#include "common/Logger.h"

namespace Controllers {

void AnalyticsController::start() {
  LOG_DBG("[analytics] AnalyticsController::start");
  worker_.start();
}

void AnalyticsController::stop() {
  LOG_DBG("[analytics] AnalyticsController::stop");
  worker_.stop(true);
}

void AnalyticsController::postAppEvent(const std::string& action, const std::string& label,
                                       const std::string& category, const std::string& value) {
  (void)value;
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", category.c_str(), action.c_str(), label.c_str());
  // Start-up and close events are sent at once, the others queued. No
  // dispatcher exists yet in this build, so the event is dropped; that is the
  // expected state of every run, not a fault, hence INF rather than FLT.
  if (category == "app_initiation")
    LOG_INF("[analytics] Couldn't send event - no dispatcher");
  else
    LOG_INF("[analytics] Couldn't post event - no dispatcher");
}

void AnalyticsController::postPurchaseEvent(const std::string& action, const std::string& label) {
  postAppEvent(action, label, "purchase", "");
}

void AnalyticsController::postLoginEvent(const std::string& action, const std::string& label) {
  postAppEvent(action, label, "login", "");
}

void AnalyticsController::postEnterMeetingEvent(const std::string& action, const std::string& label) {
  postAppEvent(action, label, "enter_meeting", "");
}

void AnalyticsController::postInMeetingEvent(const std::string& action, const std::string& label) {
  postAppEvent(action, label, "in_meeting", "");
}

void AnalyticsController::postMeetingTeamchatEvent(const std::string& action, const std::string& label) {
  postAppEvent(action, label, "meeting_teamchat", "");
}

std::function<void()> AnalyticsController::makeSendCompletion() {
  ++pending_;
  std::weak_ptr<AnalyticsController> weak = weak_from_this();
  return [weak] {
    if (auto self = weak.lock()) self->onEventHandled();
  };
}

void AnalyticsController::onEventHandled() {
  std::weak_ptr<AnalyticsController> weak = weak_from_this();
  Application::runOnUIThread([weak] {
    auto self = weak.lock();
    if (self && self->pending_ > 0) --self->pending_;
  });
}

void AnalyticsController::waitForComplete(std::function<void()> callable, uint32_t timeLimitMs) {
  if (pending_ == 0) {
    callable();
    return;
  }
  waiting_.push_back(std::move(callable));
  if (waiting_.size() != 1) return;
  LOG_EVT("[analytics] Wait for complete");
  std::weak_ptr<AnalyticsController> weak = weak_from_this();
  async::waitForWithTimeout(
      [weak] {
        auto self = weak.lock();
        return !self || self->pending_ == 0;
      },
      [weak](bool success) {
        if (auto self = weak.lock()) self->runWaiting(success);
      },
      timeLimitMs);
}

void AnalyticsController::runWaiting(bool success) {
  LOG_EVT("[analytics] Completed. Success=%s", success ? "yes" : "no");
  std::vector<std::function<void()>> waiting;
  waiting.swap(waiting_);
  for (auto& callable : waiting) callable();
}

}  // namespace Controllers
