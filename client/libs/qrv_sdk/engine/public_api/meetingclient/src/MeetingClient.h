// The core of one meeting session in the SDK: starts and ends the session's
// call through its VoIP client, turns the transport's events into the
// session's state and the application's delegate calls, runs the alone
// ("drop") timer and carries the real-time commands through its controllers.
//
// Ownership: always held in a shared pointer. It owns its VoIP client (a
// VoIPClientProxy), its controllers and its descriptors; the controllers
// hold it in turn until releaseControllers drops them. It never owns the
// application's delegates. Handlers bound for later (timer, command answers)
// keep it alive until they have run.
//
// Threads: the SDK worker, which is the VoIP service's loop, carries every
// entry, every VoIP notification, the RT texts and the drop timer; the
// entries assert it. The accessors may be called from any thread: the state
// is under four reader-writer locks (client, controllers, delegates, state);
// a delegate or controller is copied under its lock and called after the
// lock is released, and where two are needed the state lock comes first.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"
#include "meetingclient/src/GroupDescriptor.h"
#include "meetingclient/src/VoIPClientDelegate.h"
#include "voip/vie/Statistics.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/VoETypes.h"

namespace gn {
class ScreenSharingEngine;
}

namespace tb {

class AttendeesController;
class AttendeesManager;
class ChatController;
class ConferenceDescriptor;
class ConferenceTimersController;
class MeetingAttendee;
class PresentationBroadcastController;
class RawRTMessagesController;
class RecordingBroadcastController;
class RTNotificationsController;
class SPCRecordingController;
class ScreenSharingController;
class TimerAction;
class VideoController;
class VideoEngineSlot;
class VideoRenderer;
class VoIPClientProxy;
namespace VideoProcessing {
struct I420FrameBuffer;
}
template <class FrameBuffer>
class CaptureHandler;
using VideoCaptureHandler = CaptureHandler<VideoProcessing::I420FrameBuffer>;
class VoIPController;

class MeetingClient : public VoIPClientDelegate, public std::enable_shared_from_this<MeetingClient> {
 public:
  // The empty session id.
  static constexpr types::SessionId kNoSession{0};

  explicit MeetingClient(boost::asio::io_context& io);
  ~MeetingClient() override;

  // True on the session's loop thread.
  bool isOnLoop() const;
  boost::asio::io_context& ioService() { return m_io; }

  // --- lifecycle ---
  void createControllers();
  void releaseControllers();
  // Virtual for the session's test doubles.
  virtual void cleanupSessionState();
  void resetSessionState();

  // --- delegates ---
  void setSessionNotificationsDelegate(ISessionNotificationsDelegate* d);
  void setAttendeeNotificationsDelegate(IAttendeeNotificationsDelegate* d);
  void setBundledAttendeeNotificationsDelegate(IBundledAttendeeNotificationsDelegate* d);
  void setChatNotificationsDelegate(IChatNotificationsDelegate* d);
  void setRawRTMessageNotificationsDelegate(IRawRTMessageNotificationsDelegate* d);
  void setRecordingBroadcasterNotificationsDelegate(IBroadcasterRecordingNotificationsDelegate* d);
  void setPresentationBroadcasterNotificationsDelegate(IBroadcasterPresentationNotificationsDelegate* d);
  void setVoIPNotificationsDelegate(IVoIPNotificationsDelegate* d);
  void setSpeakerNotificationsDelegate(IActiveSpeakerNotificationsDelegate* d);
  void setScreenSharingNotificationsDelegate(IScreenSharingNotificationsDelegate* d);
  void setSPCRecordingNotificationsDelegate(ISPCRecordingNotificationsDelegate* d);
  void setVideoNotificationsDelegate(IVideoNotificationsDelegate* d);

