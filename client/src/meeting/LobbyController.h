// The participant's side of entering a meeting: the audio choice (computer
// audio, dialling in, being called, or none), the camera preview, and the
// wait until the host admits the participant. It keeps the lobby pages'
// state record; every change is announced by "meeting-lobby-change". When
// the choice is made and the meeting entered, it starts computer audio or
// leaves audio off, switches video on if the preview ran, and hides itself.
//
// The lobby runs exactly while it holds the subscription of the meeting
// being entered (start to stop); outside that span the notifications and
// the show, hide, dial-out and admission handlers do nothing.
//
// Thread: UI thread only. One per meeting controller, made there with
// make_shared on first use.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meeting/dialout/DialoutController.h"
#include "meetingclient/Notifications.h"
#include "phone/PhoneNumbersInfo.h"
#include "ui/WithStateChangedSignal.h"
#include "video/VideoCapture.h"

namespace async {
class deferTask;
}

namespace web {
struct Subscription;
}

namespace Meeting {

class IMeetingController;

class LobbyController : public std::enable_shared_from_this<LobbyController>,
                        public Controllers::WithStateChangedSignal,
                        public Video::VideoCapture,
                        public tb::SessionNotificationsNullDelegate {
 public:
  // The page shown. audioDevices is a valid value no operation selects.
  enum Panel : int32_t {
    none = 0,
    chooseAudioOption = 1,
    waiting = 2,
    audioDevices = 3,
    dialIn = 4,
    chooseVideoOptions = 5,
    dialOut = 6,
  };

  struct VideoErrors {
    bool captureUnknown = false;
    bool captureAlreadyUsed = false;
    bool operator==(const VideoErrors&) const = default;
  };

  // What the lobby pages read (and the lobby script object writes before it
  // announces a change).
  struct State {
    Panel panelId = none;
    bool shown = false;
    // The session is joined.
    bool inMeeting = false;
    // "Call me" is offered on the dial-in page.
    bool withDialOut = false;
    // The meeting is the signed-in user's own ad-hoc meeting.
    bool adhocMeeting = false;
    // "voip" or "pstn"; from the preferences at start.
    std::string audioOption;
    std::string accessCode;
    bool accessCodeShown = false;
    std::string sessionPin;
    bool sessionPinShown = false;
    // The PIN in its "already connected" form.
    std::string syncPin;
    // The number the dial-out call comes from.
    std::optional<std::string> phoneCallFrom;
    bool noAudioInProgress = false;
    bool voipInProgress = false;
    // The meeting's video viewer may be shown behind the lobby.
    bool viewerReady = false;
    int32_t dialNumberId = 0;
    Phone::PhoneNumbersInfo phoneNumbersInfo;
    VideoErrors videoErrors;
    // The local participant's display name in the meeting.
    std::string name;
    // The committed choice that was not carried out within kStepStallMs
    // (the meeting not entered, or its first video layout not come):
    // "voip" or "none", empty while nothing stalled. The page says so and
    // offers the choice again.
    std::string joinStalled;
  };

  // How long a committed choice may wait for the meeting and its first video
  // layout before the lobby calls the step stalled. Waiting for the host to
  // let the participant in has no bound: the waiting page says so itself.
  static constexpr uint32_t kStepStallMs = 20000;

  LobbyController();
  ~LobbyController() override;
  LobbyController(const LobbyController&) = delete;
  LobbyController& operator=(const LobbyController&) = delete;

  // Starts the lobby for the meeting being entered; nothing while running.
  // Announces nothing: the caller shows the lobby afterwards.
  void start(std::shared_ptr<web::Subscription> subscription, bool isHost, const std::string& pin);
  // Ends the lobby (hiding it when shown) and releases the camera.
  void stop();
  // Shows or hides the running lobby; markVoip also marks computer audio as
  // being chosen.
  void setShown(bool shown, bool markVoip = false);
  // The computer-audio choice.
  void enterAudioVoip();
  // The no-audio choice (also taken when the meeting moves to the proxy
  // window, and by a join again of a meeting entered without audio).
  void continueWithoutAudio();
  // The user went on without audio in this lobby: no other audio choice
  // since its start.
  bool choseWithoutAudio() const { return choseWithoutAudio_; }
  // Leaves the meeting (reason 8, flags 0x1).
  void cancel();
  // Camera preview on or off; only on the video page.
  void toggleCapture();
  // Shows or hides the access-code and PIN steps for the selected number;
  // true when either changed.
  bool updateDialInCodes();
  // Leaving the video page releases the camera.
  void setPanel(Panel panel);

  bool running() const { return subscription_ != nullptr; }
  bool shown() const { return state.shown; }
  bool isHost() const { return isHost_; }
  bool admitted() const { return admitted_; }
  bool videoReady() const { return videoReady_; }
  // The earlier name of running().
  bool started() const { return running(); }

  // --- tb::SessionNotifications ---
  // The participant PIN arrived.
  void onConferencePinChanged(const std::string& pin) override;
  void onLobbyAdmitted() override;
  void onLobbyRejected() override;

  // The meeting controller's meetingRunningChanged.
  void onInMeetingChanged(bool joined);
  // The dial-out controller's call status (flag set: an invitation's call).
  void onDialoutCallStatus(bool flag, DialoutCallStatus status);
  // The conference's video controller became ready.
  void onVideoReady();

  State state;
  // The participant is held for the host's admission once in: the meeting
  // asks for it, the user does not host and has not been let in yet.
  bool mustWaitForHost() const { return !isHost_ && !admitted_ && waitingRequired(); }

  boost::signals2::signal<void(bool)> shownChanged;
  boost::signals2::signal<void(bool)>& lobbyShownChanged = shownChanged;

 protected:
  void onCaptureStateChanged() override;

 private:
  bool choseWithoutAudio_ = false;
  // Acts on a committed choice; true when it did something.
  bool proceed();
  void finish();
  void startComputerAudio();
  void startVideo();
  bool canShowViewer() const;
  // The meeting makes participants wait for the host.
  bool waitingRequired() const;
  // Hides the running lobby: announce, emit, release the camera, log.
  void hide();
  void announce() { notifyStateChanged(); }
  // The first video layout, read from the conference's video controller
  // itself as well: a controller the lobby did not follow may have it.
  bool refreshVideoReady();
  // The bound on a committed choice that waits for the meeting or its
  // video: armed while one waits so, cancelled once carried out or taken
  // back.
  void armStallTimer();
  void cancelStallTimer();
  void onStepStalled();

  bool isHost_ = false;
  bool admitted_ = false;
  bool videoReady_ = false;
  // The camera permission was asked once for this lobby's preview.
  bool cameraPermissionAsked_ = false;
  // A choice made again after a stall goes on without the first video
  // layout once the meeting is entered.
  bool withoutVideoLayout_ = false;
  std::shared_ptr<async::deferTask> stallTask_;
  boost::signals2::scoped_connection meetingConnection_;
  boost::signals2::scoped_connection dialoutConnection_;
  boost::signals2::scoped_connection videoReadyConnection_;
  std::shared_ptr<web::Subscription> subscription_;
};

// A conference or a chat call has been entered (a softphone call hosted as
// a meeting does not count).
bool isConferenceOrChatCallActive(IMeetingController& meetingController);

}  // namespace Meeting
