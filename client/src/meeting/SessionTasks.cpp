#include "meeting/SessionTasks.h"

#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/Session.h"
#include "meetingclient/MeetingClient.h"
#include "screen/ModalBox.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

auto& sessionAdaptor() { return notificationAdaptors().session; }

}  // namespace

// ---- TaskStartMeetingSession ----

TaskStartMeetingSession::TaskStartMeetingSession() = default;

TaskStartMeetingSession::~TaskStartMeetingSession() { sessionAdaptor().unsubscribe(this); }

void TaskStartMeetingSession::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    sessionAdaptor().subscribe(this);
    // The returned call id is not consulted: a call that cannot start is
    // reported through the failure notifications (or the time limit).
    if (auto session = meetingSession()) session->startCall(parameters);
    deadline_ = async::now() + sessionTimeLimits().startMs;
    while (!finished) {
      if (async::now() >= deadline_) {
        LOG_WRN("[meeting] session start timed out after %u ms", sessionTimeLimits().startMs);
        timedOut = true;
        finished = true;
        resultCode = 6;
        closeSession();
        break;
      }
      BOOST_ASIO_CORO_YIELD;
    }
    sessionAdaptor().unsubscribe(this);
  }
}

void TaskStartMeetingSession::cancel() {
  if (finished) return;
  LOG_EVT("[meeting] session start cancelled");
  finished = true;
  resultCode = 6;
  closeSession();
  step();
}

void TaskStartMeetingSession::closeSession() {
  sessionAdaptor().unsubscribe(this);
  if (auto session = meetingSession()) session->close();
}

void TaskStartMeetingSession::failed() {
  if (finished) return;
  LOG_EVT("[meeting] session failed. Message=%s", errorMessage.c_str());
  finished = true;
  resultCode = 6;
}

void TaskStartMeetingSession::onCallStartFailed(int) { failed(); }

void TaskStartMeetingSession::onSessionStarted() {
  if (auto session = meetingSession()) sessionId = session->getSessionId();
}

void TaskStartMeetingSession::onSessionJoined() {
  if (finished) return;
  LOG_EVT("[meeting] session joined. SessionID=%u", sessionId.value);
  if (auto session = meetingSession()) {
    guid = session->getGUID();
    conferenceId = session->getConferenceId();
    conferenceNumber = session->getConferenceNumber();
  }
  finished = true;
  resultCode = 0;
  step();
}

void TaskStartMeetingSession::onCallHungUp(const tb::types::CallId&) { failed(); }

void TaskStartMeetingSession::onCallTerminated(const tb::types::CallId&, const std::string& message) {
  if (finished) return;
  errorMessage = message;
  failed();
}

// ---- TaskEndMeetingSession ----

TaskEndMeetingSession::~TaskEndMeetingSession() { sessionAdaptor().unsubscribe(this); }

void TaskEndMeetingSession::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    LOG_EVT("[meeting] Request to end meeting session. StopConference=%d", stopConference ? 1 : 0);
    {
      auto session = meetingSession();
      if (!session || !session->hasSession()) return;
      sessionAdaptor().subscribe(this);
      if (stopConference)
        session->stopConference();
      else
        session->close();
    }
    deadline_ = async::now() + sessionTimeLimits().endMs;
    while (!finished) {
      if (async::now() >= deadline_) {
        LOG_WRN("[meeting] No end of the session within %u ms", sessionTimeLimits().endMs);
        timedOut = true;
        break;
      }
      BOOST_ASIO_CORO_YIELD;
    }
    sessionAdaptor().unsubscribe(this);
  }
}

void TaskEndMeetingSession::complete() {
  if (finished) return;
  LOG_EVT("[meeting] End meeting complete. Message=%s", message.c_str());
  finished = true;
  step();
}

void TaskEndMeetingSession::onCallStartFailed(int) { complete(); }

void TaskEndMeetingSession::onCallHungUp(const tb::types::CallId&) { complete(); }

void TaskEndMeetingSession::onCallTerminated(const tb::types::CallId&, const std::string& text) {
  if (finished) return;
  message = text;
  complete();
}

// ---- TaskLeaveConference ----

TaskLeaveConference::TaskLeaveConference(bool moderator, int32_t stopReason, uint32_t stopFlags,
                                         std::string stopMessage,
                                         std::shared_ptr<Attendee::AttendeeManager> attendees)
    : moderator(moderator),
      stopReason(stopReason),
      stopFlags(stopFlags),
      stopMessage(std::move(stopMessage)),
      attendees_(std::move(attendees)) {}

