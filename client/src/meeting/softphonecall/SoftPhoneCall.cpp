/*
 * Carries a phone call's sound over a meeting session, from the start task to the session's end.
 * start() fills the session parameters and steps the task, whose result goes to started() or
 * startFailed(), at once or from a completion callback. Hang-up and termination notices meet in
 * sessionEnded(), which sets gotEndSession_, so an end that arrives before the start has completed
 * turns that start into a failure. The owner is told of each outcome before the call is.
 */
#include "meeting/softphonecall/SoftPhoneCall.h"

#include "account/IAccount.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "meeting/IMeetingControl.h"
#include "meeting/MeetingTypes.h"
#include "meeting/Session.h"
#include "meeting/SessionTasks.h"
#include "meetingclient/MeetingClient.h"
#include "phone/Calls.h"
#include "phone/meeting/CallControllers.h"
#include "phone/meeting/CallSession.h"
#include "account/AccountController.h"

namespace Meeting {

namespace {

constexpr int32_t kSpcCallFinished = 6;
// The cast matches the %llu of the log line, as uint64_t is unsigned long on some platforms.
unsigned long long spcCallIdOf(uint64_t id) { return static_cast<unsigned long long>(id); }

}  // namespace

SoftPhoneCall::SoftPhoneCall(IMeetingControl* owner, std::shared_ptr<Phone::Call> call)
    : owner_(owner),
      call_(std::move(call)),
      mute_(std::make_shared<Phone::MuteController>("phone-mute-change")),
      hold_(std::make_shared<Phone::HoldController>("phone-hold-change")),
      recording_(std::make_shared<Phone::RecordingController>("phone-recording-change")) {}

// The adaptor was given a raw pointer, so it must be withdrawn before the object goes.
SoftPhoneCall::~SoftPhoneCall() { notificationAdaptors().session.unsubscribe(this); }

uint64_t SoftPhoneCall::callId() const { return call_ ? call_->id() : 0; }

bool SoftPhoneCall::alive() const { return call_ && !call_->dropped && call_->status() != kSpcCallFinished; }

void SoftPhoneCall::start(const OptionalJoinOptions&) {
  LOG_EVT("[meeting][phone] Start SPC meeting for call: %llu alive: :%d", spcCallIdOf(callId()), alive() ? 1 : 0);
  notificationAdaptors().session.subscribe(this);
  setState(kMeetingStarting);
  // Both fields are reset before the task is stepped: a notice delivered during the step reads
  // sessionCall_ and sets gotEndSession_, which is tested after it.
  gotEndSession_ = false;
  sessionCall_ = -1;
  auto task = std::make_shared<TaskStartMeetingSession>();
  tb::MeetingSessionParameters& p = task->parameters;
  p = tb::MeetingSessionParameters();
  if (call_) {
    auto [wsUrl, number] = call_->meetingSessionTexts();
    p.wsURL = wsUrl;
    p.phoneNumber = number;
  }
  auto account = Application::App::getAccountController();
  if (account) p.callingName = account->getDisplayName(nullptr);
  p.isModerator = true;
  p.enableWelcomePrompt = false;
  p.enableRingingTone = false;
  p.enableBusyTone = false;
  p.initialMedia() = 1;
  if (account && account->isLoggedIn()) p.wsToken = account->tokens().ws_token;
  auto self = shared_from_this();
  // A call that is already over fails here with the task unstepped, so no session is requested for
  // it.
  if (!alive()) {
    startFailed(task);
    return;
  }
  const bool done = task->step();
  // Kept even when the task goes on, so that notices arriving meanwhile can be matched to this
  // session's call.
  sessionCall_ = task->startedCall;
  if (!done) {
    async::task_list::add(task);
    // The callback holds self and task, so both last until it has run.
    async::addCompletionCallback(task, [self, task] {
      if (task->resultCode != 0 || self->gotEndSession_)
        self->startFailed(task);
      else
        self->started(task);
    });
    return;
  }
  if (task->resultCode != 0 || gotEndSession_)
    startFailed(task);
  else
    started(task);
}

void SoftPhoneCall::started(const std::shared_ptr<TaskStartMeetingSession>& task) {
  auto self = shared_from_this();
  setState(kMeetingRunning);
  // The id and the three controllers are set up before the owner is told, so its callback finds
  // them bound to the attendee.
  sessionId_ = static_cast<int32_t>(task->sessionId.value);
  const uint32_t attendee = task->sessionId.value;
  mute_->attendeeId = attendee;
  mute_->subscribe();
  mute_->refresh();
  mute_->notifyStateChanged();
  hold_->start(attendee);
  recording_->start(attendee);
  if (owner_) owner_->onMeetingStarted(self);
  if (call_) call_->onMeetingSessionStartResult(true);
}

void SoftPhoneCall::startFailed(const std::shared_ptr<TaskStartMeetingSession>& task) {
  // Keeps the object alive if the owner drops it in the callback, since call_ is read afterwards.
  auto self = shared_from_this();
  setState(kMeetingNone);
  // A session that ended during its start is reported as 6, even if the task itself succeeded with
  // 0.
  if (owner_) owner_->onMeetingStartFailed(self, gotEndSession_ ? 6 : task->resultCode);
  if (call_) call_->onMeetingSessionStartResult(false);
}

void SoftPhoneCall::stop(const StopRequest&) {
  LOG_EVT("[meeting][phone] Stop meeting");
  // Tells neither the owner nor the call; that is left to sessionEnded().
  if (auto session = meetingSession()) session->close();
}

void SoftPhoneCall::sendDTMF(const std::string& digits) {
  if (std::shared_ptr<Phone::CallSession> session = Phone::activeCallSession()) session->sendDTMF(digits);
}

// The last call's session may report its end after this one has started:
// only this session's call ends it.
void SoftPhoneCall::onCallHungUp(const tb::types::CallId& call) {
  // With sessionCall_ at 5, a notice for call 4 is ignored, while one for 5 or for a negative id
  // ends the session.
  if (sessionCall_ < 0 || call.value < 0 || call.value == sessionCall_) sessionEnded();
}

void SoftPhoneCall::onCallTerminated(const tb::types::CallId& call, const std::string&) {
  if (sessionCall_ < 0 || call.value < 0 || call.value == sessionCall_) sessionEnded();
}

void SoftPhoneCall::sessionEnded() {
  LOG_EVT("[meeting][phone] Session ended. gotEndSession=%d, state=%d", gotEndSession_ ? 1 : 0, state());
  // A hang-up and a termination may both be reported; only the first is acted on after each start.
  if (gotEndSession_) return;
  gotEndSession_ = true;
  auto self = shared_from_this();
  mute_->stop();
  hold_->stop();
  recording_->stop();
  // A start still pending is not announced here: its completion sees gotEndSession_ and reports
  // the failure.
  if (state() != 2) return;
  if (owner_) owner_->onMeetingEnded(self);
  if (call_) call_->onMeetingSessionComplete();
}

}  // namespace Meeting
