// The eleven feature objects of a meeting session. Each is owned by the
// session proxy's feature cache and reaches the session object only through
// that proxy's weak reference, so a feature outlives its session object
// harmlessly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "meetingclient/MeetingClient.h"
#include "meetingclient/Types.h"
#include "meetingclient/VideoRenderer.h"
#include "meetingclient/src/CaptureHandler.h"
#include "voip/vie/Device.h"
#include "voip/vie/Statistics.h"
#include "voip/voe/VoETypes.h"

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

// The local audio leg of the meeting and the machine's audio devices. Each
// operation goes to the session, to the session's voice engine proxy or to
// the meeting client's configuration; with its target missing it answers
// its neutral value (-1 for device indexes). Volumes are percentages; the
// voice engine converts them to its own scale.
class MeetingVoIPFeature : public MeetingFeature {
 public:
  // True unless the session object is gone.
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual void setVoiceEngineActivated(bool activated) = 0;
  virtual bool isVoiceEngineActivated() = 0;
  virtual int32_t getPlayoutVolume() = 0;
  virtual void setPlayoutVolume(int32_t percent) = 0;
  virtual int32_t getRecordVolume() = 0;
  virtual void setRecordVolume(int32_t percent) = 0;
  // These six answer without a session, through the configuration.
  virtual int32_t getDefaultPlayoutDevice() = 0;
  virtual int32_t getPlayoutDevicesCount() = 0;
  virtual gn::VoE::Device getPlayoutDeviceAtIndex(uint32_t index) = 0;
  virtual int32_t getDefaultRecordDevice() = 0;
  virtual int32_t getRecordDevicesCount() = 0;
  virtual gn::VoE::Device getRecordDeviceAtIndex(uint32_t index) = 0;
  virtual int32_t getPlayoutDevice() = 0;
  virtual void setPlayoutDevice(uint32_t index) = 0;
  // By guid or name: the wanted device, else the fallback, else the first.
  virtual void setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
  virtual void setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
  virtual int32_t getRecordDevice() = 0;
  virtual void setRecordDevice(uint32_t index) = 0;
  virtual void setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
  virtual void setRecordDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
  virtual void checkPlayoutDevice(int32_t index) = 0;
  virtual void checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
  virtual void checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
  virtual void checkRecordDevice(int32_t index) = 0;
  virtual void checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) = 0;
  virtual void checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) = 0;
  // Stops the playout check, then the record check.
  virtual void stopDevicesCheck() = 0;
  virtual void stopPlayoutDevicesCheck() = 0;
  virtual void stopRecordDevicesCheck() = 0;
  virtual void restartAudioDevices() = 0;
  virtual void setSoundSharingDeviceName(const std::string& name) = 0;
  virtual bool setSoundSharingEnabled(bool enabled) = 0;
  virtual bool isSoundSharingEnabled() = 0;
  virtual bool setSoundSharingPaused(bool paused) = 0;
  virtual bool isSoundSharingPaused() = 0;
  virtual bool setSoftMuteMode(uint32_t mode) = 0;
  virtual int32_t getSoftMuteMode() = 0;
  // An empty path only stops the file playing; a negative device is the
  // selected playout device.
  virtual void startPlayingFile(const std::string& path, int32_t device, bool loop, float volumeScaling) = 0;
  virtual void stopPlayingFile() = 0;
  virtual bool isPlayoutEnabled() = 0;
  virtual void setPlayoutEnabled(bool enabled) = 0;
  virtual bool isRecordingEnabled() = 0;
  virtual void setRecordingEnabled(bool enabled) = 0;
  // Gain-control modes 0 to 2; noise-suppression levels 0 to 3, and 4 for
  // the engine's own suppression (level 2 where it is not ready);
  // echo-cancellation modes 0 and 1. Passed on unchanged.
  virtual void enableAutomaticGainControl(bool enabled, int32_t mode) = 0;
  virtual void enableNoiseSuppression(bool enabled, int32_t level) = 0;
  virtual void enableEchoCancellation(bool enabled, int32_t mode) = 0;
  virtual bool isAutomaticGainControlEnabled() = 0;
  virtual bool isNoiseSuppressionEnabled() = 0;
  // Without an answer the references are left as they were.
  virtual bool getAutomaticGainControlStatus(bool& enabled, int32_t& mode) = 0;
  virtual bool getNoiseSuppressionStatus(bool& enabled, int32_t& level) = 0;
  virtual bool getEchoCancellationStatus(bool& enabled, int32_t& mode) = 0;
  virtual bool isVoIPCallActive() = 0;
  virtual bool isVoIPCallMuted() = 0;
  virtual void toggleClientMute() = 0;
  virtual bool isClientMuted() = 0;
  virtual void toggleClientHold() = 0;
  virtual bool isClientHeld() = 0;
  virtual void sendDTMFCommand(const std::string& digits) = 0;
  virtual void setWelcomePromptEnabled(bool enabled) = 0;
  virtual bool isVoiceEngineStarted() = 0;
  virtual void saveBundle() = 0;
  virtual void restoreBundle(const std::string& bundle) = 0;
};
// The meeting's screen sharing and whiteboard: modes, presenting and
// watching, pause and suspend, desktop sharing and capture, presenter
// promotion and remote control. It keeps no state: each operation goes to
// the session once; with the session gone it answers its neutral value
// (false, 0, the empty painter).
class MeetingScreenSharingFeature : public MeetingFeature {
 public:
  virtual void setScreenMode() = 0;
  virtual void setWhiteboardMode() = 0;
  virtual bool isScreenMode() = 0;
  virtual bool isWhiteboardMode() = 0;
  virtual void setWhiteboardSize(int32_t width, int32_t height) = 0;
  virtual void setRemoteWhiteboardAllowed(bool allowed) = 0;
  virtual bool isRemoteWhiteboardAllowed() = 0;
  virtual void requestWhiteboardAction(types::SessionId presenter, types::WhiteboardAction action) = 0;
  virtual void requestPainter(types::SessionId attendee) = 0;
  // Waits for the SDK worker.
  virtual RefObj::Ptr getPainter() = 0;
  // True when the session was reached.
  virtual bool startPresenting(bool force) = 0;
  virtual void startWatching() = 0;
  virtual bool isPresenter() = 0;
  virtual bool isScreenSharingEnabled() = 0;
  // As stop.
  virtual bool stopWatching() = 0;
  // A presenter stops presenting, anybody else stops watching; true when the
  // session was reached.
  virtual bool stop() = 0;
  virtual bool hasPresenter() = 0;
  // The first presenting attendee of the room not in skip; 0 when none.
  virtual types::SessionId getPresenterId(int32_t room, const std::vector<types::SessionId>& skip) = 0;
  virtual types::SessionId getPresenterId() = 0;
  virtual void togglePause() = 0;
  virtual bool isScreenSharingPaused() = 0;
  virtual void toggleSuspended() = 0;
  virtual void setDesktopSharingEnabled(bool enabled) = 0;
  virtual bool isDesktopSharingEnabled() = 0;
  virtual void updateDisplayConfiguration() = 0;
  virtual void setCapturingEnabled(bool enabled) = 0;
  virtual bool getCapturingEnable() = 0;
  virtual void promoteAsPresenter(types::SessionId attendee) = 0;
  virtual void promoteAsPresenterAndTakeControl(types::SessionId attendee) = 0;
  // 0 none, 1 the own promotion under way, 2 a promoted attendee known.
  virtual int32_t getPromotionState() = 0;
  virtual void cancelPresenterPromotion() = 0;
  virtual void stopPresenterPromotion() = 0;
  virtual void takeBackPresenting() = 0;
  virtual void stopPresenter() = 0;
  virtual types::SessionId getPromotedId() = 0;
  virtual void directorRequest(types::SessionId toWhom) = 0;
  virtual bool isDirector() = 0;
  virtual types::SessionId getDirectorId() = 0;
  virtual void directorPromote(types::SessionId toWhom) = 0;
  virtual void directorPromoteStatus(types::SessionId toWhom, uint32_t status) = 0;
  virtual void sendDirectorKeyboardData(types::SessionId toWhom, const std::string& characters, int32_t keyCode,
                                        bool keyDown, bool autoRepeat, uint32_t modifiers) = 0;
  virtual void sendDirectorMouseData(types::SessionId toWhom, int32_t eventType, int32_t button, int32_t clickCount,
                                     int32_t x, int32_t y, uint32_t flags) = 0;
  virtual void sendDirectorScrollWheelData(types::SessionId toWhom, int32_t value, int32_t delta,
                                           uint32_t flags) = 0;
  virtual void sendDirectorClipboardContent(types::SessionId toWhom) = 0;
  virtual void directorCancelRemoteControl(types::SessionId attendee) = 0;
  virtual void presenterTakeControl(types::SessionId attendee) = 0;
  virtual void presenterReleaseControl(types::SessionId attendee) = 0;
  virtual bool isBroadcaster(types::SessionId attendee) = 0;
};
// The meeting's video: the video call, automatic receive, the conference
// mode and layout, the presenter per source type, cameras and capture,
// renderers and render frames, statistics, external capture and the video
// dump. Each operation goes to the session or to the session's video engine
// proxy; with its target missing it answers its neutral value.
class MeetingVideoFeature : public MeetingFeature {
 public:
  using TileSize = std::pair<uint32_t, uint32_t>;

