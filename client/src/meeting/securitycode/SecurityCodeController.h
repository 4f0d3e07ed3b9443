// The meeting security code: a meeting whose owner's subscription protects
// "meeting" is joined only with its code. The join task asks the controller
// for a code; a joining user is shown the security-code screen, each code
// typed there is checked with the web service (retries unlimited, a cancel
// ends the join), and the accepted code is handed to the SDK session when it
// asks for the meeting password. A host uses the password of his own
// subscription and is asked nothing.
//
// One controller per meeting: the meeting controller makes it on first use
// and drops it when the meeting ends, so no code outlives its meeting.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "async/Job.h"
#include "meetingclient/Notifications.h"
#include "webapi/TaskWSCall.h"

namespace web {
struct Subscription;
}

namespace Meeting {

// Shows the security-code screen, waits for a code (or a cancel), checks it
// and asks again until a code is accepted or the user cancels. Finished:
// verified tells whether code was accepted; status is the last check's
// (0 accepted, -2 when no check ran).
class TaskSecurityCode : public async::task<TaskSecurityCode> {
 public:
  std::string meetingUrl;
  bool verified = false;
  int32_t status = -2;
  bool cancelled = false;
  std::string code;
  // An answer (a code or a cancel) waits to be processed.
  bool codeEntered = false;
  std::shared_ptr<WebAPI::TaskWSCall_checkMeetingPassword> checkTask;

  // The join gave up (it was cancelled): the next step leaves the screen
  // and finishes the task unverified, even while a check runs.
  void abandon() { abandoned_ = true; }

 protected:
  void run() override;

 private:
  bool abandoned_ = false;
};

class SecurityCodeController : public tb::SessionNotificationsNullDelegate,
                               public std::enable_shared_from_this<SecurityCodeController> {
 public:
  // Listens for the session's password request from here on.
  SecurityCodeController();
  ~SecurityCodeController() override;
  SecurityCodeController(const SecurityCodeController&) = delete;
  SecurityCodeController& operator=(const SecurityCodeController&) = delete;

  // Called by the join task once the meeting's subscription is loaded. No
  // task when the subscription does not protect "meeting", or for a host,
  // whose own password goes to codeOut (and becomes the controller's code).
  // Otherwise the task that asks the user, which the caller steps until it
  // has finished.
  virtual std::shared_ptr<TaskSecurityCode> requestSecurityCode(
      bool host, const std::shared_ptr<web::Subscription>& subscription, std::string& codeOut);

  // The user's answer from the security-code screen: a code, or a cancel.
  // Runs one step of the task at once; without a task it only warns.
  void enterSecurityCode(const std::string& code, bool cancel);

  // The task that waits for the user; empty when none runs.
  const std::shared_ptr<TaskSecurityCode>& task() const { return task_; }
  // The last accepted code; empty until one is.
  const std::string& code() const { return code_; }

  // The session asks for the meeting password: answered once, with the
  // accepted code.
  void onPasswordRequired() override;

 private:
  std::shared_ptr<TaskSecurityCode> task_;
  std::string code_;
  bool listening_ = false;
};

}  // namespace Meeting
