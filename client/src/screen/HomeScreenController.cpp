#include "screen/HomeScreenController.h"

#include "common/Logger.h"

namespace Screen {

void HomeScreenController::init() {
  LOG_DBG("[home] HomeScreenController::init");
}

void HomeScreenController::submitJoinForm(const JoinForm& form, const std::optional<std::string>& option) {
  (void)option;
  LOG_INF("[home] submitJoinForm: meeting %s, name %s, remember %d", form.meetingId.c_str(), form.name.c_str(),
          form.persist ? 1 : 0);
  lastJoinForm_ = form;
}

void HomeScreenController::setPage(int page, bool notify) {
  (void)notify;
  const int old = page_;
  page_ = page;
  if ((old == kSsoWaitPage) != (page == kSsoWaitPage) && ssoWaitChanged) ssoWaitChanged();
}

void HomeScreenController::home() {
  setPage(kHomePage, true);
}

void HomeScreenController::activate(bool active) {
  active_ = active;
}

void HomeScreenController::onEnterConferenceResult(int kind) {
  LOG_INF("[home] meeting result %d", kind);
}

void HomeScreenController::clearConnections() {}

}  // namespace Screen