  // Null before installation and after cleanup.
  ISessionNotificationsDelegate* getSessionNotificationsDelegate() const;
  IAttendeeNotificationsDelegate* getAttendeeNotificationsDelegate() const;
  IBundledAttendeeNotificationsDelegate* getBundledAttendeeNotificationsDelegate() const;
  IChatNotificationsDelegate* getChatNotificationsDelegate() const;
  IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() const;
  IBroadcasterRecordingNotificationsDelegate* getRecordingBroadcasterNotificationsDelegate() const;
  IBroadcasterPresentationNotificationsDelegate* getPresentationBroadcasterNotificationsDelegate() const;
  IVoIPNotificationsDelegate* getVoIPNotificationsDelegate() const;
  IActiveSpeakerNotificationsDelegate* getSpeakerNotificationsDelegate() const;
  IScreenSharingNotificationsDelegate* getScreenSharingNotificationsDelegate() const;
  ISPCRecordingNotificationsDelegate* getSPCRecordingNotificationsDelegate() const;
  IVideoNotificationsDelegate* getVideoNotificationsDelegate() const;

  // --- controllers (empty when not created) ---
  std::shared_ptr<AttendeesManager> getAttendeesManager() const;
  std::shared_ptr<AttendeesController> getAttendeesController() const;
  std::shared_ptr<RTNotificationsController> getRTNotificationsController() const;
  std::shared_ptr<ChatController> getChatController() const;
  std::shared_ptr<ScreenSharingController> getScreenSharingController() const;
  std::shared_ptr<RawRTMessagesController> getRawRTMessagesController() const;
  std::shared_ptr<RecordingBroadcastController> getRecordingBroadcastController() const;
  std::shared_ptr<PresentationBroadcastController> getPresentationBroadcastController() const;
  std::shared_ptr<SPCRecordingController> getSPCRecordingController() const;
  std::shared_ptr<VideoController> getVideoController() const;
  std::shared_ptr<VoIPController> getVoIPController() const;
  std::shared_ptr<ConferenceTimersController> getConferenceTimersController() const;
  std::shared_ptr<ConferenceDescriptor> getConferenceDescriptor() const;
  std::shared_ptr<GroupDescriptor> getGroupDescriptor() const;
  // The same accessors under the controllers' own names.
  std::shared_ptr<AttendeesManager> attendeesManager() const { return getAttendeesManager(); }
  std::shared_ptr<AttendeesController> attendeesController() const { return getAttendeesController(); }
  std::shared_ptr<ScreenSharingController> screenSharingController() const { return getScreenSharingController(); }
  std::shared_ptr<VideoController> videoController() const { return getVideoController(); }
  std::shared_ptr<ChatController> chatController() const { return getChatController(); }
  std::shared_ptr<ConferenceTimersController> conferenceTimersController() const {
    return getConferenceTimersController();
  }
  // The delegates under the controllers' names.
  ISessionNotificationsDelegate* getSessionDelegate() const { return getSessionNotificationsDelegate(); }
  IAttendeeNotificationsDelegate* getAttendeeDelegate() const { return getAttendeeNotificationsDelegate(); }
  IBundledAttendeeNotificationsDelegate* getBundledAttendeeDelegate() const {
    return getBundledAttendeeNotificationsDelegate();
  }
  IVoIPNotificationsDelegate* getVoIPDelegate() const { return getVoIPNotificationsDelegate(); }
  IVideoNotificationsDelegate* getVideoDelegate() const { return getVideoNotificationsDelegate(); }
  IScreenSharingNotificationsDelegate* getScreenSharingDelegate() const {
    return getScreenSharingNotificationsDelegate();
  }

