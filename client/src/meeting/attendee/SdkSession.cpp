#include "meeting/attendee/SdkSession.h"

#include <utility>

#include "application/TBService.h"
#include "meetingclient/ActiveSpeakerManager.h"
#include "meetingclient/MeetingAttendee.h"
#include "meetingclient/MeetingAttendeeData.h"
#include "meetingclient/MeetingAttendeeImpl.h"
#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/MeetingSessionProxy.h"

namespace Meeting::Attendee {

namespace {

// The SDK holder's meeting session, reached through the session proxy and
// its attendee and screen-sharing features.
class TBServiceSession : public SdkSession {
 public:
  bool isActive() override { return started() != nullptr; }
  std::shared_ptr<tb::MeetingAttendeePublic> attendee(tb::types::SessionId id) override {
    auto session = started();
    auto* feature = session ? session->attendeeFeature() : nullptr;
    return feature ? feature->bundle(id) : nullptr;
  }
  bool queryAttendees(const Visitor& visitor) override {
    auto session = started();
    auto* feature = session ? session->attendeeFeature() : nullptr;
    if (!feature) return false;
    // Every room, broadcasters and kind-1 connections, no moderator consoles.
    tb::types::AttendeeQuery query{0, -2, false, true, true, 0};
    return feature->queryAbstractAttendees(query, [&visitor](const tb::meeting::MeetingAttendeeData& a) {
      return visitor(a);
    });
  }
  std::optional<int32_t> conferenceAttribute(int32_t id) override {
    auto session = started();
    if (!session) return std::nullopt;
    return session->getConferenceAttribute(id).getValue();
  }
  bool groupStateFlag(int32_t group) override {
    auto session = started();
    return session && session->getGroupState(static_cast<tb::types::CallRole>(group)).flagA;
  }
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager() override {
    auto session = proxy();
    return session ? session->activeSpeakerManager() : nullptr;
  }
  bool hasScreenSharingFeature() override { return sharing(started()) != nullptr; }
  tb::types::SessionId presenterId() override {
    auto session = started();
    auto* feature = sharing(session);
    return feature ? feature->getPresenterId() : tb::types::SessionId{};
  }
  tb::types::SessionId roomPresenter(int32_t room) override {
    auto session = started();
    auto* feature = sharing(session);
    return feature ? feature->getPresenterId(room, {}) : tb::types::SessionId{};
  }
  void stopPresenter() override {
    auto session = started();
    if (auto* feature = sharing(session)) feature->stopPresenter();
  }
  void stopPresenterPromotion() override {
    auto session = started();
    if (auto* feature = sharing(session)) feature->stopPresenterPromotion();
  }
  bool isQAMode() override {
    auto session = TBService::instance().activeMeetingSession();
    return session && session->isQAMode();
  }
  bool isLocked() override {
    auto session = started();
    return session && session->isLocked();
  }
  void dropDialout(uint32_t dialoutId) override {
    auto session = started();
    if (auto* dialouts = session ? session->dialoutFeature() : nullptr) dialouts->dropDialout(dialoutId);
  }
  void createRooms(int32_t count) override {
    if (auto* rooms = subConference()) rooms->createRooms(count);
  }
  void closeAllRooms() override {
    if (auto* rooms = subConference()) rooms->closeAllRooms();
  }
  void updateRooms(const std::set<uint32_t>& numbers) override {
    if (auto* rooms = subConference()) rooms->updateRooms(numbers);
  }
  void setRoomTimeout(int32_t room, uint32_t seconds, bool close) override {
    if (auto* rooms = subConference()) rooms->setRoomTimeout(room, seconds, close);
  }
  void deleteTimer(uint64_t timerId) override {
    if (auto session = started()) session->deleteTimer(timerId);
  }

 private:
  using Proxy = std::shared_ptr<tb::meeting::MeetingSessionProxy>;

  // Makes the session when there is none yet; empty when the SDK's session
  // is not a session proxy (no meeting client). The caller holds it only for
  // the call: a reference kept here would outlive the SDK's stop and close
  // the session in the exit handlers, after the SDK's own statics are gone.
  static Proxy proxy() {
    return std::dynamic_pointer_cast<tb::meeting::MeetingSessionProxy>(TBService::instance().meetingSession());
  }
  // The session's sub-conference feature; null without a started session.
  static tb::meeting::SubConferenceFeature* subConference() {
    auto session = started();
    return session ? session->subConferenceFeature() : nullptr;
  }
  // The session's screen-sharing feature; null without a started session.
  static tb::meeting::MeetingScreenSharingFeature* sharing(const Proxy& session) {
    return session ? session->screenSharingFeature() : nullptr;
  }
  // The same while the session reports itself started.
  static Proxy started() {
    Proxy session = proxy();
    return session && session->isSessionStarted() ? session : nullptr;
  }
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
