// The dispatcher between the SDK's public meeting API and the meeting client
// core of one started lobby. It owns the meeting client and the two engine
// proxies, and carries every operation that drives the client onto the
// worker event loop ("SDKIO"), so the client and its controllers are driven
// from that one thread.
//
// Each entry point takes one of four forms:
// - queued: refused without a client (WRN "<name>: meeting client is not
//   configured"); otherwise its arguments are copied into a job that holds
//   the session and the client it saw, and the job is dispatched to the
//   worker: run at once when the caller already is the worker, else queued
//   behind the jobs before it. A flag result tells whether it was dispatched.
// - bound: no check and no log; the job tests the client on the worker.
// - waited: refused as above; otherwise run on the worker through
//   tb::postAndWait and its value returned (the type's default when the
//   limit passed).
// - direct: refused as above (some answer silently); otherwise the client is
//   asked on the caller's thread under its own locks.
//
// Ownership: always held in a shared pointer (queued jobs keep it alive).
// The client and the proxies are set and cleared on the worker and read on
// callers' threads, hence the atomic shared pointers and the video engine
// proxy's slot, which the video feature shares for its per-frame calls.
//
// Threads: entries from any thread; createClient, releaseClient and every
// job on the worker; the destructor wherever the last reference goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>

#include "common/Logger.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/Types.h"
#include "meetingclient/src/GroupDescriptor.h"
#include "meetingclient/src/PostAndWait.h"
#include "meetingclient/src/VideoEngineSlot.h"
#include "voip/vie/Device.h"

namespace tb {

class MeetingAttendee;
class MeetingAttendeeBase;
class MeetingClient;
class VideoEngineProxy;
class VoiceEngineProxy;
namespace VideoProcessing {
struct I420FrameBuffer;
}
template <class FrameBuffer>
class CaptureHandler;
using VideoCaptureHandler = CaptureHandler<VideoProcessing::I420FrameBuffer>;
class CaptureHandlerProvider;

class MeetingClientSession : public std::enable_shared_from_this<MeetingClientSession> {
 public:
  // What the session makes its client and proxies with; tests put fakes in.
  struct Factories {
    std::function<std::shared_ptr<MeetingClient>(boost::asio::io_context&)> client;
    std::function<std::shared_ptr<VoiceEngineProxy>(std::shared_ptr<MeetingClient>)> voiceEngine;
    std::function<std::shared_ptr<VideoEngineProxy>(std::shared_ptr<MeetingClient>)> videoEngine;
    static Factories standard();
  };

  // Seconds the callers wait for the worker.
  static constexpr int64_t kWaitLimitSeconds = 3600;
  static constexpr int64_t kTeardownLimitSeconds = 5;

  MeetingClientSession();
  explicit MeetingClientSession(Factories factories);
  ~MeetingClientSession();
  MeetingClientSession(const MeetingClientSession&) = delete;
  MeetingClientSession& operator=(const MeetingClientSession&) = delete;

  // --- the frame ---
  // The worker's loop; not owned. Set once, before any entry is called.
  void setIOService(boost::asio::io_context* ioService) { m_ioService = ioService; }
  boost::asio::io_context* ioService() const { return m_ioService; }
  // Shorter limits for tests; the product keeps the defaults above.
  void setWaitLimits(int64_t waitSeconds, int64_t teardownSeconds) {
    m_waitLimit = waitSeconds;
    m_teardownLimit = teardownSeconds;
  }
  // Not owned. Hands the delegates to the client when there is one.
  void setDelegates(IDelegatesGetter* delegates);
  // Creates the client on the worker and waits; true when a client exists.
  bool initClient();
  bool init() { return initClient(); }
  std::shared_ptr<MeetingClient> client() const { return m_client.load(); }
  std::shared_ptr<VoiceEngineProxy> voiceEngine() const { return m_voiceEngine.load(); }
  std::shared_ptr<VideoEngineProxy> videoEngine() const { return m_videoEngine->get(); }
  // Never null; lent to the video feature.
  const std::shared_ptr<VideoEngineSlot>& videoEngineSlot() const { return m_videoEngine; }
  bool isConfigured() const { return m_client.load() != nullptr; }

