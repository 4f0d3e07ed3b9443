/*
 * Places a phone call for each accepted request and turns the session's notices about it into
 * state and signals. startDialout() checks the request, makes a task and hands it to the task
 * list; the task's coroutine waits for the join, sends the request and then waits for flags that
 * the notice handlers set. Results come back through IDialoutCallStatus, the start before the
 * completion and neither more than once per task. The controller holds the task as pending until
 * its start is reported, then as active if the call is the local user's own.
 */
#include "meeting/dialout/DialoutController.h"

#include "account/SubscriptionQuery.h"
#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "utils/TextUtils.h"

namespace Meeting {

namespace {

// The conference has been entered: it runs or is being left.
bool conferenceEntered() {
  auto controller = Application::App::getMeetingController();
  return controller && controller->currentMeetingState() >= kMeetingRunning;
}

std::string callFromText(const web::DialInNumber& number) {
  return !number.international_format.empty() ? number.international_format : number.dial_in_number;
}

}  // namespace

// Punctuation does not count towards the length: "+1 (555) 010-0199" is checked as 15550100199, 11
// digits, and passes, while "12-3" leaves three digits and fails.
bool isValidDialoutNumber(const std::string& number) {
  return Utils::isValidPhoneNumber(Utils::cleanPhoneNumber(number, false));
}

// --- the task ------------------------------------------------------------------

TaskStartDialout::TaskStartDialout(bool invite, std::string number, std::shared_ptr<web::Subscription> subscription,
                                   std::weak_ptr<IDialoutCallStatus> status)
    : invite(invite), number(std::move(number)), subscription(std::move(subscription)), status_(std::move(status)) {}

TaskStartDialout::~TaskStartDialout() { listen(false); }

// The session keeps a plain pointer to the task, so the destructor has to end the subscription
// too; listening_ makes repeated calls harmless.
void TaskStartDialout::listen(bool on) {
  if (on == listening_) return;
  if (on)
    notificationAdaptors().session.subscribe(this);
  else
    notificationAdaptors().session.unsubscribe(this);
  listening_ = on;
}

// Resumes after the last yield each time the task is stepped. Locals do not survive a yield, so
// whatever the waits depend on is a member.
void TaskStartDialout::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    listen(true);
    // A dial-out placed during a running meeting must not wait for a join notice that has already
    // gone by.
    joined = conferenceEntered();
    while (!joined && !cancelled) BOOST_ASIO_CORO_YIELD;
    if (cancelled) {
      listen(false);
      return;
    }
    if (!sent_) {
      // Set before start(), because a failed start reports at once and so steps the task from
      // inside this run; the code entered again must not send a second time.
      sent_ = true;
      if (!start()) reportStartResult({false, 0});
    }
    while (!startReported) BOOST_ASIO_CORO_YIELD;
    // An invitation ends with its start result; only the local user's own call is followed to its
    // completion.
    if (startResult.ok && !invite && !cancelled) {
      while (!completeReported) BOOST_ASIO_CORO_YIELD;
    }
    listen(false);
  }
}

bool TaskStartDialout::start() {
  LOG_EVT("[diaout] Dialout to: %s", number.c_str());
  if (!subscription || subscription->toll_numbers.empty()) return false;
  callFrom = subscription->toll_numbers.front();
  std::string pin;
  if (!invite) {
    auto controller = Application::App::getMeetingController();
    if (auto conference = controller ? controller->conference() : nullptr) pin = conference->pin();
  }
  // Without a session to send it through, the request could not be sent:
  // that is a failed start, not a call still being set up.
  auto session = activeMeetingSession();
  auto* feature = session ? session->dialoutFeature() : nullptr;
  // Returning here, before the attendee manager is touched, keeps a request that was not sent from
  // leaving a pending number behind.
  if (!feature) return false;
  if (auto attendees = currentAttendeeManager()) {
    if (auto dialouts = attendees->dialOutManager()) {
      dialouts->pendingPstnNumber = number;
      // True for an invitation, which carries no PIN, and also for an own call when no conference
      // PIN is found.
      dialouts->pendingPstnKeep = pin.empty();
    }
  }
  feature->dialout(number, callFrom.dial_in_number, subscription->access_code, pin);
  return true;
}

// The flag is set before the callback and the step, so a report arriving from inside either of
// them is dropped.
void TaskStartDialout::reportStartResult(DialoutCallResult result) {
  if (startReported) return;
  startReported = true;
  startResult = result;
  if (auto status = status_.lock()) status->onCallStartResult(result);
  step();
}

// Reports the start first, so a call that ends before it rang still gives the listener a start
// result; after an earlier start report that call does nothing.
void TaskStartDialout::reportComplete(DialoutCallResult result) {
  reportStartResult(result);
  if (completeReported) return;
  completeReported = true;
  if (auto status = status_.lock()) status->onCallComplete(result);
  step();
}

// A waiting request reports a failed start and then a completion, both with code 7. A started call
// reports only the completion, and one already completed reports nothing.
void TaskStartDialout::cancel() {
  listen(false);
  reportStartResult({false, 7});
  reportComplete({false, 7});
  cancelled = true;
}

