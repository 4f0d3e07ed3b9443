// The meeting client: the application's one entry into meetings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/GroupDescriptor.h"

namespace tb {
class IDelegatesConfiguration;
class IDelegatesGetter;
}  // namespace tb

namespace tb::meeting {

// What the application passes to init.
struct MeetingClientParameters {
  std::shared_ptr<IDelegatesConfiguration> delegates;
  // The VoIP engine's resources (sound files, noise-suppression models).
  std::string resourcesPath;
  std::string noiseModelsFolder;
  // Empty means resourcesPath itself.
  std::string soundsFolder;
  bool extendedLogging = false;
  int32_t audioCodecMode = 1;
};

// Client-wide settings of the VoIP service.
class MeetingConfiguration {
 public:
  virtual ~MeetingConfiguration() = default;
  virtual void setApplicationVersion(const std::string& version) = 0;
  virtual void setApplicationName(const std::string& name) = 0;
  virtual void setPlatformName(const std::string& name) = 0;
  virtual void setProxy(const std::string& proxy) = 0;
};

class MeetingAttendeeFeature;

// The meeting session. The operations the application calls are virtual with
// neutral bodies (nothing done, empty or false answers), so that a session
// without a call, and test doubles, need not implement each one.
class MeetingSession {
 public:
  virtual ~MeetingSession() = default;

  virtual MeetingAttendeeFeature* attendeeFeature() { return nullptr; }
  // The new call's number; an empty id when no call was placed.
  virtual types::CallId startCall(const MeetingSessionParameters&) { return {}; }
  // Closes the local participant's session.
  virtual bool close() { return false; }
  virtual bool isSessionStarted() { return false; }
  // True while the SDK holds a valid session id for this session.
  virtual bool hasSession() { return isSessionStarted(); }
  // Ends the conference for everybody.
  virtual bool stopConference() { return false; }
  virtual void toggleLock() {}
  virtual void muteGroup(types::MutePolicy, types::CallRole) {}
  virtual void holdGroup(bool, types::CallRole) {}
  virtual GroupState getGroupState(types::CallRole) { return {}; }
  virtual void setQAMode(bool) {}
  virtual bool isQAMode() { return false; }
  virtual void qaTalkNext() {}
  virtual void qaClearQueue() {}
  virtual int32_t getConferenceId() { return 0; }
  virtual uint64_t getConferenceNumber() { return 0; }
  virtual types::SessionId getSessionId() { return {}; }
  virtual std::string getGUID() { return {}; }
  virtual void setConferenceAttribute(const Attribute&) {}
  virtual Attribute getConferenceAttribute(int32_t) { return {}; }
  virtual void setLobbyMode(types::LobbyMode) {}
};

// Operations made before init are refused with the FLT line "[SDK]
// MeetingClient is not initialized properly, use 'init' method first" and
// answer a neutral value.
//
// Thread: init, start, stop and configuration on the UI thread; the
// references it hands out may be used on any thread.
class MeetingClient {
 public:
  // The process-wide client, made (and registered with the SDK) on first use.
  static std::shared_ptr<MeetingClient> instance();

  virtual ~MeetingClient() = default;
  virtual bool init(const MeetingClientParameters& params) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual bool deinit() = 0;
  virtual bool isStarted() = 0;
  virtual std::shared_ptr<MeetingConfiguration> configuration() = 0;
  virtual std::shared_ptr<MeetingSession> session() = 0;
  virtual IDelegatesGetter* delegates() = 0;
};

}  // namespace tb::meeting
