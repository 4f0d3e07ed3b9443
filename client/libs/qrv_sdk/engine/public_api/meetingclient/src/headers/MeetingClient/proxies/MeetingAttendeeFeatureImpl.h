// The attendee feature: each operation writes its info line where it logs,
// locks the session for the call and forwards; with the session gone it
// answers its neutral value. Handles come from the process-wide attendee
// proxy caches, which closing the session empties.
#pragma once

#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb::meeting {

class MeetingAttendeeFeatureImpl : public MeetingFeatureImpl<MeetingAttendeeFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;

  void reactWithEmoji(types::ReactionType reaction) override;
  void holdSelfAttendee(int32_t kind) override;
  void unholdSelfAttendee(int32_t kind) override;
  void setAttendeeCustomName(types::SessionId attendee, const std::string& name,
                             const std::string& address) override;
  int32_t getSpeakerLevel(types::SessionId attendee) override;
  int32_t getAttendeeSpeakerState(types::SessionId attendee) override;
  void setAttendeeSpeakerState(types::SessionId attendee, int32_t state) override;
  std::shared_ptr<MeetingAttendeeProxy<Bundle>> bundle(types::SessionId attendee) override;
  std::shared_ptr<MeetingAttendeeProxy<Bridge>> bridge(types::SessionId attendee) override;
  bool queryAbstractAttendees(const types::AttendeeQuery& query, QueryCallback callback) override;
  void announceActiveSpeaker(bool enable, bool includeSelf) override;
  types::SessionId getActiveSpeakerAttendee() override;
  std::vector<types::SessionId> getActiveSpeakers(int32_t count) override;

  // Empties the bundle cache, then the bridge cache.
  void onSessionClosed() override;
};

}  // namespace tb::meeting
