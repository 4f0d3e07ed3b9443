// The meeting client: the application's one entry into meetings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/GroupDescriptor.h"

namespace Utils {
class AppVersion;
}
namespace gn::VoE {
struct Device;
}

namespace tb {
class IDelegatesConfiguration;
class IDelegatesGetter;
class MeetingLobby;
}  // namespace tb

namespace tb::meeting {

// What the application passes to init.
struct MeetingClientParameters {
  // The set whose getter the session calls; may be empty.
  std::shared_ptr<IDelegatesConfiguration> delegates;
  // The VoIP engine's resources (sound files, noise-suppression models).
  std::string resourcesPath;
  // Subfolder of resourcesPath with the noise-suppression models.
  std::string noiseModelsFolder;
  // Subfolder of resourcesPath, or an absolute folder, with the sound
  // files; empty means resourcesPath itself. A sound missing there is
  // taken from resourcesPath.
  std::string soundsFolder;
  // The voice engine's verbose trace level instead of its minimal one.
  bool extendedLogging = false;
  // 3 offers Opus ahead of 32 kHz ISAC, other values after it.
  int32_t audioCodecMode = 1;
};

// Client-wide settings of the VoIP service and the voice engine's audio
// device lists. The setters take effect on the SDK worker after they return;
// the device queries block until the worker has answered. Without a started
// client the queries answer -1, 0 or an empty device.
class MeetingConfiguration {
 public:
  virtual ~MeetingConfiguration() = default;
  virtual void setApplicationVersion(const std::string& version) = 0;
  virtual void setVersionInfo(const Utils::AppVersion& version) = 0;
  virtual void setApplicationName(const std::string& name) = 0;
  virtual void setPlatformName(const std::string& name) = 0;
  // Accepted and ignored: the VoIP service has no such settings any more.
  virtual void setReservedOption1(int32_t value) = 0;
  virtual void setReservedOption2(int32_t value) = 0;
  // Host and port of the proxy the VoIP engine goes through; empty: none.
  virtual void setProxy(const std::string& proxy) = 0;
  virtual int32_t getDefaultPlayoutDevice() = 0;
  virtual size_t getPlayoutDevicesCount() = 0;
  // Entry idx of a freshly fetched list; empty (with a fault line) when idx
  // is beyond the list.
  virtual gn::VoE::Device getPlayoutDeviceAtIndex(size_t idx) = 0;
  virtual int32_t getDefaultRecordDevice() = 0;
  virtual size_t getRecordDevicesCount() = 0;
  virtual gn::VoE::Device getRecordDeviceAtIndex(size_t idx) = 0;
};

class MeetingAttendeeFeature;
class MeetingVideoFeature;
class MeetingScreenSharingFeature;
class MeetingBroadcastFeature;
class DialoutFeature;

// The meeting session; its operations are those of the session proxy. The
// ones the application calls are declared here, virtual with neutral bodies
// (nothing done, empty or false answers), so that the application reaches
// them without the proxy's header and test doubles need not implement each.
class MeetingSession {
 public:
  virtual ~MeetingSession() = default;

  virtual MeetingAttendeeFeature* attendeeFeature() { return nullptr; }
  virtual MeetingVideoFeature* videoFeature() { return nullptr; }
  virtual MeetingScreenSharingFeature* screenSharingFeature() { return nullptr; }
  virtual MeetingBroadcastFeature* broadcastFeature() { return nullptr; }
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
  // Hands the meeting password to the session; true once handed over.
  virtual bool providePassword(const std::string&) { return false; }
  virtual DialoutFeature* dialoutFeature() { return nullptr; }
  // Asks the server to start the conference's recording, or to stop it.
  virtual void toggleRecording() {}
  // The conference is being recorded.
  virtual bool isRecording() { return false; }
};

// Operations that need the lobby, made before init, are refused with the FLT
// line "[SDK] MeetingClient is not initialized properly, use 'init' method
// first" and answer a neutral value.
//
// Thread: one thread (the UI thread); instance's first call completes before
// any SDK thread exists. The references it hands out may be used on any
// thread.
class MeetingClient {
 public:
  // The process-wide client, made (and registered with the SDK as the module
  // "meeting_client") on first use; held until the process exits.
  static std::shared_ptr<MeetingClient> instance();

  virtual ~MeetingClient() = default;
  // Replaces the delegate set; the first call (or the first after deinit)
  // also makes the lobby and hands it the folders and flags.
  virtual bool init(const MeetingClientParameters& params) = 0;
  // The lobby's start (VoIP service, capture thread, session object).
  virtual bool start() = 0;
  // Drops the session proxy, then stops the lobby.
  virtual bool stop() = 0;
  // Stops and destroys the lobby; true also when there is none.
  virtual bool deinit() = 0;
  virtual bool isStarted() = 0;
  // One object from the first call until deinit.
  virtual std::shared_ptr<MeetingConfiguration> configuration() = 0;
  // One proxy from the first call after start until stop; empty before start.
  virtual std::shared_ptr<MeetingSession> session() = 0;
  // Owned by the client; null without init.
  virtual MeetingLobby* lobby() = 0;
  // The getter of the set given to the last init; null when none was given.
  virtual IDelegatesGetter* delegates() = 0;
};

}  // namespace tb::meeting