  // --- meeting session ---
  // Waits for the worker; -1 when no call was started. Makes a client when
  // there is none.
  types::CallId startMeetingSession(const MeetingSessionParameters& parameters);
  // Leaves the conference.
  void stopMeetingSession();
  void close() { stopMeetingSession(); }
  void providePassword(const std::string& password);

  // --- meeting-level operations (flag: dispatched) ---
  bool muteGroup(types::MutePolicy policy, types::CallRole group);
  void holdGroup(bool hold, types::CallRole group);
  void lobbyMode(types::LobbyMode mode);
  bool qaMode(bool enable);
  bool qaTalkNext();
  bool qaClearQueue();
  bool qaRequest(types::SessionId attendee, bool request);
  bool qaAllowTalk(types::SessionId attendee, bool allow);
  void setModerator(const std::string& text);
  bool setAppData(const std::string& text);
  void setCallDropTimer(int32_t delay, int32_t attendee);
  void setConferenceDropTimer(int32_t delay);
  void deleteConferenceTimer(uint64_t timer);
  void setConferenceAttribute(const meeting::Attribute& attribute);
  void conferenceAttributeSet(const std::string& name, const std::string& value);
  void stopConference();
  bool toggleLock();
  bool toggleRecording();
  void createSubConferenceRooms(int32_t count);
  void closeSubConferenceRooms();
  void dialout(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
  void dropDialout(uint32_t dialoutId);

  // --- audio call and advanced call ---
  void startAudioCall();
  void stopAudioCall();
  void toggleClientMute();
  bool toggleClientHold();
  void sendDTMFCommand(const std::string& digits);
  void setWelcomePromtEnabled(bool enable);
  void setWelcomePromptEnabled(bool enable) { setWelcomePromtEnabled(enable); }
  void saveBundle();
  void restoreBundle(const std::string& bundle);
  void hangupCall(types::CallId call);
  void hangupAllCalls();
  // Waits for the worker; false when the VoIP client refuses the call.
  bool retainCall(types::CallId call);
  std::vector<types::CallId> retainedCalls();

  // --- attendees, chat and raw messages ---
  // The attendee queries answer on the caller's thread under the attendees
  // manager's locks; each warns and answers its neutral value without a
  // client.
  std::shared_ptr<MeetingAttendee> getAttendee(types::SessionId id);
  // The connection's bundle when it has one, else the connection.
  std::shared_ptr<MeetingAttendeeBase> getAbstractAttendee(types::SessionId id);
  types::SessionId getActiveSpeakerAttendee();
  // Below 3 the first count entries of the top speakers, else all of them.
  std::vector<types::SessionId> getActiveSpeakers(int32_t count);
  // Below -1 every attendee, else those in that room (-1 the main room).
  uint32_t getAttendeesCount(int32_t room);
  // 0 for an unknown attendee.
  int32_t getSpeakerLevel(types::SessionId id);
  // Whether the attendee is a player of any kind; false when unknown.
  bool isBroadcaster(types::SessionId id);
  void announceActiveSpeaker(bool enable, bool includeSelf);
  // Visits the attendees the query selects, each bundle once, until the
  // visitor answers false; the visitor runs under the manager's shared lock.
  using AttendeeVisitor = std::function<bool(const std::shared_ptr<MeetingAttendeeBase>&)>;
  void queryAbstractAttendees(AttendeeVisitor visitor, const types::AttendeeQuery& query);
  void reactWithEmoji(types::ReactionType reaction);
  // kind 0 holds with the voice prompt, any other kind without it.
  bool setSelfHold(bool hold, int32_t kind);
  void setAttendeeCustomName(types::SessionId attendee, const std::string& name, const std::string& address,
                             bool withAddress);
  // Each answers the request id the message's command goes out with; 0
  // without a client.
  uint32_t sendPrivateMessage(types::SessionId recipient, const std::string& text);
  uint32_t sendBroadcastMessage(int32_t roles, const std::string& text);
  uint32_t sendRoomMessage(uint32_t room, const std::string& text);
  void sendRawRTMessage(const std::string& text);

  // --- broadcasts, breakout rooms and softphone-call recording ---
  // Guarded dispatch: the recording broadcast, presentation broadcast and
  // softphone-recording controllers (or the client) on the worker.
  void startRecordingBroadcast(const std::string& url, bool flag, const std::string& second,
                               const std::string& third);
  void stopRecordingBroadcast();
  void playRecordingBroadcast();
  void pauseRecordingBroadcast();
  void seekRecordingBroadcast(int32_t position);
  void startPresentationBroadcast(const std::string& first, const std::string& second);
  void stopPresentationBroadcast();
  void showPresentationPage(const std::string& page);
  void updateSubConferenceRooms(const std::set<uint32_t>& rooms);
  // close: a close-timer action, else a stop-timer action.
  void setSubConferenceRoomTimeout(uint32_t first, int32_t second, bool close);
  void startSpcRecording(const std::string& first, const std::string& second, const std::string& third);
  void stopSpcRecording();
  void toggleSpcRecording();
  // Guarded queries on the caller's thread. The recording broadcast wins
  // over the presentation broadcast.
  int32_t getBroadcastingState();
  types::SessionId getBroadcasterOwnerId();
  int32_t getRecordingBroadcastDuration();
  int32_t getRecordingBroadcastProgress();
  std::string getBroadcastResourceAudioUrl();
  std::string getBroadcastResourceGlintorUrl();
  std::string getPresentationUrl();
  std::string getPresentationPageUrl();
  bool isSpcRecordingActive(types::SessionId party);

  // --- conference queries (caller's thread) ---
  std::string getMeetingId();
  int32_t getConferenceId();
  uint64_t getConferenceNumber();
  std::string getGUID();
  std::string getCallingName();
  int32_t getCreationDateTime();
  GroupState getGroupState(types::CallRole group);
  bool hasMedia();
  bool isVoIPCallActive();
  bool isClientMuted();
  bool isVoIPCallMuted();
  bool isClientHeld();
  // Silent without a client.
  types::SessionId getSessionId();
  types::SessionId ownSessionId() { return getSessionId(); }
  bool hasOwnSessionId();
  int32_t getMedia();
  int32_t getExtendedRole();
  int32_t getRole();
  int32_t getConferenceAttribute(uint32_t id);
  bool isLocked();
  bool isRecording();
  // A recording player that carries media, else the conference's recording
  // flag; false without a meeting client.
  bool isRecordingActive();
  bool isQAMode();
  bool isOnHold();
  bool isSessionStarted();

  // --- video ---
  // Queued: the video controller's wish, automatic receive and black frames
  // (enableBlackFrames silent without a client), the client's external
  // capture and layout settings.
  void enableVideo();
  void disableVideo(bool notify);
  void enableAutoVideoReceive(bool on);
  void enableBlackFrames(bool on);
  void enableExternalCapture(bool on);
  void startVideoCall(bool presenter, bool force);
  void stopVideoCall();
  void rejectVideo();
  void promoteVideoGroup(int32_t group, bool enable);
  void setViewLayoutFormat(const std::pair<uint32_t, uint32_t>& minimum, const std::pair<uint32_t, uint32_t>& maximum);
  void setViewLayoutFlags(int32_t flags);
  void setExternalDevCapability(const gn::ViE::DevCapability& capability);
  // Waited: false (a default record) without a client or controller
  // (isBlackFramesEnabled silent).
  bool isVideoEnabled();
  bool isAutoVideoReceiveEnabled();
  bool isBlackFramesEnabled();
  // Whether the client made a video controller.
  bool isVideoAvailable();
  gn::ViE::DevCapability externalDevCapability();
  // Waits until the client stored and applied the mode; a stream count out
  // of 1 to 25 is refused (WRN with the engine's text), the mode kept.
  void setConferenceMode(const types::ConferenceMode& mode);
  // Direct. getVideoSource: the lowest receive stream showing the attendee,
  // -1 when none, 0 without a client.
  int32_t getVideoSource(types::SessionId attendee);
  types::ConferenceMode getConferenceMode();
  bool isVideoCallActive();
  bool isVideoPresenter();
  bool isVideoProposed();
  // The attendee the stream shows; the empty id without a client.
  types::SessionId videoPresenter(uint32_t sourceType);
  // Installs the provider's handler of kind 1 (no provider removes it) on
  // the caller's thread.
  void setCaptureHandler(CaptureHandlerProvider* provider);
  bool onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format, int32_t width, int32_t height);
  // Through the video engine proxy, unguarded; neutral without one.
  void rewindSecondaryStreams(bool forward, uint32_t steps);
  std::vector<uint32_t> getPresenters(int32_t first, int32_t count);
  int32_t getPresentersStackHead(uint32_t* presenter);

