// The meeting client's screen-sharing controller: decides who presents and
// who watches, drives the screen-sharing media through the meeting client,
// keeps the pause, suspend, desktop-sharing, capture and whiteboard state,
// exchanges the signalling packets (GNPacket.h) with the other attendees
// through the call's screen-sharing engine, and reports each step to the
// screen-sharing delegate. It also hands presenting on to another attendee
// (promotion through the bridge's broadcast commands), carries remote
// control between the presenter and the director (packets 1100 to 1109)
// and samples the presenter's cursor every 20 ms.
//
// Ownership: held by its meeting client (shared), which it holds in turn
// until the client drops its controllers. Installed as the engine's agent by
// the meeting client; the engine does not own it.
//
// Threads: the public operations, the real-time notifications, the
// transport events and the stream-stop timer run on the session worker,
// which alone touches the unlocked fields. The engine's callbacks come on
// its task threads: onGNStreamStarted only posts its work to the worker;
// the others read and write fields under their own locks. No operation holds
// two of those locks at once.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "meetingclient/Types.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "voip/sse/ScreenSharingEngine.h"

namespace tb {

class GNPacket;
class ScreenSharingNotifications;

class ScreenSharingController : public MeetingControllerBase,
                                public std::enable_shared_from_this<ScreenSharingController>,
                                public gn::ScreenSharingEngine::Agent {
 public:
  // The one-shot wait of the stream-stop delay; the same kind of timer as
  // the speaker election's.
  using Timer = ElectionTimer;
  static constexpr std::chrono::milliseconds kStreamStopDelay{2000};
  // What a failed media start reports.
  static constexpr unsigned kMediaFailed = 100;

  explicit ScreenSharingController(std::shared_ptr<MeetingClient> meetingClient);
  ~ScreenSharingController() override;

  // A test drives the stream-stop delay by hand; call before any sharing.
  void setStreamStopTimer(std::unique_ptr<Timer> timer);
  // The cursor sampling period; a test drives it by hand.
  static constexpr std::chrono::milliseconds kCursorPeriod{20};
  void setCursorTimer(std::unique_ptr<Timer> timer);

  // --- the public feature's operations (session worker) ---
  void setScreenMode() { setMode(0); }
  void setWhiteboardMode() { setMode(1); }
  // 0 screen, 1 whiteboard; tells the engine the broadcast source.
  void setMode(int32_t mode);
  void setWhiteboardSize(int32_t width, int32_t height);
  // Stored, and published while the own attendee has screen-sharing media.
  void setRemoteWhiteboardAllowed(bool allowed);
  // Actions 0 to 3 go to the attendee; any other value is refused with a
  // warning and nothing is sent.
  void requestWhiteboardAction(types::SessionId attendee, types::WhiteboardAction action);
  RefObj::Ptr getPainter() const;
  bool isScreenMode() const;
  bool isWhiteboardMode() const;
  bool isRemoteWhiteboardAllowed() const;
  bool startPresenting(bool force);
  void startWatching();
  bool isPresenter() const;
  // startTimer: a stopped watching arms the stream-stop delay.
  bool stopScreenSharing(bool startTimer);
  bool isScreenSharingEnabled() const;
  // Stops watching.
  void stop();
  types::SessionId getPresenterId() const;
  // The first attendee of the room (in the attendees manager's order) that
  // presents its screen and is not excluded; 0 when none.
  types::SessionId getScreenSharingPresenter(int32_t room, const std::vector<types::SessionId>& excluded) const;
  types::SessionId getPresenterId(int32_t room, const std::vector<types::SessionId>& excluded) const {
    return getScreenSharingPresenter(room, excluded);
  }
  void togglePause();
  bool isScreenSharingPaused() const;
  void toggleSuspended();
  void enableDesktopSharing(bool enabled);
  bool isDesktopSharingEnabled() const;
  void setCapturingEnabled(bool enabled);
  bool getCapturingEnable() const;
  void updateDisplayConfiguration(bool) {}

  // --- promotion and remote control ---
  void promoteAsPresenter(types::SessionId id, bool takeControl);
  void cancelPresenterPromotion();
  void stopPresenterPromotion();
  void takeBackPresenting();
  void stopPresenter();
  // 2 a promoted attendee is known, 1 only the own promotion runs, else 0.
  int32_t getPromotionState() const;
  types::SessionId getPromotedId() const;
  bool isDirector() const;
  types::SessionId getDirectorId() const;
  void directorRequest(types::SessionId toWhom);
  void directorPromote(types::SessionId toWhom);
  void promoteAsDirector(types::SessionId toWhom) { directorPromote(toWhom); }
  void clearDirector();
  void directorPromoteStatus(types::SessionId toWhom, uint32_t status);
  void directorKeyboardData(types::SessionId to, const std::string& characters, int32_t keyCode, bool keyDown,
                            bool autoRepeat, uint32_t modifiers);
  void directorMouseData(types::SessionId to, int32_t eventType, int32_t button, int32_t clickCount, int32_t x,
                         int32_t y, uint32_t flags);
  void directorScrollWheelData(types::SessionId to, int32_t value, int32_t delta, uint32_t flags);
  void directorClipboardContent(types::SessionId to);
  void directorCancelRemoteControl(types::SessionId id);
  void presenterTakeControl(types::SessionId to);
  void presenterReleaseControl(types::SessionId to);
  bool startCursorTracking(bool force);
  void stopCursorTracking();

  // --- the meeting client's transport events (session worker) ---
  void handleScreenSharingMediaStarted();
  // The screen-sharing media ended.
  void onScreenSharingMediaTerminated();
  void cancelMediaTimer() { stopCursorTracking(); }
  bool hasScreenSharing() const;
  // The media's broadcast state (enabled, presenter).
  void onMediaHoldChanged(uint32_t enabled, uint32_t presenter);
  bool mediaBroadcastEnabled() const { return m_mediaBroadcastEnabled; }
  bool presenterMedia() const { return m_presenterMedia; }

  // --- real-time notifications (session worker) ---
  void onAttendeeBroadcastStarted(types::SessionId id);
  void onAttendeeDropped(types::SessionId id);
  void onAttendeeMediaChanged(types::SessionId id, uint32_t flags, uint32_t previousFlags);
  void onAttendeeSubConferenceEnter(types::SessionId id, int32_t room);
  void onAttendeeSubConferenceLeave(types::SessionId id);

  // "NOTIFY-BROADCAST-PROPOSAL" for screen sharing: params.from is the
  // proposer, params.text the mode in decimal (2 director).
  void onBroadcastProposal(types::SessionId target, const types::ProposalParams& params);
  // "NOTIFY-BROADCAST-REJECT" for screen sharing, one per reason.
  void onBroadcastRejectNormal(types::SessionId id);
  void onBroadcastRejectCancelled(types::SessionId id);
  void onBroadcastRejectDenied(types::SessionId id);
  void onBroadcastRejectTimeout(types::SessionId id);
  void onBroadcastRejectHangup(types::SessionId id);
  void onBroadcastRejectRevoke(types::SessionId id);

  // The sharing sequences, for the meeting client's media events.
  void performStartSharingSequence(types::SessionId newPresenter);

  // --- the engine's agent (engine threads) ---
  void onGNStreamStarted(uint32_t presenterId) override;
  void onPainterIdChanged(uint32_t painterId) override;
  void onGNStreamStopped(uint32_t presenterId) override;
  void onStreamData(const void* data, uint32_t size, uint32_t sender) override;
  void onStreamProperty(uint32_t id, const void* data, uint32_t size) override;
  void onCursor(const gn::ScreenSharingEngine::CursorList& cursors) override;
  void onScreenImage(const gn::ScreenSharingEngine::ScreenImage& image) override;
  void onPainterChanged(const RefObj::Ptr& painter) override;
  void onPainterUpdated() override;
  void onDrawInfo(const gn::ScreenSharingEngine::DrawInfo& info) override;

 private:
  template <class F>
  void notify(F f) const;
  gn::ScreenSharingEngine* engine() const;
  types::SessionId ownId() const;
  bool presentsLocally() const;
  bool sameRoomAsOwn(types::SessionId id) const;
  void setPresenterId(types::SessionId id);
  void setPaused(bool paused);
  bool setScreenSharingEnabled(bool enabled);
  void applyBroadcastSource();
  // Sends a packet as the property of the own stream, or as data to one
  // attendee (0 every attendee).
  void setProperty(const GNPacket& packet);
  void sendData(const GNPacket& packet, types::SessionId to);
  void publishWhiteboardAllowed();
  void publishPauseState();
  void publishWhiteboardMode();
  void streamStarted(types::SessionId presenter);
  void handlePacket(const GNPacket& packet, types::SessionId sender);
  void startPresentingMedia(bool force);
  void performStartPresentingSequence();
  void performStopPresentingSequence();
  void performStopSharingSequence(bool startTimer);
  void enqueueScreenSharingMediaStart(bool presenter, bool force);
  void handleScreenSharingTermination();
  void endDirector(types::SessionId who);
  void armStreamStopTimer();
  void cancelStreamStopTimer();
  // Promotion and remote control.
  void sendBroadcastCommand(const std::string& name, types::SessionId target, const std::string& arguments,
                            bool proposal);
  void clearPromotion();
  void promoteDirectorStatus(types::SessionId toWhom, types::SessionId directorId, uint32_t status);
  // received: a packet from `who`, else the local attendee's own status.
  void onDirectorPromoteStatusPacket(types::SessionId who, types::SessionId directorId, uint32_t status,
                                     bool received);
  // Director input (1102 to 1104) is taken only from the director itself.
  void checkDirectorInput(types::SessionId sender) const;
  bool handleDirectorPacket(const GNPacket& packet, types::SessionId sender);
  void armCursorTimer();
  void onCursorTimer();
  void sampleCursor(bool force);

  // Lock 1
  mutable std::shared_mutex m_directorLock;
  types::SessionId m_directorId;
  // The attendee the local presenter last promoted as director (1100): the
  // only one whose status 1 or 2 makes it the director.
  types::SessionId m_grantedDirectorId;
  bool m_cursorResync = false;
  // Lock 2
  mutable std::shared_mutex m_presenterLock;
  types::SessionId m_presenterId;
  // Locks 3, 4
  mutable std::shared_mutex m_promotedLock;
  types::SessionId m_promotedId;
  mutable std::shared_mutex m_promoterLock;
  types::SessionId m_promoterId;
  // Lock 5
  mutable std::shared_mutex m_pausedLock;
  bool m_paused = false;
  // Lock 6
  mutable std::shared_mutex m_suspendedLock;
  bool m_suspended = false;
  // Lock 7
  mutable std::shared_mutex m_capturingLock;
  bool m_capturingEnabled = false;
  // Lock 8
  mutable std::shared_mutex m_screenStateLock;
  uint8_t m_screenStateFlags = 1;
  // Lock 9
  mutable std::shared_mutex m_desktopLock;
  bool m_desktopSharingEnabled = false;
  // Lock 10
  mutable std::shared_mutex m_enabledLock;
  bool m_screenSharingEnabled = false;
  // Lock 11; screenMode itself only on the worker.
  mutable std::shared_mutex m_whiteboardLock;
  int32_t m_screenMode = 0;
  bool m_remoteWhiteboardMode = false;
  bool m_whiteboardAllowed = false;
  bool m_remoteWhiteboardAllowed = false;
  int32_t m_whiteboardWidth = 800;
  int32_t m_whiteboardHeight = 600;
  RefObj::Ptr m_painter;

  // Session worker only.
  types::SessionId m_proposedDirectorId;
  types::SessionId m_sharingSessionId;
  types::SessionId m_pendingPresenterId;
  bool m_mediaStartPending = false;
  bool m_stopping = false;
  bool m_mediaBroadcastEnabled = false;
  bool m_presenterMedia = false;
  std::unique_ptr<Timer> m_streamStopTimer;
  // The cursor samples, handed to the engine five at a time.
  std::array<std::pair<int32_t, int32_t>, 5> m_cursorSamples{};
  size_t m_cursorIndex = 0;
  std::unique_ptr<Timer> m_cursorTimer;

  // Read and written by the worker (sending) and the engine's thread
  // (receiving): the hash of the clipboard text last sent or received, so
  // that content is not sent back to where it came from.
  std::atomic<uint32_t> m_lastClipboardHash{0};
};

}  // namespace tb
