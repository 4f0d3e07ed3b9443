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
    waker_ = async::waker::current();
    sessionAdaptor().subscribe(this);
    // A call that cannot start is reported through the failure
    // notifications (or the time limit); the id is kept for the feedback
    // after the meeting.
    if (auto session = meetingSession()) {
      const int32_t id = session->startCall(parameters).value;
      callId = id > 0 ? static_cast<uint32_t>(id) : 0;
      startedCall = id >= 0 ? id : -1;
    }
    deadline_ = async::now() + sessionTimeLimits().startMs;
    while (!finished) {
      if (async::now() >= deadline_) {
        LOG_WRN("[meeting] session start timed out after %u ms", sessionTimeLimits().startMs);
        timedOut = true;
        finished = true;
        resultCode = kStartSessionFailed;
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
  resultCode = kStartSessionFailed;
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
  resultCode = kStartSessionFailed;
  waker_.wake();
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
  resultCode = kStartJoined;
  step();
  waker_.wake();
}

void TaskStartMeetingSession::onCallHungUp(const tb::types::CallId& call) {
  if (!ownCall(call)) {
    LOG_EVT("[meeting] end of call %d ignored while call %d starts", call.value, startedCall);
    return;
  }
  failed();
}

void TaskStartMeetingSession::onCallTerminated(const tb::types::CallId& call, const std::string& message) {
  if (finished) return;
  if (!ownCall(call)) {
    LOG_EVT("[meeting] end of call %d ignored while call %d starts", call.value, startedCall);
    return;
  }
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
  if (stopFlags & kStopUnattended) askLeave = askLeaveOrEnd = false;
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
        Screen::ModalBox box(I18n::translate(text), I18n::translate("Leave meeting"), Screen::CommonBoxType::yes_cancel,
                             0, Screen::ModalAnswer());
        // Enter alone never leaves a meeting.
        box.defaultAnswer = "cancel";
        confirmationTask = std::make_shared<Screen::TaskModalBoxResponse>(std::move(box));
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

StartResult sessionEndResult(bool host, const std::string& message) {
  StartResult r;
  r.host = host;
  r.code = 6;
  r.message = message;
  return r;
}

}  // namespace Meeting