  // --- screen sharing, whiteboard and remote control ---
  // Queued (warn without a client): the screen-sharing controller, or the
  // client's forwarding operation, on the worker.
  void enableDesktopSharing(bool on);
  void cancelBroadcastPromotion();
  void initiateTakeBackSequence();
  void directorCancelRemoteControl(types::SessionId attendee);
  void stopScreenSharing();
  void toggleScreenSharingPause();
  void toggleScreenSharingSuspended();
  void updateDisplayConfiguration();
  void setCapturingEnable(bool enable);
  void promoteAsPresenter(types::SessionId attendee, bool takeControl);
  void stopPresenter();
  void stopBroadcastPromotion();
  // Bound, unguarded and deferred: no check and no log; the job does
  // nothing when the worker finds no client (or the client is not in a
  // call).
  void startWatching();
  void stopWatching();
  void directorRequest(types::SessionId toWhom);
  void directorPromote(types::SessionId toWhom);
  void directorPromoteStatus(types::SessionId toWhom, uint32_t status);
  void sendDirectorMouseData(types::SessionId toWhom, int32_t eventType, int32_t button, int32_t clickCount, int32_t x,
                             int32_t y, uint32_t flags);
  void sendDirectorKeyboardData(types::SessionId toWhom, const std::string& characters, int32_t keyCode, bool keyDown,
                                bool autoRepeat, uint32_t modifiers);
  void sendDirectorScrollWheelData(types::SessionId toWhom, int32_t value, int32_t delta, uint32_t flags);
  void sendDirectorClipboardContent(types::SessionId toWhom);
  void presenterTakeControl(types::SessionId attendee);
  void presenterReleaseControl(types::SessionId attendee);
  void startPresenting(bool force);
  void setScreenMode();
  void setWhiteboardMode();
  void setWhiteboardSize(int32_t width, int32_t height);
  void setRemoteWhiteboardAllowed(bool allowed);
  void requestPainter(types::SessionId attendee);
  void requestWhiteboardAction(types::SessionId attendee, types::WhiteboardAction action);
  // Direct, on the caller's thread; warn and answer false or 0 without a
  // client (getPromotionState silently).
  bool isDesktopSharingEnabled();
  bool getCapturingEnable();
  bool isScreenSharingEnabled();
  bool isScreenSharingPaused();
  bool isPresenter();
  types::SessionId getPresenterId();
  types::SessionId getPresenterId(int32_t room, const std::vector<types::SessionId>& excluded);
  bool hasPresenter();
  types::SessionId getPromotedId();
  int32_t getPromotionState();
  types::SessionId getDirectorId();
  bool isDirector();
  // No check: false without a client or outside a call.
  bool isScreenMode();
  bool isWhiteboardMode();
  bool isRemoteWhiteboardAllowed();
  // Waits for the worker; empty without a client.
  RefObj::Ptr whiteboardPainter();
  RefObj::Ptr getPainter() { return whiteboardPainter(); }

