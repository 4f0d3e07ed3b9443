// The resumable tasks in which a meeting waits for the SDK meeting session or
// for the user: starting the session's call, ending it, and leaving a
// conference.
// Thread: UI thread only; session notifications reach the tasks through the
// application's session adaptor while they are registered with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "async/Clock.h"
#include "async/Job.h"
#include "async/TaskList.h"
#include "meeting/MeetingTypes.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"

namespace Screen {
class TaskModalBoxResponse;
}

namespace Meeting {

namespace Attendee {
class AttendeeManager;
}

// Starts the session's call with `parameters` and waits until the session
// reports joined (resultCode 0) or failed (6). A start with no report within
// the start time limit, or one cancelled, also fails with 6 and closes the
// session.
class TaskStartMeetingSession : public async::task<TaskStartMeetingSession>,
                                public tb::SessionNotificationsNullDelegate,
                                public std::enable_shared_from_this<TaskStartMeetingSession> {
 public:
  TaskStartMeetingSession();
  ~TaskStartMeetingSession();

  // Ends the wait at once as failed and closes the session; nothing when the
  // task has already finished waiting.
  void cancel();

  tb::MeetingSessionParameters parameters;
  int32_t resultCode = -1;
  // The call id the session's start answered; 0 before and when it refused.
  uint32_t callId = 0;
  // The same, -1 before and when refused: the ends of other calls (the last
  // session's, reported late) are not this start's.
  int32_t startedCall = -1;
  bool ownCall(const tb::types::CallId& call) const {
    return startedCall < 0 || call.value < 0 || call.value == startedCall;
  }
  tb::types::SessionId sessionId;
  int32_t conferenceId = 0;
  uint64_t conferenceNumber = 0;
  std::string guid;
  std::string errorMessage;
  bool finished = false;
  bool timedOut = false;

  void onCallStartFailed(int code) override;
  void onSessionStarted() override;
  void onSessionJoined() override;
  void onCallHungUp(const tb::types::CallId& call) override;
  void onCallTerminated(const tb::types::CallId& call, const std::string& message) override;

 protected:
  void run() override;

 private:
  void failed();
  void closeSession();
  async::TickMs deadline_ = 0;
  // The waited-on job the start runs for: the session's answer steps it
  // soon.
  async::waker waker_;
};

// Closes the session (or ends the conference for everybody) and waits for
// the session's end report, at most the end time limit.
class TaskEndMeetingSession : public async::task<TaskEndMeetingSession>,
                              public tb::SessionNotificationsNullDelegate,
                              public std::enable_shared_from_this<TaskEndMeetingSession> {
 public:
  ~TaskEndMeetingSession();

  bool finished = false;
  std::string message;
  bool stopConference = false;
  // No end report came within the time limit.
  bool timedOut = false;

  void onCallStartFailed(int code) override;
  void onCallHungUp(const tb::types::CallId& call) override;
  void onCallTerminated(const tb::types::CallId& call, const std::string& message) override;

 protected:
  void run() override;

 private:
  void complete();
  async::TickMs deadline_ = 0;
};

// A conference's leave: decides from the request, the local role and the
// attendees whether to ask, asks, then ends the session. completed stays
// false when the user answered "cancel".
class TaskLeaveConference : public async::task<TaskLeaveConference>,
                            public std::enable_shared_from_this<TaskLeaveConference> {
 public:
  TaskLeaveConference(bool moderator, int32_t stopReason, uint32_t stopFlags, std::string stopMessage,
                      std::shared_ptr<Attendee::AttendeeManager> attendees);

  std::shared_ptr<TaskEndMeetingSession> endSessionTask = std::make_shared<TaskEndMeetingSession>();
  std::shared_ptr<Screen::TaskModalBoxResponse> confirmationTask;
  const bool moderator;
  const int32_t stopReason;
  const uint32_t stopFlags;
  const std::string stopMessage;
  bool completed = false;
  bool hasMedia = false;
  bool othersPresent = false;
  bool presenting = false;
  bool endForAll = false;
  bool askLeave = false;
  bool askLeaveOrEnd = false;

 protected:
  void run() override;

 private:
  void decide();
  std::shared_ptr<Attendee::AttendeeManager> attendees_;
};

}  // namespace Meeting
