// The eleven feature objects of a meeting session. Each is owned by the
// session proxy's feature cache and reaches the session object only through
// that proxy's weak reference, so a feature outlives its session object
// harmlessly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/MeetingClient.h"
#include "meetingclient/Types.h"

namespace tb::meeting {

class MeetingSessionProxy;
class MeetingAttendeeData;
struct Bridge;
struct Bundle;
template <class Kind>
class MeetingAttendeeProxy;

// Feature kinds; anything outside 0..10 names no feature.
using MeetingFeatureKind = int32_t;
inline constexpr MeetingFeatureKind kFeatureKindCount = 11;

class MeetingFeature {
 public:
  virtual ~MeetingFeature() = default;
  // The owning session, without a reference; never null.
  virtual MeetingSession* session() = 0;
  // The meeting client's configuration, without a reference; null before the
  // client's init (the client then logs its fault line).
  virtual MeetingConfiguration* configuration() = 0;
};

class MeetingVoIPFeature : public MeetingFeature {};
class MeetingScreenSharingFeature : public MeetingFeature {};
class MeetingVideoFeature : public MeetingFeature {};
class MeetingChatFeature : public MeetingFeature {};

// Acts on attendees beyond their handles: the own attendee's reaction and
// hold, custom names, active-speaker state, handles by id and queries.
class MeetingAttendeeFeature : public MeetingFeature {
 public:
  // Called once per attendee with its snapshot; false stops the query.
  using QueryCallback = std::function<bool(const MeetingAttendeeData&)>;

  virtual void reactWithEmoji(types::ReactionType reaction) = 0;
  // Both pass the hold kind on unchanged; only the hold flag differs.
  virtual void holdSelfAttendee(int32_t kind) = 0;
  virtual void unholdSelfAttendee(int32_t kind) = 0;
  virtual void setAttendeeCustomName(types::SessionId attendee, const std::string& name,
                                     const std::string& address) = 0;
  virtual int32_t getSpeakerLevel(types::SessionId attendee) = 0;
  // 0 not an active speaker, 1 active, 2 announced as speaking.
  virtual int32_t getAttendeeSpeakerState(types::SessionId attendee) = 0;
  virtual void setAttendeeSpeakerState(types::SessionId attendee, int32_t state) = 0;
  // Id 0 means the local user; empty when nobody has the id.
  virtual std::shared_ptr<MeetingAttendeeProxy<Bundle>> bundle(types::SessionId attendee) = 0;
  virtual std::shared_ptr<MeetingAttendeeProxy<Bridge>> bridge(types::SessionId attendee) = 0;
  // True when a session existed and the query ran.
  virtual bool queryAbstractAttendees(const types::AttendeeQuery& query, QueryCallback callback) = 0;
  virtual void announceActiveSpeaker(bool enable, bool includeSelf) = 0;
  virtual types::SessionId getActiveSpeakerAttendee() = 0;
  virtual std::vector<types::SessionId> getActiveSpeakers(int32_t count) = 0;
};

class MeetingBroadcastFeature : public MeetingFeature {};
class RawRTMessagesFeature : public MeetingFeature {};
class DialoutFeature : public MeetingFeature {};
class SoftphoneRecordingFeature : public MeetingFeature {};
class SubConferenceFeature : public MeetingFeature {};
class MeetingAdvancedCallFeature : public MeetingFeature {};

// What the session proxy calls on its features; hidden from the application.
class MeetingFeaturePrivate {
 public:
  virtual ~MeetingFeaturePrivate() = default;
  // Runs under the session proxy's lock when the session is closed.
  virtual void onSessionClosed() {}
};

template <class Interface>
class MeetingFeatureImpl : public Interface, public MeetingFeaturePrivate {
 public:
  explicit MeetingFeatureImpl(MeetingSessionProxy* owner, std::string tag = {})
      : m_session(owner), m_tag(std::move(tag)) {}
  MeetingSession* session() override;
  MeetingConfiguration* configuration() override;
  const std::string& tag() const { return m_tag; }

 protected:
  MeetingSessionProxy* owner() const { return m_session; }

 private:
  MeetingSessionProxy* m_session;  // owns this feature; never null
  std::string m_tag;
};

class MeetingVoIPFeatureImpl : public MeetingFeatureImpl<MeetingVoIPFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class MeetingScreenSharingFeatureImpl : public MeetingFeatureImpl<MeetingScreenSharingFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class MeetingVideoFeatureImpl : public MeetingFeatureImpl<MeetingVideoFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class MeetingChatFeatureImpl : public MeetingFeatureImpl<MeetingChatFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class MeetingBroadcastFeatureImpl : public MeetingFeatureImpl<MeetingBroadcastFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class RawRTMessagesFeatureImpl : public MeetingFeatureImpl<RawRTMessagesFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class DialoutFeatureImpl : public MeetingFeatureImpl<DialoutFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class SoftphoneRecordingFeatureImpl : public MeetingFeatureImpl<SoftphoneRecordingFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
class SubConferenceFeatureImpl : public MeetingFeatureImpl<SubConferenceFeature> {
  using MeetingFeatureImpl::MeetingFeatureImpl;
};
// Closing the session hangs up its current and retained calls.
class MeetingAdvancedCallFeatureImpl : public MeetingFeatureImpl<MeetingAdvancedCallFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  void onSessionClosed() override;
};

}  // namespace tb::meeting