 private:
  // The jobs of one queued entry: the session and the client it saw.
  using Body = std::function<void(MeetingClient&)>;

  void createClient();
  void applyDelegates();
  void releaseClient();
  types::CallId startOnWorker(const MeetingSessionParameters& parameters);
  static void onPasswordResult(uint32_t code);

  // The not-configured warning.
  static void notConfigured(const char* name);
  // Guarded queued form; false when refused or there is no loop.
  bool queue(const char* name, Body body);
  // Dispatches a job; false without a loop.
  template <class Job>
  bool dispatch(Job job) {
    if (!m_ioService) return false;
    boost::asio::dispatch(*m_ioService, std::move(job));
    return true;
  }
  // Bound form: no check; the body runs only when the worker has a client.
  void bound(Body body);

  boost::asio::io_context* m_ioService = nullptr;
  std::atomic<std::shared_ptr<MeetingClient>> m_client;
  IDelegatesGetter* m_delegates = nullptr;
  std::atomic<std::shared_ptr<VoiceEngineProxy>> m_voiceEngine;
  const std::shared_ptr<VideoEngineSlot> m_videoEngine = std::make_shared<VideoEngineSlot>();
  Factories m_factories;
  int64_t m_waitLimit = kWaitLimitSeconds;
  int64_t m_teardownLimit = kTeardownLimitSeconds;
};

}  // namespace tb