void TaskLeaveConference::decide() {
  if (attendees_) {
    if (const auto& self = attendees_->selfAttendee) {
      hasMedia = self->getMediaFlags() != 0;
      presenting = self->isScreenSharingPresenter();
    }
    // The count is recounted here when the manager marked it stale.
    othersPresent = attendees_->attendeesCount() > 1;
  }
  const bool withoutAsking = stopFlags & 0x1;
  const bool askOnReasonZero = (stopFlags & 0x2) && stopReason == 0;
  if (!moderator) {
    askLeave = !withoutAsking || askOnReasonZero || presenting || (stopFlags & 0x4);
  } else if (othersPresent) {
    endForAll = withoutAsking && !(stopFlags & 0x10);
    askLeaveOrEnd = !withoutAsking;
  } else {
    askLeave = !withoutAsking && (hasMedia || askOnReasonZero);
  }
}

void TaskLeaveConference::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    decide();
    if (askLeave || askLeaveOrEnd) {
      if (askLeaveOrEnd) {
        confirmationTask = std::make_shared<Screen::TaskModalBoxResponse>(
            Screen::ModalBox(Screen::ModalBoxType::leave_meeting, Screen::ModalAnswer(), 0));
      } else {
        const char* text = (stopFlags & 0x8) ? "Do you want to leave the meeting and close the application?"
                                             : "Do you want to leave the meeting?";
        confirmationTask = std::make_shared<Screen::TaskModalBoxResponse>(
            Screen::ModalBox(I18n::translate(text), I18n::translate("Leave meeting"),
                             Screen::CommonBoxType::yes_cancel, 0, Screen::ModalAnswer()));
      }
      while (!confirmationTask->step()) BOOST_ASIO_CORO_YIELD;
      if (confirmationTask->answer() == "cancel") return;
      if (confirmationTask->answer() == "end") endForAll = true;
    }
    endSessionTask->stopConference = endForAll;
    while (!endSessionTask->step()) BOOST_ASIO_CORO_YIELD;
    completed = true;
  }
}

// ---- the conference's start task ----

namespace {

// Runs the session start with parameters taken from the request. The join
// and host flows (subscription, security code, equipment) come in front of
// it later; until then the request alone fills the parameters.
class TaskStartConference : public StartTask {
 public:
  TaskStartConference(const SessionRequest& request, bool host) : host_(host) {
    auto& p = session_->parameters;
    p.isModerator = host;
    switch (request.index()) {
      case 0:
        if (auto s = std::get<0>(request)) {
          subscription = s;
          p.email = s->email;
          p.meetingId = s->meeting_url;
          p.wsToken = s->ws_token;
          p.hostPin = s->subscriber_pin;
          if (!s->toll_numbers.empty()) p.phoneNumber = s->toll_numbers.front().dial_in_number;
        }
        break;
      case 1:
        p.callingName = std::get<1>(request).name;
        p.email = std::get<1>(request).email;
        p.meetingId = std::get<1>(request).meetingId;
        break;
      case 2:
        p.callingName = std::get<2>(request).form.name;
        p.email = std::get<2>(request).form.email;
        p.meetingId = std::get<2>(request).form.meetingId;
        break;
      case 3:
        p.phoneNumber = std::get<3>(request).phoneNumber;
        p.meetingId = std::get<3>(request).accessCode;
        break;
      default:
        break;
    }
  }

  void setOptions(const OptionalJoinOptions& o) {
    options = o;
    auto& p = session_->parameters;
    if (o) {
      p.enableWelcomePrompt = o->welcomePrompt;
      p.initialMedia() = o->initialMedia ? 1u : 0u;
    }
  }

  int32_t resultCode() const override { return session_->finished ? session_->resultCode : -1; }
  StartResult startResult() const override {
    StartResult r;
    r.host = host_;
    r.code = resultCode();
    r.message = session_->errorMessage;
    return r;
  }
  void cancel() override { session_->cancel(); }

 protected:
  void run() override {
    BOOST_ASIO_CORO_REENTER(this) {
      while (!session_->step()) BOOST_ASIO_CORO_YIELD;
      sessionId = static_cast<int32_t>(session_->sessionId.value);
    }
  }

 private:
  bool host_;
  std::shared_ptr<TaskStartMeetingSession> session_ = std::make_shared<TaskStartMeetingSession>();
};

}  // namespace

std::shared_ptr<StartTask> makeStartTask(const SessionRequest& request, bool host, const OptionalJoinOptions& options) {
  auto task = std::make_shared<TaskStartConference>(request, host);
  task->setOptions(options);
  return task;
}

StartResult sessionEndResult(bool host, const std::string& message) {
  StartResult r;
  r.host = host;
  r.code = 6;
  r.message = message;
  return r;
}

}  // namespace Meeting