  // True when the session was reached; kind 1 asks to present video.
  virtual bool start(int32_t kind, bool flag) = 0;
  virtual bool stop() = 0;
  virtual void enableAutoReceive(bool enable) = 0;
  virtual bool isAutoVideoReceiveEnabled() = 0;
  // Waits until the mode is applied; 0 or more than 25 streams are refused.
  virtual void setConferenceMode(const types::ConferenceMode& mode) = 0;
  virtual types::ConferenceMode getConferenceMode() = 0;
  virtual void setViewLayoutFormat(const TileSize& minimum, const TileSize& maximum) = 0;
  virtual void setViewLayoutFlags(int32_t flags) = 0;
  virtual int32_t getPresentersStackHead(uintptr_t* head) = 0;
  virtual std::vector<uint32_t> getPresenters(int32_t first, int32_t count) = 0;
  // Positive steps forward, others backward by their magnitude.
  virtual void rewindSecondaryStreams(int32_t steps) = 0;
  virtual bool isVideoCallActive() = 0;
  virtual bool isVideoEnabled() = 0;
  virtual void enableVideo() = 0;
  virtual void disableVideo(bool flag) = 0;
  virtual bool isVideoProposed() = 0;
  virtual void rejectVideo() = 0;
  virtual bool isVideoPresenter() = 0;
  virtual types::SessionId videoPresenter(uint32_t sourceType) = 0;
  // The lowest receive stream showing the attendee, -1 when none.
  virtual int32_t getVideoSource(uint32_t key) = 0;
  virtual void rescanVideoDevices() = 0;
  virtual std::vector<gn::ViE::Device> getVideoDevices() = 0;
  virtual gn::ViE::Device getCaptureDevice() = 0;
  virtual void startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height, bool apply) = 0;
  virtual void startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::DevCapability& capability,
                                   bool apply) = 0;
  virtual void stopVideoCapturing(bool apply) = 0;
  virtual bool isVideoCapturingRequested() = 0;
  virtual gn::ViE::DevCapability getCaptureCapability() = 0;
  virtual std::vector<gn::ViE::DevCapability> getDeviceCapabilities(const gn::ViE::Device& device) = 0;
  // The feature keeps the renderer until its removal has run.
  virtual void addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) = 0;
  virtual void stopVideoRenderer(uint32_t sourceId) = 0;
  virtual void removeVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) = 0;
  virtual gn::ViE::Statistics getVideoStatistics() = 0;
  virtual void forceCaptureOveruse(bool on) = 0;
  virtual void enableRenderOveruse(bool on) = 0;
  virtual ScreenSharingStats getScreenSharingStats() = 0;
  virtual void selectVideoPresenter(uint32_t sourceType, types::SessionId presenter) = 0;
  virtual void lockVideoPresenter(uint32_t sourceType) = 0;
  virtual void unlockVideoPresenter(uint32_t sourceType) = 0;
  virtual void enableSelfView(bool on) = 0;
  virtual void enableSelfMirroring(bool on) = 0;
  // Source id to quality (0 default, 1 180p, 2 360p, 3 720p).
  virtual void selectSourceQuality(const std::map<uint32_t, int32_t>& qualities) = 0;
  virtual void selectSourceQuality(uint32_t sourceId, int32_t quality) = 0;
  virtual void resetSourcesQuality() = 0;
  virtual void enableExternalCapture(bool on) = 0;
  virtual void setExternalDevCapability(const gn::ViE::DevCapability& capability) = 0;
  virtual gn::ViE::DevCapability externalDevCapability() = 0;
  virtual void setRenderFormat(int32_t format) = 0;
  virtual bool onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format, int32_t width,
                                      int32_t height) = 0;
  virtual void promoteVideoGroup(int32_t group, bool flag) = 0;
  virtual void enableBlackFrames(bool on) = 0;
  virtual bool isVideoAvailable() = 0;
  virtual bool isVideoEngineRunning() = 0;
  // The source's latest render frame, kept for the caller until released.
  virtual std::shared_ptr<gn::ViE::Frame> acquireRenderFrame(uint32_t sourceId) = 0;
  virtual void releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) = 0;
  virtual void suspendFeed(bool suspend) = 0;
  virtual void setCaptureHandler(CaptureHandlerProvider* provider) = 0;
  virtual void configureVideoDump(const VideoDumpConfig& config) = 0;
  virtual void setVideoDumpLocation(const std::string& folder) = 0;
  virtual void setVideoDumpMetadata(const std::string& metadata) = 0;
  virtual void startVideoDump() = 0;
  virtual void stopVideoDump() = 0;
};
// In-meeting chat. Each send answers the sequence number of the command that
// carries it (0: nothing was handed over); delivery is told by the chat
// notifications. The texts are logged masked.
class MeetingChatFeature : public MeetingFeature {
 public:
  virtual uint32_t sendPrivateMessage(types::SessionId recipient, const std::string& text) = 0;
  // roles: 1 moderators, 2 speakers, 4 listeners.
  virtual uint32_t sendBroadcastMessage(uint32_t roles, const std::string& text) = 0;
  virtual uint32_t sendRoomMessage(int32_t room, const std::string& text) = 0;
};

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

