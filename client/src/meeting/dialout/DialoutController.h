// Dial-outs of one meeting: the meeting calls the local user's own phone (a
// call-me dial-out, which carries his participant PIN so the call becomes
// his audio) or somebody else's (an invitation, a new participant). Each
// accepted request becomes a TaskStartDialout that waits for the session to
// be joined, sends the request and follows the session's dial-out notices,
// reporting the start and, for a call of the local user, the completion.
//
// The meeting controller makes the controller when the lobby starts and
// stops it at the meeting's end. The pages read the state through the
// "Dialout" script object and follow "dialout-change"; the lobby and the
// invitation follow callStatusChanged.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "application/async/Job.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

// 0 requested, 1 call started, 2 start failed, 3 call complete.
enum class DialoutCallStatus : int32_t { requested = 0, started = 1, startFailed = 2, complete = 3 };

// What a task reports: ok, and 0, the leg's DialoutState or 7 (cancelled).
struct DialoutCallResult {
  bool ok = false;
  int32_t code = 0;
};

class IDialoutCallStatus {
 public:
  virtual void onCallStartResult(DialoutCallResult result) = 0;
  virtual void onCallComplete(DialoutCallResult result) = 0;

 protected:
  ~IDialoutCallStatus() = default;
};

// The number rule of the dial-out form: without "+", "(", ")", blanks, "-"
// and ".", 4 to 15 decimal digits.
bool isValidDialoutNumber(const std::string& number);

class TaskStartDialout : public async::task<TaskStartDialout>, public tb::SessionNotificationsNullDelegate {
 public:
  TaskStartDialout(bool invite, std::string number, std::shared_ptr<web::Subscription> subscription,
                   std::weak_ptr<IDialoutCallStatus> status);
  ~TaskStartDialout() override;

  // Sends the dial-out; false when it cannot (no toll number to call from).
  bool start();
  // Each reports once and steps the task at once.
  void reportStartResult(DialoutCallResult result);
  void reportComplete(DialoutCallResult result);
  // Ends the task: a request still waiting for its start fails (7).
  void cancel();

  void onSessionJoined() override { joined = true; }
  void onDialoutCreated(const tb::types::SessionId& id) override;
  void onDialoutFailed(unsigned code) override;
  void onDialoutStateChanged(const tb::types::SessionId& id, tb::types::DialoutState state) override;

  const bool invite;
  const std::string number;
  const std::shared_ptr<web::Subscription> subscription;
  // The toll number the call is placed from; set when the request is sent.
  web::DialInNumber callFrom;
  bool cancelled = false;
  bool joined = false;
  bool startReported = false;
  bool completeReported = false;
  DialoutCallResult startResult;
  tb::types::SessionId dialoutId;

 protected:
  void run() override;

 private:
  void listen(bool on);

  // The controller that made the task, held weakly: it may be dropped first.
  std::weak_ptr<IDialoutCallStatus> status_;
  bool listening_ = false;
  bool sent_ = false;
};

class DialoutController : public Controllers::WithStateChangedSignal,
                          public std::enable_shared_from_this<DialoutController>,
                          public tb::SessionNotificationsNullDelegate,
                          public IDialoutCallStatus {
 public:
  struct State {
    // A request was accepted and its start result has not come yet.
    bool progress = false;
    // A dial-out of the local user is under way.
    bool dialout_progress = false;
    // The last error, translated; emptied by an accepted request.
    std::string error;
  };
  // One dial-out of the local user, as the lobby shows it: the number the
  // call comes from.
  struct Request {
    std::string fromNumber;
  };

  DialoutController(std::shared_ptr<web::Subscription> subscription, bool host);
  ~DialoutController() override;

  // Checks and starts a dial-out: true when the request was accepted.
  bool startDialout(bool invite, const std::string& phone);
  bool dialout(bool invite, const std::string& phone) { return startDialout(invite, phone); }
  // Cancels the waiting request and the running call.
  void stop();

  void onCallStartResult(DialoutCallResult result) override;
  void onCallComplete(DialoutCallResult result) override;
  void onOwnRoleChanged(tb::types::CallRole role) override { host = role == tb::types::CallRole::Moderator; }

  const std::shared_ptr<TaskStartDialout>& pendingTask() const { return pendingTask_; }
  const std::shared_ptr<TaskStartDialout>& activeTask() const { return activeTask_; }

  const std::shared_ptr<web::Subscription> subscription;
  bool host;
  bool stopped = false;
  State state;
  // The calls of pendingTask and activeTask as the lobby reads them.
  std::optional<Request> activeRequest;
  std::optional<Request> pendingRequest;
  // (invitation flag, status) of every change of a call.
  boost::signals2::signal<void(bool, DialoutCallStatus)> callStatusChanged;

 private:
  void syncRequests();

  std::shared_ptr<TaskStartDialout> pendingTask_;
  std::shared_ptr<TaskStartDialout> activeTask_;
};

}  // namespace Meeting
