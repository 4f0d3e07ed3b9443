// The SDK meeting session as meeting control reaches it, the notification
// adaptors its listeners register with, and the time limits of the waits on
// the session.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tb::meeting {
class MeetingSession;
class MeetingVideoFeature;
}
namespace Application {
struct NotificationAdaptors;
}

namespace Meeting {

class IConference;

// The application's SDK meeting session; empty when the SDK is not started.
std::shared_ptr<tb::meeting::MeetingSession> meetingSession();
// The same while it holds a session id; otherwise empty.
std::shared_ptr<tb::meeting::MeetingSession> activeMeetingSession();
// The active session's video feature, holding the session; empty when no
// session is active or it has no video feature.
std::shared_ptr<tb::meeting::MeetingVideoFeature> getVideoFeature();
// The same of the session whether active or not (the camera's own view).
std::shared_ptr<tb::meeting::MeetingVideoFeature> getSessionVideoFeature();
// Tests: where the session comes from; an empty function restores the SDK
// holder's session.
void setMeetingSessionSource(std::function<std::shared_ptr<tb::meeting::MeetingSession>()> source);

Application::NotificationAdaptors& notificationAdaptors();

// The running conference of the meeting controller; empty while none runs
// or before the meeting control has set where it is found.
using ConferenceSource = std::shared_ptr<IConference> (*)();
void setConferenceSource(ConferenceSource source);
std::shared_ptr<IConference> sessionConference();

// How long the start and end waits last before they give up on the SDK.
struct SessionTimeLimits {
  // A start with no joined or failed report by then fails (result 6) and
  // closes the session.
  uint32_t startMs = 60000;
  // A close or stop with no end report by then counts as ended.
  uint32_t endMs = 10000;
};
SessionTimeLimits& sessionTimeLimits();

}  // namespace Meeting