// Broadcasts into the meeting: a stored recording (play, pause, seek) or a
// presentation shown page by page. The getters show the state the server
// last reported.
class MeetingBroadcastFeature : public MeetingFeature {
 public:
  // The first argument is the recording's URL.
  virtual void startRecording(const std::string& url, bool flag, const std::string& second,
                              const std::string& third) = 0;
  virtual void playRecording() = 0;
  virtual void pauseRecording() = 0;
  virtual void seekRecording(int32_t position) = 0;
  virtual int32_t getRecordingBroadcastDuration() = 0;
  virtual int32_t getRecordingBroadcastProgress() = 0;
  virtual std::string getBroadcastResourceAudioUrl() = 0;
  virtual std::string getBroadcastResourceGlintorUrl() = 0;
  virtual void startPresentation(const std::string& first, const std::string& second) = 0;
  virtual void showPresentationPage(const std::string& page) = 0;
  virtual std::string getPresentationUrl() = 0;
  virtual std::string getPresentationPageUrl() = 0;
  // Stops the recording broadcast, then the presentation.
  virtual void stop() = 0;
  virtual int32_t getBroadcastingState() = 0;
  // 0 when nobody broadcasts or the session is gone.
  virtual types::SessionId getBroadcasterOwnerId() = 0;
};
// A real-time message the application composes itself; an empty one is not
// sent. Its log line shows the command word of each line only.
class RawRTMessagesFeature : public MeetingFeature {
 public:
  virtual void sendMessage(const std::string& message) = 0;
};
// Dial-outs to participants; both do nothing while no call is active.
class DialoutFeature : public MeetingFeature {
 public:
  // The four texts are sent joined by blanks, the fourth only when present.
  virtual void dialout(const std::string& first, const std::string& second, const std::string& third,
                       const std::string& fourth) = 0;
  virtual void dropDialout(uint32_t dialoutId) = 0;
};

