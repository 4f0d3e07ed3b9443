// The notification interfaces through which the meeting client reports what
// happens in a meeting, each with a delegate interface over it and a null
// delegate whose every operation does nothing, so that an implementer
// overrides only what it needs. Operations come in slot order (the number
// after each); the meeting client calls them with its own argument objects,
// which live only for the call.
//
// Thread: the meeting client calls delegates on its own threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "meetingclient/Types.h"
#include "voip/sse/ScreenSharingTypes.h"

namespace tb {

// Softphone-call recording.
class SPCRecordingNotifications {
 public:
  virtual ~SPCRecordingNotifications() = default;
  virtual void onSpcRecordingStarted(const types::SessionId&) {}  // 1
  virtual void onSpcRecordingStartFailed(unsigned, const std::string&) {}  // 2
  virtual void onSpcRecordingStopped(const types::SessionId&) {}  // 3
  virtual void onSpcRecordingStopFailed(unsigned, const std::string&) {}  // 4
  virtual void onSpcRecordingQuotaWarning(const std::string&) {}  // 5
};

// Attendees joining, leaving and changing.
class AttendeeNotifications {
 public:
  virtual ~AttendeeNotifications() = default;
  virtual void onAttendeeJoined(const types::SessionId&) {}  // 1
  virtual void onAttendeeLeft(const types::SessionId&) {}  // 2
  virtual void onAttendeeAudioKeyChanged(const types::SessionId&, const types::AudioKey&) {}  // 3
  virtual void onAttendeeMediaChanged(const types::SessionId&, unsigned) {}  // 4
  virtual void onAttendeeNameChanged(const types::SessionId&, const std::string&, bool) {}  // 5
  virtual void onSetCustomNameFailed(const types::SessionId&, unsigned) {}  // 6
  virtual void onSetCallingNumberFailed(const types::SessionId&, unsigned) {}  // 7
  virtual void onAttendeeRoleChanged(const types::SessionId&, types::CallRole) {}  // 8
  virtual void onAttendeeTagsChanged(const types::SessionId&, const types::CallTags&) {}  // 9
  virtual void onAttendeeCallingNumberChanged(const types::SessionId&, const std::string&) {}  // 10
  virtual void onDropFailed(const types::SessionId&, unsigned) {}  // 11
  virtual void onAttendeeMuteChanged(const types::SessionId&, types::MutePolicy, types::MutePolicy, types::MutePolicy, bool) {}  // 12
  virtual void onAttendeeMuteFailed(const types::SessionId&, unsigned) {}  // 13
  virtual void onAttendeeHoldChanged(const types::SessionId&, bool, bool, bool) {}  // 14
  virtual void onAttendeeHoldFailed(const types::SessionId&, unsigned) {}  // 15
  virtual void onAttendeeQARequestChanged(const types::SessionId&, bool) {}  // 16
  virtual void onAttendeeQATalkChanged(const types::SessionId&, bool) {}  // 17
  virtual void onAttendeeAudioChanged(const types::SessionId&, unsigned) {}  // 18
  virtual void onAttendeeSubconferenceEntered(const types::SessionId&, int) {}  // 19
  virtual void onAttendeeSubconferenceLeft(const types::SessionId&, int) {}  // 20
  virtual void onAttendeeReaction(const types::SessionId&, types::ReactionType) {}  // 21
  virtual void onAttendeeLobbyAdmitted(const types::SessionId&) {}  // 22
  virtual void onAttendeeLobbyRejected(const types::SessionId&) {}  // 23
};

// What both broadcast kinds share.
class BroadcasterNotifications {
 public:
  virtual ~BroadcasterNotifications() = default;
  virtual void onBroadcastStateChanged(types::BroadcasterState) {}  // 1
};

// Attendees of the bundle: the attendee operations and one of its own.
class BundleNotifications : public AttendeeNotifications {
 public:
  ~BundleNotifications() override = default;
  virtual void onBundleMembershipChanged(bool, const types::SessionId&, const std::string&) {}  // 24
};

// The recording broadcast.
class BroadcasterRecordingNotifications : public BroadcasterNotifications {
 public:
  ~BroadcasterRecordingNotifications() override = default;
  virtual void onRecordingResourcesChanged(const std::string&, const std::string&) {}  // 2
  virtual void onRecordingProgress(unsigned, unsigned) {}  // 3
};

// The presentation broadcast.
class BroadcasterPresentationNotifications : public BroadcasterNotifications {
 public:
  ~BroadcasterPresentationNotifications() override = default;
  virtual void onPresentationUrlChanged(const std::string&) {}  // 2
  virtual void onPresentationPageChanged(const std::string&) {}  // 3
  virtual void onBroadcastError(const std::string&) {}  // 4
};

// Screen sharing, whiteboard and remote control. 43 to 45 are questions: they fill their out-arguments before they return.
class ScreenSharingNotifications {
 public:
  virtual ~ScreenSharingNotifications() = default;
  virtual void onScreenSharingStarting() {}  // 1
  virtual void onScreenSharingStarted() {}  // 2
  virtual void onScreenSharingFailed(unsigned) {}  // 3
  virtual void onPresenterStreamStarted(const types::SessionId&) {}  // 4
  virtual void onPresenterStreamStopped(const types::SessionId&) {}  // 5
  virtual void onScreenSharingHoldChanged(bool, types::MediaHoldType) {}  // 6
  virtual void onSharingStopping() {}  // 7
  virtual void onSharingStopped() {}  // 8
  virtual void onScreenSharingPaused() {}  // 9
  virtual void onScreenSharingResumed() {}  // 10
  virtual void onScreenSharingSuspended() {}  // 11
  virtual void onScreenSharingUnsuspended() {}  // 12
  virtual void onScreenSharingEnabled() {}  // 13
  virtual void onScreenSharingDisabled() {}  // 14
  virtual void onPresenterProposalSent() {}  // 15
  virtual void onPresenterProposalAccepted() {}  // 16
  virtual void onPresenterProposalFailed(unsigned) {}  // 17
  virtual void onPresenterProposalTimeout(const types::SessionId&) {}  // 18
  virtual void onOwnProposalTimeout() {}  // 19
  virtual void onPresenterProposalCancelled(const types::SessionId&) {}  // 20
  virtual void onPresenterProposalEnded(const types::SessionId&) {}  // 21
  virtual void onProposedPresenterDropped(const types::SessionId&) {}  // 22
  virtual void onPresenterProposal(const types::ProposalParams&) {}  // 23
  virtual void onPresenterProposed(const types::SessionId&) {}  // 24
  virtual void onPresentingStarted() {}  // 25
  virtual void onScreenSharingMediaStarted() {}  // 26
  virtual void onPresentingFailed(unsigned) {}  // 27
  virtual void onPresentingStopping() {}  // 28
  virtual void onPresentingStopped() {}  // 29
  virtual void onStopPresentingFailed(unsigned) {}  // 30
  virtual void onSharingModeChanged(unsigned) {}  // 31
  // The watched screen: 32-bit pixels 0xAARRGGBB, width, height, the part
  // shown, the row stride in bytes and the presenter's screen-state flags;
  // the pixels are valid during the call only.
  virtual void onSnapshotUpdated(const uint8_t*, int, int, const types::Rect&, int, int) {}  // 32
  // The watched stream's whiteboard painter id.
  virtual void onStreamNotice(unsigned) {}  // 33
  virtual void onWhiteboardPainterReady(const RefObj::Ptr&) {}  // 34
  virtual void onWhiteboardDrawInfo(const gn::ScreenSharingDrawInfo&) {}  // 35
  virtual void onRemoteWhiteboardAllowed(bool) {}  // 36
  virtual void onRemoteWhiteboardModeChanged() {}  // 37
  virtual void onWhiteboardAction(types::WhiteboardAction) {}  // 38
  // The painter's id, revision and colour.
  virtual void onPainterUpdated(int, int, int) {}  // 39
  // x, y of each cursor record in turn.
  virtual void onPresenterCursorPosition(const std::vector<int>&) {}  // 40
  virtual void onPresenterCursor(const std::vector<uint8_t>&, int, int) {}  // 41
  virtual void onPresenterCursorState(int) {}  // 42
  virtual void queryCursorPosition(int&, int&, bool&) {}  // 43
  virtual void queryCursorImage(std::vector<uint8_t>&, int&, int&) {}  // 44
  virtual void queryDirectorClipboard(int&, std::vector<uint8_t>&, std::vector<uint8_t>&) {}  // 45
  virtual void onDirectorRequest(const types::SessionId&, const types::SessionId&) {}  // 46
  virtual void onDirectorPromote(const types::SessionId&, const types::SessionId&) {}  // 47
  virtual void onDirectorPromoteStatus(const types::SessionId&, const types::SessionId&, unsigned) {}  // 48
  virtual void onDirectorKeyboardData(const std::string&, int, bool, bool, unsigned) {}  // 49
  virtual void onDirectorMouseData(int, int, int, int, int, unsigned) {}  // 50
  virtual void onDirectorScrollWheelData(int, int, unsigned) {}  // 51
  virtual void onDirectorClipboardData(int, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {}  // 52
  virtual void onPresenterTakeControl() {}  // 53
  virtual void onPresenterReleaseControl() {}  // 54
  virtual void onMediaBroadcastState(bool, bool) {}  // 55
  virtual void onPresentingRevoked(const types::SessionId&) {}  // 56
  virtual void onStreamStopped() {}  // 57
};

// The meeting session; 1 to 5 come from the recording base.
class SessionNotifications : public SPCRecordingNotifications {
 public:
  ~SessionNotifications() override = default;
  virtual void onSessionParametersReceived(const MeetingSessionParameters&) {}  // 6
  virtual void onSessionReserved7(int) {}  // 7
  virtual void onCallStarted() {}  // 8
  virtual void onSessionStarting() {}  // 9
  virtual void onCallStartFailed(int) {}  // 10
  virtual void onCallConnected() {}  // 11
  virtual void onCallStateNotified() {}  // 12
  virtual void onSessionStarted() {}  // 13
  virtual void onConferenceUpdated() {}  // 14
  virtual void onSessionJoined() {}  // 15
  virtual void onCallHungUp(const types::CallId&) {}  // 16
  virtual void onCallTerminated(const types::CallId&, const std::string&) {}  // 17
  virtual void onTerminationReason(const std::string&) {}  // 18
  virtual void onRecordingStartRequested() {}  // 19
  virtual void onRecordingStarting() {}  // 20
  virtual void onRecordingStarted(unsigned) {}  // 21
  virtual void onRecordingStartFailed(unsigned, const std::string&) {}  // 22
  virtual void onRecordingStopRequested() {}  // 23
  virtual void onRecordingStopped(unsigned) {}  // 24
  virtual void onRecordingWarning(const std::string&) {}  // 25
  virtual void onRecordingFailure(const std::string&) {}  // 26
  virtual void onRecordingStopFailed(unsigned, const std::string&) {}  // 27
  virtual void onLockRequested() {}  // 28
  virtual void onConferenceLocked() {}  // 29
  virtual void onLockFailed(unsigned, const std::string&) {}  // 30
  virtual void onUnlockRequested() {}  // 31
  virtual void onConferenceUnlocked() {}  // 32
  virtual void onUnlockFailed(unsigned, const std::string&) {}  // 33
  virtual void onStopConferenceFailed(unsigned) {}  // 34
  virtual void onSessionClosed() {}  // 35
  virtual void onConferencePinChanged(const std::string&) {}  // 36
  virtual void onQAModeChanged(bool) {}  // 37
  virtual void onGroupStateChanged(types::CallRole, types::MutePolicy) {}  // 38
  virtual void onConferenceAttributeChanged(const meeting::Attribute&) {}  // 39
  virtual void onConferenceAttributeSetFailed(unsigned) {}  // 40
  virtual void onSetModeratorFailed(unsigned) {}  // 41
  virtual void onOwnRoleChanged(types::CallRole) {}  // 42
  virtual void onAttendeeListEntry(const types::SessionId&) {}  // 43
  virtual void onAttendeeListComplete() {}  // 44
  virtual void onSubconferenceEntered(int) {}  // 45
  virtual void onSubconferenceLeft() {}  // 46
  virtual void onDialoutCreated(const types::SessionId&) {}  // 47
  virtual void onDialoutFailed(unsigned) {}  // 48
  virtual void onDialoutStateChanged(const types::SessionId&, types::DialoutState) {}  // 49
  virtual void onDialoutDropFailed(unsigned) {}  // 50
  virtual void onCallDropTimerExpired(bool) {}  // 51
  virtual void onPasswordRequired() {}  // 52
  virtual void onSubconferenceRoomsChanged(const std::vector<int>&) {}  // 53
  virtual void onTimerSet(uint64_t, unsigned, const std::string&, const std::vector<std::string>&) {}  // 54
  virtual void onTimerExecuted(uint64_t) {}  // 55
  virtual void onTimerDeleted(uint64_t) {}  // 56
  virtual void onLobbyModeChanged(types::LobbyMode) {}  // 57
  virtual void onLobbyAdmitted() {}  // 58
  virtual void onLobbyRejected() {}  // 59
  virtual void onAppDataReceived(const std::string&) {}  // 60
  virtual void onAppDataFailed(int) {}  // 61
  virtual void onTimeLimit(int, int) {}  // 62
  // The call's connection to the meeting's servers was lost and is being
  // restored (true), or is back (false).
  virtual void onCallConnectionChanged(bool) {}  // 63
};

// Video.
class VideoNotifications {
 public:
  virtual ~VideoNotifications() = default;
  virtual void onVideoMediaStarted() {}  // 1
  virtual void onVideoActivated() {}  // 2
  virtual void onVideoMediaStopped() {}  // 3
  virtual void onVideoDeactivated() {}  // 4
  virtual void onVideoMediaStartFailed() {}  // 5
  virtual void onVideoMediaStopFailed() {}  // 6
  virtual void onAttendeeVideoStarted(const types::SessionId&) {}  // 7
  virtual void onAttendeeVideoStopped(const types::SessionId&) {}  // 8
  virtual void onVideoEnabled() {}  // 9
  virtual void onVideoDisabled() {}  // 10
  virtual void onVideoRejected() {}  // 11
  virtual void onVideoCaptureFailed(bool) {}  // 12
  virtual void onViewLayoutChanged(gn::ViE::ViewLayout, unsigned) {}  // 13
  virtual void onViewLayoutSlotsChanged(gn::ViE::ViewLayout, const std::vector<unsigned>&, unsigned) {}  // 14
  virtual void onStreamSourceChanged(unsigned, const types::SessionId&, bool) {}  // 15
  virtual void onStreamSourcesChanged(const std::map<unsigned, types::SessionId>&) {}  // 16
  virtual void onSlotPresenterChanged(unsigned, const types::SessionId&) {}  // 17
  virtual void onActiveStreamsChanged(unsigned) {}  // 18
  virtual void onMediaFlowsChanged(bool) {}  // 19
  virtual void onVideoProposalChanged(const types::SessionId&, bool) {}  // 20
  virtual void onPresenterSelected(unsigned, const types::SessionId&, bool) {}  // 21
  virtual void onVideoHoldChanged(bool, types::MediaHoldType) {}  // 22
  virtual void onCaptureOveruse(int) {}  // 23
  virtual void onRewindingStopped() {}  // 24
  virtual void onVideoEffectsStarted() {}  // 25
  virtual void onVideoEffectsStopped() {}  // 26
  virtual void onVideoEffectsError(int) {}  // 27
  virtual void onVideoEffectsReset() {}  // 28
  virtual void onVideoDumpStarted() {}  // 29
  virtual void onVideoDumpStartFailed(int) {}  // 30
  virtual void onVideoDumpStopped() {}  // 31
  virtual void onVideoDumpStopFailed(int) {}  // 32
};

// Audio.
class VoIPNotifications {
 public:
  virtual ~VoIPNotifications() = default;
  virtual void onAudioStarted() {}  // 1
  virtual void onAudioStartFailed() {}  // 2
  virtual void onAudioStopped() {}  // 3
  virtual void onAudioStopFailed() {}  // 4
  virtual void onMuted() {}  // 5
  virtual void onUnmuted() {}  // 6
  virtual void onMuteFailed(int) {}  // 7
  virtual void onHeld() {}  // 8
  virtual void onUnheld() {}  // 9
  virtual void onHoldFailed(int) {}  // 10
  virtual void onAudioLevels(unsigned, unsigned) {}  // 11
  virtual void onDTMFSent() {}  // 12
  virtual void onDTMFFailed(int) {}  // 13
  virtual void onVolumeLevels(int, int) {}  // 14
  virtual void onAudioHoldChanged(bool, types::MediaHoldType) {}  // 15
  virtual void onPlayoutCheckLevel(int, unsigned, bool) {}  // 16
  virtual void onRecordCheckLevel(int, unsigned) {}  // 17
  virtual void onPlayoutDeviceSelected(int) {}  // 18
  virtual void onRecordDeviceSelected(int) {}  // 19
  virtual void onWelcomePromptFinished() {}  // 20
  virtual void onAudioTimeout(bool) {}  // 21
  virtual void onAudioNotice(int) {}  // 22
  virtual void onBundleSaved(const std::string&) {}  // 23
  virtual void onBundleRestored(const std::string&) {}  // 24
  virtual void onBundleSaveFailed(int) {}  // 25
  virtual void onBundleRestoreFailed(int) {}  // 26
};

// What one update of the active-speaker election changed; raised by the
// active-speaker manager inside its update, on the caller's thread.
class ActiveSpeakerNotifications {
 public:
  virtual ~ActiveSpeakerNotifications() = default;
  // The attendees whose active-speaker state changed.
  virtual void onActiveSpeakersChanged(const std::vector<types::SessionId>&) {}  // 1
  // Speaker place (0 first) to the attendee now holding it; only the places that moved.
  virtual void onSpeakingStateChanged(const std::map<unsigned, types::SessionId>&) {}  // 2
};

class IActiveSpeakerNotificationsDelegate : public ActiveSpeakerNotifications {};
class ActiveSpeakerNotificationsNullDelegate : public IActiveSpeakerNotificationsDelegate {};

class IAttendeeNotificationsDelegate : public AttendeeNotifications {};
class AttendeeNotificationsNullDelegate : public IAttendeeNotificationsDelegate {};

class IBundledAttendeeNotificationsDelegate : public BundleNotifications {};
class BundledAttendeeNotificationsNullDelegate : public IBundledAttendeeNotificationsDelegate {};

class IBroadcasterRecordingNotificationsDelegate : public BroadcasterRecordingNotifications {};
class BroadcasterRecordingNotificationsNullDelegate : public IBroadcasterRecordingNotificationsDelegate {};

class IBroadcasterPresentationNotificationsDelegate : public BroadcasterPresentationNotifications {};
class BroadcasterPresentationNotificationsNullDelegate : public IBroadcasterPresentationNotificationsDelegate {};

// In-meeting chat. Message kind: 0 private, 1 to everyone by roles
// ("Broadcast"), 2 to a breakout room ("BroadcastSC"). The result of a failed
// send is the bridge's code (1 to 5) or 255 (no answer).
class ChatNotifications {
 public:
  virtual ~ChatNotifications() = default;
  virtual void onChatMessageReceived(const types::SessionId&, unsigned, const std::string&) {}  // 1
  virtual void onChatIdReceived(const std::string&) {}  // 2
  virtual void onChatMessageSent(unsigned) {}  // 3
  virtual void onChatMessageFailed(unsigned, unsigned) {}  // 4
};

class IChatNotificationsDelegate : public ChatNotifications {};
class ChatNotificationsNullDelegate : public IChatNotificationsDelegate {};

// Every real-time text of the meeting as received, line breaks included.
class RawRTMessageNotifications {
 public:
  virtual ~RawRTMessageNotifications() = default;
  virtual void onRawRTMessage(const std::string&) {}  // 1
};

class IRawRTMessageNotificationsDelegate : public RawRTMessageNotifications {};
class RawRTMessageNotificationsNullDelegate : public IRawRTMessageNotificationsDelegate {};

class IScreenSharingNotificationsDelegate : public ScreenSharingNotifications {};
class ScreenSharingNotificationsNullDelegate : public IScreenSharingNotificationsDelegate {};

class ISessionNotificationsDelegate : public SessionNotifications {};
class SessionNotificationsNullDelegate : public ISessionNotificationsDelegate {};

class IVideoNotificationsDelegate : public VideoNotifications {};
class VideoNotificationsNullDelegate : public IVideoNotificationsDelegate {};

class IVoIPNotificationsDelegate : public VoIPNotifications {};
class VoIPNotificationsNullDelegate : public IVoIPNotificationsDelegate {};

class ISPCRecordingNotificationsDelegate : public SPCRecordingNotifications {};
class SPCRecordingNotificationsNullDelegate : public ISPCRecordingNotificationsDelegate {};

}  // namespace tb
