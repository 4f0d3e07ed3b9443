#include "meeting/securitycode/SecurityCodeController.h"

#include <algorithm>

#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "meeting/Session.h"
#include "meetingclient/MeetingClient.h"
#include "screen/ScreenControl.h"
#include "webapi/webdata/AccountRecords.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

// Shows the security-code screen with these flags.
void showScreen(bool progress, bool error) {
  if (auto screen = Screen::screenControl()) screen->showSecurityCode(Screen::SecurityCode{progress, error});
}

// Back to the screen shown before the security-code screen.
void leaveScreen() {
  if (auto screen = Screen::screenControl()) screen->leaveSecurityCode();
}

bool protectsMeeting(const web::Subscription& subscription) {
  const auto& scope = subscription.resource_password_scope;
  return std::find(scope.begin(), scope.end(), "meeting") != scope.end();
}

}  // namespace

void TaskSecurityCode::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    showScreen(false, false);
    codeEntered = false;
    for (;;) {
      while (!codeEntered && !abandoned_) BOOST_ASIO_CORO_YIELD;
      if (abandoned_) {
        leaveScreen();
        return;
      }
      if (cancelled) {
        LOG_EVT("[security_code] Cancelled");
        leaveScreen();
        return;
      }
      {
        tb::web::VerifyMeetingPassword parameters;
        parameters.useTokenStore = true;
        parameters.meetingUrl = meetingUrl;
        parameters.resource = "meeting";
        parameters.password = code;
        checkTask = std::make_shared<WebAPI::TaskWSCall_checkMeetingPassword>();
        checkTask->start(parameters);
      }
      status = -2;
      showScreen(true, false);
      LOG_EVT("[security_code] Checking ...");
      while (!abandoned_ && !checkTask->step()) BOOST_ASIO_CORO_YIELD;
      if (abandoned_) {
        leaveScreen();
        return;
      }
      status = checkTask->result().status;
      // The service may refuse in the reply's text alone: that is no
      // acceptance either.
      if (status == 0 && (!checkTask->result().value || !checkTask->result().value->error.empty()))
        status = WebAPI::Denied;
      if (status == 0) break;
      LOG_EVT("[security_code] Code is invalid");
      showScreen(false, true);
      codeEntered = false;
    }
    // The accepted code is the one checked: a cancel given meanwhile
    // emptied code.
    code = checkTask->params.password;
    cancelled = false;
    verified = true;
    LOG_EVT("[security_code] Password OK");
    leaveScreen();
  }
}

SecurityCodeController::SecurityCodeController() {
  notificationAdaptors().session.subscribe(this);
  listening_ = true;
}

SecurityCodeController::~SecurityCodeController() {
  if (listening_) notificationAdaptors().session.unsubscribe(this);
}

std::shared_ptr<TaskSecurityCode> SecurityCodeController::requestSecurityCode(
    bool host, const std::shared_ptr<web::Subscription>& subscription, std::string& codeOut) {
  if (!subscription || !protectsMeeting(*subscription)) return nullptr;
  if (host) {
    // The host's own password also answers the session's password request.
    codeOut = subscription->resource_password;
    code_ = subscription->resource_password;
    return nullptr;
  }
  auto task = std::make_shared<TaskSecurityCode>();
  task->meetingUrl = subscription->meeting_url;
  task_ = task;
  async::addCompletionCallback(task, [self = shared_from_this(), task] {
    if (task->verified) {
      LOG_EVT("[meeting] Obtained security code OK");
      self->code_ = task->code;
    }
    if (self->task_ == task) self->task_.reset();
  });
  return task;
}

void SecurityCodeController::enterSecurityCode(const std::string& code, bool cancel) {
  if (!task_) {
    LOG_WRN("[meeting] No security code task is in progress");
    return;
  }
  // Held: the step may finish the task, whose completion drops it here.
  const std::shared_ptr<TaskSecurityCode> task = task_;
  if (cancel) {
    task->cancelled = true;
    task->code.clear();
  } else {
    // A code typed after a cancel that came during a check takes the
    // cancel back: the user chose to go on.
    task->cancelled = false;
    task->code = code;
  }
  task->codeEntered = true;
  task->step();
}

void SecurityCodeController::onPasswordRequired() {
  if (auto session = activeMeetingSession()) {
    LOG_EVT("[meeting] providing security code");
    session->providePassword(task_ && task_->verified ? task_->code : code_);
  }
  if (listening_) {
    notificationAdaptors().session.unsubscribe(this);
    listening_ = false;
  }
}

}  // namespace Meeting