  // --- state accessors ---
  // The own id while the call is active, else the empty session id.
  types::SessionId getOwnSessionId() const;
  types::SessionId getSessionId() const { return getOwnSessionId(); }
  int32_t getCallId() const { return m_callId.load(); }
  std::string getMeetingId() const;
  std::string getGUID() const;
  std::string getPIN() const;
  uint32_t getConferenceId() const;
  uint64_t getConferenceNumber() const;
  uint32_t getCreationDateTime() const;
  GroupState getGroupState(int32_t group) const;
  // -1 when there is none.
  int32_t getConferenceAttributeValue(int32_t key) const;
  types::ConferenceMode getConferenceMode() const;
  bool isClientMuted() const;
  bool isClientHeld() const;
  bool isCallActive() const;
  bool isSessionTerminated() const;
  bool isConferenceLocked() const;
  bool isConferenceRecording() const;
  bool getConferenceDescriptorFlag() const;
  // The conference's Q&A mode.
  bool isQAMode() const { return getConferenceDescriptorFlag(); }
  bool isScreenSharingMediaActive() const;
  bool isScreenSharingStopping() const;
  bool isAudioMediaActive() const;
  bool isVideoMediaActive() const;
  bool isEndOfWelcome() const;
  bool isVideoPresenterRequested() const;
  MeetingSessionParameters getSessionParameters() const;
  // While the call is active: the attendee manager's attendee of the own id.
  std::shared_ptr<MeetingAttendee> getOwnAttendee() const;
  std::string getCallingName() const;
  uint32_t getOwnMediaFlags() const;
  bool isOwnAudioActive() const;
  bool isOwnScreenSharingActive() const;
  bool isOwnVideoActive() const;
  bool isVideoPresenter() const;
  // While joined: asks the screen-sharing controller to promote the
  // attendee as director (remote control); false when not joined.
  bool promoteAsDirector(types::SessionId id);
  // The own attendee's answer; without one the parameters' moderator flag.
  int32_t isModerator() const;
  // Null after cleanup.
  VoIPClientProxy* getVoIPClient() const;
  gn::ScreenSharingEngine* getScreenSharingEngine() const;

  // State setters of the real-time handlers.
  void setGUID(const std::string& guid);
  void setPIN(const std::string& pin);
  void setPin(const std::string& pin) { setPIN(pin); }
  void setEndOfWelcome(bool ended);
  void setWelcomeEnded(bool ended) { setEndOfWelcome(ended); }

  // --- the RT channel ---
  // Hands one command line to the VoIP client; its refusal passes through.
  void sendRTMessage(const std::string& text);
  // The VoIP client's next request id.
  uint32_t getNextRequestId();
  uint32_t nextRequestId() { return getNextRequestId(); }

  // --- session start and end ---
  // The call id, or -1 when refused (a call already active, a delegate
  // missing, invalid parameters).
  virtual int32_t startMeetingSession(const MeetingSessionParameters& parameters);
  bool checkStartConditions();
  bool startAudioCall();
  bool stopAudioCall();
  bool startVideo(bool presenter, bool force);
  bool restartVideo();
  bool stopVideoCall(bool alsoVideoGroup);
  bool startScreenSharingMedia(bool presenter, bool force);
  bool stopScreenSharingMedia();
  void attachScreenSharingEngine();
  void executeDelayedCommands();
  void hangupCall(int32_t callId);
  void hangupAll();
  void hangupAllCalls() { hangupAll(); }
  bool stopActiveCall();
  // The call id last asked to be retained; -1 for none.
  void setRetainRequest(int32_t callId);

  // --- transport events (VoIPClientDelegate) ---
  void onTransportCallStarted(int32_t code) override;
  void onTransportCallHungUp(int32_t code) override;
  void onTransportCallMuted(int32_t code) override;
  void onTransportCallHeld(int32_t code) override;
  void onTransportDTMFSent(int32_t code) override;
  void onTransportMessageSent(int32_t code) override;
  void onRTNotification(const gn::RTMessage* message) override;
  void onTransportCallStateChanged(int32_t state) override;
  void onTransportConnectionChanged(bool lost) override;
  void onTransportRetainedCallStateChanged(int32_t callId, int32_t state) override;
  void onTransportMediaStateChanged(int32_t media, int32_t state) override;
  // Screen sharing (media 2) only: the medium's broadcast state goes to the
  // screen-sharing controller.
  void onTransportMediaBroadcastChanged(uint32_t media, uint32_t value, uint32_t flag) override;

  // --- hooks of the real-time handlers ---
  void onOwnMediaFlagsChanged(uint32_t previousFlags);
  void onConferenceStarted();
  void onConferenceUpdated();
  void checkDropTimerOnJoin(types::SessionId id);
  void checkDropTimerOnDrop(types::SessionId id);

