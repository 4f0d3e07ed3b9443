// The audio of one running conference as the local user has it: computer
// audio (the session's VoIP call), a telephone line joined to the user's
// attendee, or nothing. It starts and stops computer audio, carries out the
// mute button under the host's strict mute, the Q&A queue and the soft mute
// of shared sound, runs the press-and-hold temporary unmute, and publishes
// one state record; every change is announced by "meeting-audio-change".
//
// Thread: UI thread only. Made by the conference with make_shared and owned
// by it; everybody else reaches it through currentAudioController().
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>

#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace async {
class deferTask;
}

namespace Meeting {

class SessionStateSummary;
class SoundSharingController;

class AudioController : public std::enable_shared_from_this<AudioController>,
                        public Controllers::WithStateChangedSignal,
                        public tb::SessionNotificationsNullDelegate,
                        public tb::BundledAttendeeNotificationsNullDelegate,
                        public tb::VoIPNotificationsNullDelegate {
 public:
  enum class QAState : int32_t { none = 0, enabled = 1, active = 2 };
  // microphone: only the microphone is muted and the shared sound goes out;
  // soundsharing: only the shared sound is muted; all: the ordinary mute.
  enum class SoftMute : int32_t { none = 0, microphone = 1, soundsharing = 2, all = 3 };

  // What the meeting screens read.
  struct State {
    // 1 while audio is connected or being set up (the lobby shown, a phone
    // line joined, computer audio running or starting), else 0.
    int32_t mode = 0;
    bool audioCallStarted = false;
    // A start or stop of computer audio was asked and has not been answered.
    bool audioCallInProgress = false;
    bool welcomeInProgress = false;
    bool soundSharingStarted = false;
    bool muted = false;
    // Muted in a way the user cannot lift; never set for the host.
    bool mutedStrict = false;
    bool muteInProgress = false;
    QAState qaState = QAState::none;
    SoftMute softMuteMode = SoftMute::microphone;
    SoftMute softMuteState = SoftMute::none;
    bool dialoutInProgress = false;
    bool temporarilyUnmuted = false;
  };

  // How long a start of computer audio may go unanswered before it counts
  // as failed, so that the user can try again.
  struct TimeLimits {
    uint32_t startMs = 30000;
  };
  static TimeLimits& timeLimits();

  // mediaFlags: the local attendee's media word; bit 0 (computer audio
  // running already) becomes audioCallStarted.
  explicit AudioController(int mediaFlags = 0);
  ~AudioController() override;
  AudioController(const AudioController&) = delete;
  AudioController& operator=(const AudioController&) = delete;

  // Starts computer audio, or with withLobby shows the lobby's audio choice
  // instead.
  void startAudioCall(bool withLobby);
  void stopAudioCall();
  // The mute button; true when a mute or unmute request went to the SDK.
  bool toggleMute();
  // Press or release of the temporary-unmute key.
  void toggleTemporarilyUnmute();
  // Applies, switches or lifts the soft mute for the current sound sharing.
  void updateSoftMute(bool softMuteAllowed);
  // The script's choice of soft mute: stores it (none or the current mode
  // change nothing), re-applies the soft mute and notifies.
  void setSoftMuteMode(SoftMute mode);

  const State& state() const { return state_; }
  // Whether a telephone line is joined to the user's attendee.
  bool phoneAudio() const { return phoneAudio_; }
  bool lobbyShown() const { return lobbyShown_; }
  bool qaMode() const { return qaMode_; }
  bool mutedByHost() const { return mutedByHost_; }
  tb::types::SessionId selfSessionId() const { return selfSessionId_; }

  // Older names of the screen controller.
  bool computerAudioConnected() const { return state_.audioCallStarted; }
  // Computer audio ran in this meeting and the user has not disconnected it
  // since; a lost connection that stopped it leaves this set.
  bool computerAudioChosen() const { return computerAudioChosen_; }
  bool phoneConnected() const { return phoneAudio_; }
  StateChangedSignal& changed = stateChanged;

  // --- tb::SessionNotifications ---
  void onQAModeChanged(bool enabled) override;
  // --- tb::BundleNotifications ---
  void onAttendeeJoined(const tb::types::SessionId& id) override;
  void onAttendeeLeft(const tb::types::SessionId& id) override;
  // A telephone line was associated with an attendee through its audio key.
  void onAttendeeAudioKeyChanged(const tb::types::SessionId& id, const tb::types::AudioKey& key) override;
  // --- tb::VoIPNotifications ---
  void onAudioStarted() override;
  void onAudioStartFailed() override;
  void onAudioStopped() override;
  void onAudioStopFailed() override;
  void onWelcomePromptFinished() override;

 private:
  bool handleMuteRequest();
  bool toggleSelfMute(bool prompt);
  void applySoftMuteMode();
  void refreshMuteState(bool notify);
  void checkPhoneAudio(bool notify);
  void onMeetingRunningChanged(bool running);
  void onAttendeeChanged(tb::types::SessionId id, int32_t reason);
  void onSelfMuteChanged();
  void onLobbyShownChanged(bool shown);
  void onDialoutChanged();
  void onSoundSharingChanged();
  bool isModerator() const;
  // Recomputes mode; true when it changed.
  bool updateMode();
  void notify() { notifyStateChanged(); }
  void armStartTimeout();
  void cancelStartTimeout();

  State state_;
  tb::types::SessionId selfSessionId_;
  boost::signals2::scoped_connection attendeeConnection_;
  boost::signals2::scoped_connection meetingConnection_;
  boost::signals2::scoped_connection lobbyConnection_;
  boost::signals2::scoped_connection dialoutConnection_;
  boost::signals2::scoped_connection soundSharingConnection_;
  bool phoneAudio_ = false;
  bool lobbyShown_ = false;
  bool computerAudioChosen_ = false;
  // The conference's welcome prompt has ended (it may end before the
  // computer audio comes up, when the session's own channel carried it).
  bool welcomeEnded_ = false;
  bool qaMode_ = false;
  bool mutedByHost_ = false;
  bool pendingTemporaryToggle_ = false;
  std::shared_ptr<SessionStateSummary> summary_;
  std::shared_ptr<SoundSharingController> soundSharing_;
  std::shared_ptr<async::deferTask> startTimeout_;
};

// The running conference's (or chat call's) audio controller; empty when
// none runs.
std::shared_ptr<AudioController> currentAudioController();

}  // namespace Meeting