// Recording of a softphone call run as a meeting.
class SoftphoneRecordingFeature : public MeetingFeature {
 public:
  virtual void toggleRecording() = 0;
  virtual bool isRecordingActive(types::SessionId attendee) = 0;
  // For the own attendee (id 0 before the session has a client).
  virtual bool isRecordingActive() = 0;
  virtual void startRecording(const std::string& first, const std::string& second, const std::string& third) = 0;
  virtual void stopRecording() = 0;
};

// Breakout rooms.
class SubConferenceFeature : public MeetingFeature {
 public:
  virtual void createRooms(int32_t count) = 0;
  virtual void closeAllRooms() = 0;
  virtual void updateRooms(const std::set<uint32_t>& rooms) = 0;
  // close: close the rooms when the time is up, else stop them.
  virtual void setRoomTimeout(int32_t first, uint32_t second, bool close) = 0;
};

// VoIP calls kept alive across a session change.
class MeetingAdvancedCallFeature : public MeetingFeature {
 public:
  // Both wait for the SDK worker.
  virtual bool hasRetainedCalls() = 0;
  virtual std::vector<types::CallId> retainedCalls() = 0;
  virtual bool retainCall(types::CallId call) = 0;
  virtual void hangupCall(types::CallId call) = 0;
};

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

class MeetingChatFeatureImpl : public MeetingFeatureImpl<MeetingChatFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  uint32_t sendPrivateMessage(types::SessionId recipient, const std::string& text) override;
  uint32_t sendBroadcastMessage(uint32_t roles, const std::string& text) override;
  uint32_t sendRoomMessage(int32_t room, const std::string& text) override;
};
class RawRTMessagesFeatureImpl : public MeetingFeatureImpl<RawRTMessagesFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;
  void sendMessage(const std::string& message) override;
};

}  // namespace tb::meeting