  // --- timers ---
  // 0 ms checks at once; reason 0 after the conference started, 1 after an
  // attendee dropped.
  void armDropTimer(uint32_t milliseconds, uint8_t reason);
  void cancelDropTimer();
  bool isDropTimerArmed() const { return m_dropDuration != 0; }
  uint32_t dropTimerDuration() const { return m_dropDuration; }
  uint8_t dropTimerReason() const { return m_dropReason; }
  void addConferenceTimer(const std::shared_ptr<TimerAction>& action);
  void setSubConferenceRoomTimeout(int32_t room, uint32_t time, bool close);
  void deleteConferenceTimer(uint32_t low, uint32_t high);

  // --- session commands (SDK worker) ---
  // Each answers false, sending nothing, when refused: the call is not
  // active or there is no VoIP client (where the command needs them), or its
  // parameter text holds a line break (WRN).
  void sendRawMessage(const std::string& text) { sendRTMessage(text); }
  bool retainCall(int32_t callId);
  std::vector<int32_t> retainedCalls() const;
  bool sendDTMFCommand(const std::string& digits);
  bool toggleLock();
  bool toggleRecording();
  // Also refused when the own attendee already is a moderator.
  bool setModerator(const std::string& text);
  bool stopConference();
  // The fourth text only when not empty.
  bool dialout(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
  bool dropDialout(uint32_t dialoutId);
  void createSubConferenceRooms(uint32_t count);
  void closeSubConferenceRooms();
  // The rooms one after another, one character each, as the server lists
  // them in its room notification.
  void updateSubConferenceRooms(const std::set<uint32_t>& rooms);
  bool conferenceAttributeSet(const std::string& name, const std::string& value);
  bool setAppData(const std::string& text);
  void saveBundle();
  bool restoreBundle(const std::string& bundle);
  // One attribute the server announced; reported when new or changed.
  void onConferenceAttribute(const meeting::Attribute& attribute);
  // The force flag reaches the engine once; the stored mode keeps false.
  void setConferenceMode(const types::ConferenceMode& mode);
  void selectPresenter(uint32_t sourceType, types::SessionId id);
  void lockVideoPresenter(uint32_t sourceType, bool lock);
  // The presenter selected for the source type; the empty id when none.
  types::SessionId getSelectedPresenter(uint32_t sourceType) const;

  // --- screen-sharing traffic ---
  using ScreenSharingStats = tb::ScreenSharingStats;
  ScreenSharingStats getScreenSharingStats() const;

  // --- own call controls (SDK worker) ---
  // Ask the VoIP client for the opposite of the recorded state; the state
  // itself changes when the VoIP client reports it. False when refused.
  bool toggleClientMute();
  bool toggleClientHold();
  // The call's welcome-prompt switch; false without a VoIP client.
  bool setWelcomePromptEnabled(bool enabled);

  // --- engine operations ---
  // Audio: the VoIP client's audio facade, under the client lock unless
  // noted; without a VoIP client getters answer 0, false or empty and the
  // others do nothing. The facade's VoIPException passes through.
  std::vector<gn::VoE::Device> availablePlayoutDevices() const;
  std::vector<gn::VoE::Device> availableRecordDevices() const;
  void checkPlayoutDevice(int32_t index);
  void checkRecordDevice(int32_t index);
  void stopPlayoutDevicesCheck();
  void stopRecordDevicesCheck();
  // Without the client lock; the VoIP delegate hears of the selection.
  void setPlayoutDevice(int32_t index);
  void setRecordDevice(int32_t index);
  int32_t getPlayoutDevice() const;
  int32_t getRecordDevice() const;
  // Percent, 0 to 100.
  int32_t getSpeakerVolume() const;
  int32_t getMicrophoneVolume() const;
  void setSpeakerVolume(int32_t percent);
  void setMicrophoneVolume(int32_t percent);
  void restartAudioDevices();
  bool setSoftMuteMode(uint32_t mode);
  uint32_t getSoftMuteMode() const;
  bool setSoundSharingEnabled(bool enabled);
  bool isSoundSharingEnabled() const;
  bool setSoundSharingPaused(bool paused);
  bool isSoundSharingPaused() const;
  void setSoundSharingDeviceName(const std::string& name);
  // A negative device plays on the selected playout device; an empty path
  // only stops the file that plays.
  void playAudioFile(const std::string& path, int32_t device, bool loop, float volumeScaling);
  void stopAudioFile();
  bool isVoiceEngineActivated() const;
  void setVoiceEngineActivated(bool activated);
  // -1: the voice engine cannot tell.
  int32_t getDefaultPlayoutDevice() const { return -1; }
  int32_t getDefaultRecordDevice() const { return -1; }
  void enableAutomaticGainControl(bool enabled, int32_t mode);
  void enableEchoCancellation(bool enabled, int32_t mode);
  void enableNoiseSuppression(bool enabled, int32_t level);
  void getAutomaticGainControl(bool& enabled, int32_t& mode) const;
  void getEchoCancellation(bool& enabled, int32_t& mode) const;
  void getNoiseSuppression(bool& enabled, int32_t& level) const;
  void setPlayoutEnabled(bool enabled);
  void setRecordingEnabled(bool enabled);
  bool isPlayoutEnabled() const;
  bool isRecordingEnabled() const;
  bool getVoiceEngineFlag() const;

  // Video: the VoIP client's video facade (its settings record).
  bool startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format);
  std::vector<gn::ViE::Device> getCaptureDevices() const;
  std::vector<gn::ViE::VideoFormat> getDeviceCapabilities(const gn::ViE::Device& device) const;
  gn::ViE::Device getCaptureDevice() const;
  gn::ViE::VideoFormat getCaptureCapability() const;
  bool applyVideoSettings();
  void enableSelfView(bool on);
  void enableSelfMirroring(bool on);
  bool setRenderFormat(int32_t format);
  // The controller's renderers of receive streams.
  void addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer);
  void removeVideoRenderer(uint32_t streamIndex);
  gn::ViE::Statistics getVideoStatistics() const;
  // Each sets its switch and applies.
  void forceCaptureOveruse(bool on);
  void enableRenderOveruse(bool on);
  // Ascending by source; an entry whose quality is outside 0 to 3 is logged
  // (FLT "Unknown source quality [n]") and skipped. Applied once, unless the
  // table is empty.
  void selectSourceQualities(const std::map<uint32_t, int32_t>& qualities);
  void selectSourceQuality(uint32_t source, int32_t quality);
  void resetSourcesQuality();
  // Whether the process-wide video engine has started.
  bool getVideoEngineFlag() const;
  // The source type's latest render frame, locked until released; empty
  // without a video channel. Caller's thread.
  std::shared_ptr<gn::ViE::Frame> lockRenderFrame(uint32_t sourceType) const;
  int32_t releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) const;
  // The slot that lends this client's video engine proxy to frame callers,
  // told before the proxy goes in (once; later calls are ignored). From then
  // on the VoIP client is let go only with that slot closed to visits, so
  // the two calls after it, made only inside a visit of the slot, need not
  // take the shared lock.
  void lendFramesThrough(const std::shared_ptr<VideoEngineSlot>& slot);
  bool lendsFramesThrough(const VideoEngineSlot& slot) const {
    return m_frameLender.load(std::memory_order_relaxed) == &slot;
  }
  std::shared_ptr<gn::ViE::Frame> lentRenderFrame(uint32_t sourceType) const;
  int32_t releaseLentRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) const;
  void suspendFeed(bool on);
  void rewindSecondaryStreams(bool forward, uint32_t steps);
  // The head of the presenters stack (0 and none without a channel) and a
  // slice of the stack.
  int32_t getPresentersStackHead(uint32_t& presenter) const;
  std::vector<uint32_t> getPresenters(int32_t first, int32_t count) const;
  // External capture: frames the application supplies instead of a camera.
  void enableExternalCapture(bool on);
  gn::ViE::DevCapability externalDevCapability() const;
  void setExternalDevCapability(const gn::ViE::DevCapability& capability);
  bool onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format, int32_t width, int32_t height);
  // Installs the capture callback (none removes it) and applies.
  void setCaptureHandler(gn::ViE::CaptureCallback* handler);
  void setViewLayoutFormat(const std::pair<uint32_t, uint32_t>& minimum, const std::pair<uint32_t, uint32_t>& maximum);
  void setViewLayoutFlags(int32_t flags);
  // The video dump through the capture handler, on the caller's thread; the
  // outcome reaches the video delegate (started, or start failed with 0;
  // stopped).
  bool startVideoDump();
  void stopVideoDump();
  // The capture handler the dump uses; the process-wide one unless a test
  // puts its own.
  VideoCaptureHandler& captureHandler() const;
  void setCaptureHandlerForDump(VideoCaptureHandler* handler) { m_dumpHandler = handler; }

  // Screen sharing and remote control through the screen-sharing
  // controller, refused (false) while not in a call or without a VoIP
  // client; the director request and the whiteboard action also for the
  // empty id. The queries answer false then.
  bool directorRequest(types::SessionId target);
  bool requestWhiteboardAction(types::SessionId target, types::WhiteboardAction action);
  // False also when the controller refused to start.
  bool startPresenting(bool force);
  bool stopScreenSharing();
  // 0 screen, 1 whiteboard.
  bool setScreenMode(int32_t mode);
  bool setWhiteboardMode() { return setScreenMode(1); }
  bool setWhiteboardSize(int32_t width, int32_t height);
  bool setRemoteWhiteboardAllowed(bool allowed);
  bool isScreenMode() const;
  bool isWhiteboardMode() const;
  bool isRemoteWhiteboardAllowed() const;
  // Clears the director first.
  bool directorPromote(types::SessionId target);
  bool directorPromoteStatus(types::SessionId target, uint32_t status);
  bool directorKeyboardData(types::SessionId to, const std::string& characters, int32_t keyCode, bool keyDown,
                            bool autoRepeat, uint32_t modifiers);
  bool directorMouseData(types::SessionId to, int32_t eventType, int32_t button, int32_t clickCount, int32_t x,
                         int32_t y, uint32_t flags);
  bool directorScrollWheelData(types::SessionId to, int32_t value, int32_t delta, uint32_t flags);
  bool directorClipboardContent(types::SessionId to);
  bool directorCancelRemoteControl(types::SessionId id);
  bool presenterTakeControl(types::SessionId to);
  bool presenterReleaseControl(types::SessionId to);

 private:
  template <class D>
  D* readDelegate(D* const& member) const {
    std::shared_lock<std::shared_mutex> guard(m_delegatesLock);
    return member;
  }
  template <class D>
  void writeDelegate(D*& member, D* value) {
    std::unique_lock<std::shared_mutex> guard(m_delegatesLock);
    member = value;
  }
  template <class C>
  std::shared_ptr<C> readController(const std::shared_ptr<C>& member) const {
    std::shared_lock<std::shared_mutex> guard(m_controllersLock);
    return member;
  }
  std::shared_ptr<VoIPClientProxy> voipClient() const;
  // The screen-sharing controller while in a call with a VoIP client.
  std::shared_ptr<ScreenSharingController> sharingInCall() const;
  void aloneCheck();
  void terminateCall();
  void unexpected(const char* what, int32_t value) const;
  // True when the call is active and there is a VoIP client; for the
  // commands checked under the state lock, which the caller holds.
  bool canCommandLocked(bool hasClient) const { return m_callActive && hasClient; }
  // Sends one session command; the completion holds the client.
  void sendSessionCommand(const std::string& name, const std::string& parameters,
                          std::function<void(uint32_t, uint32_t, const std::string&)> onAnswer);

  boost::asio::io_context& m_io;
  std::shared_ptr<VoIPClientProxy> m_voipClient;
  mutable std::shared_mutex m_clientLock;
  // Written once under the unique lock; not owned (the slot holds the proxy,
  // which holds this client).
  std::weak_ptr<VideoEngineSlot> m_frameSlot;
  std::atomic<const VideoEngineSlot*> m_frameLender{nullptr};

  std::shared_ptr<AttendeesManager> m_attendeesManager;
  std::shared_ptr<RTNotificationsController> m_rtNotificationsController;
  std::shared_ptr<VoIPController> m_voipController;
  std::shared_ptr<AttendeesController> m_attendeesController;
  std::shared_ptr<ChatController> m_chatController;
  std::shared_ptr<ScreenSharingController> m_screenSharingController;
  std::shared_ptr<RawRTMessagesController> m_rawRTMessagesController;
  std::shared_ptr<RecordingBroadcastController> m_recordingBroadcastController;
  std::shared_ptr<PresentationBroadcastController> m_presentationBroadcastController;
  std::shared_ptr<SPCRecordingController> m_spcRecordingController;
  std::shared_ptr<VideoController> m_videoController;
  std::shared_ptr<ConferenceTimersController> m_conferenceTimersController;
  mutable std::shared_mutex m_controllersLock;

  std::shared_ptr<ConferenceDescriptor> m_conferenceDescriptor;
  std::shared_ptr<GroupDescriptor> m_groupDescriptor;
  types::SessionId m_clientId = kNoSession;
  std::string m_pin;
  std::string m_guid;
  bool m_muted = false;
  bool m_held = false;
  bool m_callActive = false;
  bool m_sessionTerminated = false;
  bool m_screenSharingStopping = false;
  bool m_screenSharingMediaActive = false;
  bool m_audioMediaActive = false;
  bool m_videoMediaActive = false;
  std::map<uint32_t, types::SessionId> m_selectedPresenters;
  bool m_videoPresenter = false;
  std::map<int32_t, meeting::Attribute> m_conferenceAttributes;
  types::ConferenceMode m_conferenceMode;
  bool m_selfView = true;
  bool m_selfMirroring = false;
  bool m_externalCapture = false;
  VideoCaptureHandler* m_dumpHandler = nullptr;
  int32_t m_renderFormat = 7;
  bool m_endOfWelcome = false;
  // Held-back media starts; they hold the client weakly, so a queue left
  // behind never keeps the client alive.
  std::deque<std::function<void()>> m_delayedVideoCommands;
  std::deque<std::function<void()>> m_delayedScreenSharingCommands;
  boost::asio::steady_timer m_dropTimer;
  uint32_t m_dropDuration = 0;  // ms; 0 = not armed
  uint8_t m_dropReason = 0;
  // Counts armings, so that a wait superseded by a later arming changes
  // nothing when its handler runs.
  uint64_t m_dropGeneration = 0;
  std::atomic<int32_t> m_callId{-1};
  int32_t m_retainRequest = -1;

  ISessionNotificationsDelegate* m_pSessionNotificationsDelegate = nullptr;
  IAttendeeNotificationsDelegate* m_pAttendeeNotificationsDelegate = nullptr;
  IBundledAttendeeNotificationsDelegate* m_pBundledAttendeeNotificationsDelegate = nullptr;
  IChatNotificationsDelegate* m_pChatNotificationsDelegate = nullptr;
  IRawRTMessageNotificationsDelegate* m_pRawRTMessageNotificationsDelegate = nullptr;
  IBroadcasterRecordingNotificationsDelegate* m_pRecordingBroadcasterNotificationsDelegate = nullptr;
  IBroadcasterPresentationNotificationsDelegate* m_pPresentationBroadcasterNotificationsDelegate = nullptr;
  IVoIPNotificationsDelegate* m_pVoIPNotificationsDelegate = nullptr;
  IActiveSpeakerNotificationsDelegate* m_pSpeakerNotificationsDelegate = nullptr;
  IScreenSharingNotificationsDelegate* m_pScreenSharingNotificationsDelegate = nullptr;
  ISPCRecordingNotificationsDelegate* m_pSPCRecordingNotificationsDelegate = nullptr;
  IVideoNotificationsDelegate* m_pVideoNotificationsDelegate = nullptr;
  mutable std::shared_mutex m_delegatesLock;

  MeetingSessionParameters m_xMeetingSessionParameters;
  mutable std::shared_mutex m_stateLock;
};

}  // namespace tb
