#include "meeting/attendee/SdkSession.h"

#include <utility>

#include "application/TBService.h"
#include "meetingclient/ActiveSpeakerManager.h"
#include "meetingclient/MeetingAttendee.h"
#include "meetingclient/MeetingAttendeeData.h"
#include "meetingclient/MeetingAttendeeImpl.h"
#include "meetingclient/MeetingSessionProxy.h"

namespace Meeting::Attendee {

namespace {

// The SDK holder's meeting session, reached through the session proxy and
// its attendee feature. The screen-sharing feature offers no presenter
// operations yet: those answer as without a session.
class TBServiceSession : public SdkSession {
 public:
  bool isActive() override {
    auto* p = proxy();
    return p && p->isSessionStarted();
  }
  std::shared_ptr<tb::MeetingAttendeePublic> attendee(tb::types::SessionId id) override {
    auto* feature = attendeeFeature();
    return feature ? feature->bundle(id) : nullptr;
  }
  bool queryAttendees(const Visitor& visitor) override {
    auto* feature = attendeeFeature();
    if (!feature) return false;
    // Every room, broadcasters and kind-1 connections, no moderator consoles.
    tb::types::AttendeeQuery query{0, -2, false, true, true, 0};
    return feature->queryAbstractAttendees(query, [&visitor](const tb::meeting::MeetingAttendeeData& a) {
      return visitor(a);
    });
  }
  std::optional<int32_t> conferenceAttribute(int32_t id) override {
    if (!isActive()) return std::nullopt;
    return proxy()->getConferenceAttribute(id).getValue();
  }
  bool groupStateFlag(int32_t group) override {
    return isActive() && proxy()->getGroupState(static_cast<tb::types::CallRole>(group)).flagA;
  }
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager() override {
    auto* p = proxy();
    return p ? p->activeSpeakerManager() : nullptr;
  }
  bool hasScreenSharingFeature() override { return false; }
  tb::types::SessionId presenterId() override { return {}; }
  tb::types::SessionId roomPresenter(int32_t) override { return {}; }
  void stopPresenter() override {}
  void stopPresenterPromotion() override {}
  bool isQAMode() override {
    auto session = TBService::instance().activeMeetingSession();
    return session && session->isQAMode();
  }
  bool isLocked() override {
    auto* p = isActive() ? proxy() : nullptr;
    return p && p->isLocked();
  }
  void dropDialout(uint32_t dialoutId) override {
    auto* p = isActive() ? proxy() : nullptr;
    if (auto* dialouts = p ? p->dialoutFeature() : nullptr) dialouts->dropDialout(dialoutId);
  }

 private:
  // Makes the session when there is none yet; null when the SDK's session
  // is not a session proxy (no meeting client).
  tb::meeting::MeetingSessionProxy* proxy() {
    session_ = TBService::instance().meetingSession();
    return dynamic_cast<tb::meeting::MeetingSessionProxy*>(session_.get());
  }
  tb::meeting::MeetingAttendeeFeature* attendeeFeature() {
    return isActive() ? proxy()->attendeeFeature() : nullptr;
  }

  std::shared_ptr<tb::meeting::MeetingSession> session_;
};

std::shared_ptr<SdkSession>& current() {
  static std::shared_ptr<SdkSession> session = std::make_shared<TBServiceSession>();
  return session;
}

}  // namespace

SdkSession& sdkSession() { return *current(); }

std::shared_ptr<SdkSession> activeSdkSession() { return current()->isActive() ? current() : nullptr; }

void setSdkSession(std::shared_ptr<SdkSession> session) {
  current() = session ? std::move(session) : std::make_shared<TBServiceSession>();
}

}  // namespace Meeting::Attendee
