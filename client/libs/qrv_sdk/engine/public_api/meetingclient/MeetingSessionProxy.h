// The application's handle on the running meeting. It holds the session
// object only weakly: every operation locks it for the call and answers a
// neutral value when it is gone. Operations that log write the tag, their
// name and each argument, each followed by one blank.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/Types.h"
#include "meetingclient/src/GroupDescriptor.h"

namespace tb {
class MeetingClientSession;
}

namespace tb::meeting {

class ActiveSpeakerManager;
class MeetingClientProxy;

class MeetingSessionProxy : public MeetingSession {
 public:
  // client: the process-wide meeting client, which outlives the proxy.
  MeetingSessionProxy(MeetingClientProxy* client, std::weak_ptr<MeetingClientSession> session);
  // Closes the session (writes the close line, stops a live session).
  ~MeetingSessionProxy() override;
  MeetingSessionProxy(const MeetingSessionProxy&) = delete;
  MeetingSessionProxy& operator=(const MeetingSessionProxy&) = delete;

  // A new feature of the kind bound to the proxy; empty outside 0..10.
  static std::shared_ptr<MeetingFeature> createFeature(MeetingFeatureKind kind, MeetingSessionProxy* proxy);

  // Features are created on first request and cached for the proxy's life;
  // they work before startCall and after the session object is gone.
  virtual MeetingVoIPFeature* voipFeature();
  MeetingScreenSharingFeature* screenSharingFeature() override;
  MeetingBroadcastFeature* broadcastFeature() override;
  MeetingVideoFeature* videoFeature() override;
  virtual MeetingChatFeature* chatFeature();
  MeetingAttendeeFeature* attendeeFeature() override;
  virtual RawRTMessagesFeature* rawRTMessagesFeature();
  DialoutFeature* dialoutFeature() override;
  virtual SoftphoneRecordingFeature* softphoneRecordingFeature();
  virtual SubConferenceFeature* subConferenceFeature();
  virtual MeetingAdvancedCallFeature* advancedCallFeature();

  // True when startCall gave a call number.
  virtual bool start(const MeetingSessionParameters& parameters);
  // The new call's number; -1 when no call was placed.
  types::CallId startCall(const MeetingSessionParameters& parameters) override;
  // True once the operation was handed over.
  bool providePassword(const std::string& password) override;
  // False when the session object is gone; the features' hooks run anyway.
  bool close() override;
  bool isSessionStarted() override;
  bool stopConference() override;
  void toggleRecording() override;
  bool isRecording() override;
  virtual bool isRecordingActive();
  void toggleLock() override;
  virtual bool isLocked();
  // Connections in a room (-1 the main room); below -1 every connection.
  virtual int32_t getAttendeesCount(int32_t selector);
  void muteGroup(types::MutePolicy policy, types::CallRole group) override;
  void holdGroup(bool hold, types::CallRole group) override;
  GroupState getGroupState(types::CallRole group) override;
  void setQAMode(bool enabled) override;
  bool isQAMode() override;
  void qaTalkNext() override;
  void qaClearQueue() override;
  virtual void qaRequest(types::SessionId attendee, bool request);
  virtual void qaAllowTalk(types::SessionId attendee, bool allow);
  virtual void setModerator(const std::string& moderator);
  virtual std::string getMeetingId();
  int32_t getConferenceId() override;
  uint64_t getConferenceNumber() override;
  types::SessionId getSessionId() override;
  std::string getGUID() override;
  virtual int32_t getRole();
  virtual int32_t getExtendedRole();
  virtual int32_t getMedia();
  virtual bool hasMedia();
  virtual std::string getCallingName();
  virtual bool isOnHold();
  void setConferenceAttribute(const Attribute& attribute) override;
  Attribute getConferenceAttribute(int32_t identifier) override;
  virtual int32_t getCreationDateTime();
  virtual void setCallDropTimer(uint32_t delay, uint32_t attendee);
  virtual void setConferenceDropTimer(uint32_t delay);
  virtual void deleteTimer(uint64_t timer);
  void setLobbyMode(types::LobbyMode mode) override;
  virtual void setAppData(const std::string& data);

  // Made over this proxy's attendee feature on the first call, whether or not
  // the session object exists, and the same manager afterwards. UI thread.
  virtual std::shared_ptr<ActiveSpeakerManager> activeSpeakerManager();

  MeetingClientProxy* client() const { return m_client; }
  // Locked for one call; empty when the session object is gone.
  std::shared_ptr<MeetingClientSession> lockSession() const { return m_session.lock(); }

 private:
  MeetingFeature* feature(MeetingFeatureKind kind);

  MeetingClientProxy* m_client;
  const std::weak_ptr<MeetingClientSession> m_session;
  std::map<MeetingFeatureKind, std::shared_ptr<MeetingFeature>> m_features;  // guarded by m_lock
  std::atomic<bool> m_callStarted{false};
  std::shared_ptr<ActiveSpeakerManager> m_activeSpeakerManager;  // UI thread only
  // Serialises the feature lookup and close, the features' hooks included.
  std::mutex m_lock;
};

}  // namespace tb::meeting