void TaskStartDialout::onDialoutCreated(const tb::types::SessionId& id) {
  dialoutId = id;
  // An invitation counts as started once the session has created it. An own call only keeps the id
  // here and starts with Ringing or Answer.
  if (invite) reportStartResult({true, 0});
}

void TaskStartDialout::onDialoutFailed(unsigned) { reportStartResult({false, 0}); }

void TaskStartDialout::onDialoutStateChanged(const tb::types::SessionId& id, tb::types::DialoutState state) {
  if (invite) return;
  using tb::types::DialoutState;
  if (state == DialoutState::Ringing || state == DialoutState::Answer) {
    reportStartResult({true, 0});
    return;
  }
  if (id.value == 0 || id != dialoutId) return;
  LOG_EVT("[dialout] Finished call");
  // Congestion and the states numbered above it are a failed start while no start was reported.
  // After a start the same state ends the call through the last branch, with the state as the
  // code.
  if (static_cast<int32_t>(state) >= static_cast<int32_t>(DialoutState::Congestion) && !startReported)
    reportStartResult({false, 0});
  else if (state == DialoutState::Confirm)
    reportComplete({true, 0});
  else
    reportComplete({false, static_cast<int32_t>(state)});
}

// --- the controller --------------------------------------------------------------

DialoutController::DialoutController(std::shared_ptr<web::Subscription> subscription, bool host)
    : Controllers::WithStateChangedSignal("dialout-change"), subscription(std::move(subscription)), host(host) {
  notificationAdaptors().session.subscribe(this);
}

DialoutController::~DialoutController() { notificationAdaptors().session.unsubscribe(this); }

// Needs the controller to be owned by a shared_ptr, since the task gets a weak pointer to it. A
// refusal changes only the error text and leaves the progress flags of a request under way alone.
bool DialoutController::startDialout(bool invite, const std::string& phone) {
  const char* refusal = nullptr;
  const std::string digits = Utils::cleanPhoneNumber(phone, false);
  if (pendingTask_)
    refusal = "Dialout is in progress";
  else if (!subscription || !Controllers::SubscriptionQuery::isDialOutAllowed(host, subscription))
    refusal = "Dialout is not allowed";
  else if (!Utils::isValidPhoneNumber(digits))
    refusal = "Phone number is not valid";
  if (refusal) {
    state.error = I18n::translate(refusal);
    notifyStateChanged();
    return false;
  }
  state.error.clear();
  state.progress = true;
  state.dialout_progress = !invite;
  pendingTask_ = std::make_shared<TaskStartDialout>(invite, digits, subscription,
                                                    std::weak_ptr<IDialoutCallStatus>(shared_from_this()));
  syncRequests();
  async::task_list::add(pendingTask_);
  notifyStateChanged();
  callStatusChanged(invite, DialoutCallStatus::requested);
  return true;
}

void DialoutController::onCallStartResult(DialoutCallResult result) {
  LOG_EVT("[dialout] Call start result: %d", result.ok ? 1 : 0);
  state.progress = false;
  // Read before the failure branch clears dialout_progress, which is the only record here of the
  // kind of request.
  const bool inviteFlag = !state.dialout_progress;
  DialoutCallStatus status;
  if (result.ok) {
    // An own call is kept so that stop() can still cancel it; an invitation has nothing left to
    // follow and is dropped.
    if (state.dialout_progress) activeTask_ = pendingTask_;
    pendingTask_.reset();
    status = DialoutCallStatus::started;
  } else {
    pendingTask_.reset();
    state.error = I18n::translate("Connection failed. Try again.");
    state.dialout_progress = false;
    status = DialoutCallStatus::startFailed;
  }
  syncRequests();
  callStatusChanged(inviteFlag, status);
  notifyStateChanged();
}

void DialoutController::onCallComplete(DialoutCallResult result) {
  LOG_EVT("[dialout] Call complete result: %d", result.ok ? 1 : 0);
  pendingTask_.reset();
  state.dialout_progress = false;
  syncRequests();
  notifyStateChanged();
  callStatusChanged(false, DialoutCallStatus::complete);
}

void DialoutController::stop() {
  stopped = true;
  if (pendingTask_) {
    // Moved to a local first: cancel() calls back into this controller, which resets pendingTask_
    // and must not release the task while it is running.
    auto task = std::move(pendingTask_);
    pendingTask_.reset();
    task->cancel();
  }
  if (activeTask_) {
    auto task = std::move(activeTask_);
    activeTask_.reset();
    task->cancel();
  }
  // A call that was already complete makes no callback when cancelled, so its activeRequest is
  // cleared only by this.
  syncRequests();
}

// The requests are copies, so this must follow every change of pendingTask_ or activeTask_.
void DialoutController::syncRequests() {
  auto request = [](const std::shared_ptr<TaskStartDialout>& task) -> std::optional<Request> {
    if (!task) return std::nullopt;
    return Request{callFromText(task->callFrom)};
  };
  activeRequest = request(activeTask_);
  pendingRequest = request(pendingTask_);
}

}  // namespace Meeting
