#include "meeting/securitycode/SecurityCodeController.h"

#include <algorithm>

#include "common/Logger.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {
// The code cannot be asked for yet: the start fails with this error.
constexpr int32_t kCodeUnavailable = -1;
}  // namespace

void TaskSecurityCode::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    LOG_WRN("[meeting] The meeting is protected by a security code, which cannot be asked for");
    succeeded = false;
    error = kCodeUnavailable;
  }
}

std::shared_ptr<TaskSecurityCode> SecurityCodeController::makeTask(
    bool /*host*/, const std::shared_ptr<web::Subscription>& subscription, const std::string& /*currentCode*/) {
  if (!subscription) return nullptr;
  const auto& scope = subscription->resource_password_scope;
  if (std::find(scope.begin(), scope.end(), "meeting") == scope.end()) return nullptr;
  return std::make_shared<TaskSecurityCode>();
}

}  // namespace Meeting
