#include "meeting/Session.h"

#include <atomic>

#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "application/TBService.h"
#include "meeting/IMeeting.h"
#include "meetingclient/MeetingClient.h"

namespace Meeting {

namespace {

std::function<std::shared_ptr<tb::meeting::MeetingSession>()>& source() {
  static std::function<std::shared_ptr<tb::meeting::MeetingSession>()> s;
  return s;
}

}  // namespace

std::shared_ptr<tb::meeting::MeetingSession> meetingSession() {
  if (source()) return source()();
  return TBService::instance().meetingSession();
}

std::shared_ptr<tb::meeting::MeetingSession> activeMeetingSession() {
  auto session = meetingSession();
  return session && session->hasSession() ? session : nullptr;
}

namespace {

std::shared_ptr<tb::meeting::MeetingVideoFeature> videoFeatureOf(std::shared_ptr<tb::meeting::MeetingSession> session) {
  if (!session) return nullptr;
  auto* feature = session->videoFeature();
  if (!feature) return nullptr;
  return std::shared_ptr<tb::meeting::MeetingVideoFeature>(std::move(session), feature);
}

}  // namespace

std::shared_ptr<tb::meeting::MeetingVideoFeature> getVideoFeature() { return videoFeatureOf(activeMeetingSession()); }

std::shared_ptr<tb::meeting::MeetingVideoFeature> getSessionVideoFeature() { return videoFeatureOf(meetingSession()); }

void setMeetingSessionSource(std::function<std::shared_ptr<tb::meeting::MeetingSession>()> s) {
  source() = std::move(s);
}

Application::NotificationAdaptors& notificationAdaptors() { return Application::App::instance().adaptors; }

namespace {

std::atomic<ConferenceSource> conferenceSource{nullptr};

}  // namespace

void setConferenceSource(ConferenceSource source) { conferenceSource.store(source); }

std::shared_ptr<IConference> sessionConference() {
  ConferenceSource source = conferenceSource.load();
  return source ? source() : nullptr;
}

SessionTimeLimits& sessionTimeLimits() {
  static SessionTimeLimits limits;
  return limits;
}

}  // namespace Meeting
