#include "phone/meeting/CallSession.h"

#include "meeting/Session.h"
#include "meetingclient/MeetingAttendee.h"
#include "meetingclient/MeetingAttendeeImpl.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/MeetingSessionProxy.h"

namespace Phone {

namespace {

class SdkCallSession : public CallSession {
 public:
  explicit SdkCallSession(std::shared_ptr<tb::meeting::MeetingSession> session) : session_(std::move(session)) {}

  std::optional<CallAttendee> attendee(uint32_t id) override {
    auto found = bundle(id);
    if (!found) return std::nullopt;
    CallAttendee a;
    a.hasAudio = found->hasAudio();
    a.muted = found->isMuted();
    a.onHold = found->isHeldBySelf() || found->isHeldByGroup() || found->isHeldByModerator();
    return a;
  }
  void holdSelf(bool hold) override {
    tb::meeting::MeetingAttendeeFeature* feature = session_->attendeeFeature();
    if (!feature) return;
    if (hold)
      feature->holdSelfAttendee(1);
    else
      feature->unholdSelfAttendee(1);
  }
  void setMuted(uint32_t id, bool mute) override {
    auto found = bundle(id);
    if (!found) return;
    if (mute)
      found->muteWithPrompt(false);
    else
      found->unmuteWithPrompt(false);
  }
  std::optional<bool> isRecording() override {
    tb::meeting::SoftphoneRecordingFeature* feature = recording();
    if (!feature) return std::nullopt;
    return feature->isRecordingActive();
  }
  void startRecording(const std::string& callId, const std::string& number, const std::string& name) override {
    if (tb::meeting::SoftphoneRecordingFeature* feature = recording()) feature->startRecording(callId, number, name);
  }
  void stopRecording() override {
    if (tb::meeting::SoftphoneRecordingFeature* feature = recording()) feature->stopRecording();
  }
  void sendDTMF(const std::string& digits) override {
    auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(session_.get());
    tb::meeting::MeetingVoIPFeature* voip = proxy ? proxy->voipFeature() : nullptr;
    if (voip && voip->isVoIPCallActive()) voip->sendDTMFCommand(digits);
  }

 private:
  std::shared_ptr<tb::MeetingAttendeePublic> bundle(uint32_t id) {
    tb::meeting::MeetingAttendeeFeature* feature = session_->attendeeFeature();
    if (!feature) return nullptr;
    return feature->bundle(tb::types::SessionId{id});
  }
  tb::meeting::SoftphoneRecordingFeature* recording() {
    auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(session_.get());
    return proxy ? proxy->softphoneRecordingFeature() : nullptr;
  }

  std::shared_ptr<tb::meeting::MeetingSession> session_;
};

std::function<std::shared_ptr<CallSession>()>& source() {
  static std::function<std::shared_ptr<CallSession>()> s;
  return s;
}

}  // namespace

std::shared_ptr<CallSession> activeCallSession() {
  if (source()) return source()();
  std::shared_ptr<tb::meeting::MeetingSession> session = Meeting::activeMeetingSession();
  return session ? std::make_shared<SdkCallSession>(std::move(session)) : nullptr;
}

void setCallSessionSource(std::function<std::shared_ptr<CallSession>()> s) { source() = std::move(s); }

}  // namespace Phone
