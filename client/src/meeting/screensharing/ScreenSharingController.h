// The screen-sharing control of one running conference: what the local user
// does with screen sharing (nothing, presenting a screen or the whiteboard,
// watching a screen or a whiteboard), whether the conference's sharing
// policy lets the user share, and the start, stop, pause and resume of
// presenting through the SDK's screen-sharing feature. It owns the
// share-item selection and the other sharing companions for its whole life.
//
// Thread: UI thread only. The SDK notifications arrive through the
// application's adaptors, which call it on the UI thread; connections and
// modal-box answers hold weak references. Made by the conference with
// make_shared, started right after and stopped when the conference ends.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/DevicesMonitor.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace web {
struct Subscription;
}
namespace tb::meeting {
class MeetingScreenSharingFeature;
}
namespace Director {
class DirectorController;
}

namespace Meeting {

class Si2sController;
class WhiteboardController;
class SoundSharingController;
class ShareWindowsController;
namespace Attendee {
class AttendeeManager;
}

class ScreenSharingController : public std::enable_shared_from_this<ScreenSharingController>,
                                public Controllers::WithStateChangedSignal,
                                public tb::ScreenSharingNotificationsNullDelegate,
                                public tb::SessionNotificationsNullDelegate,
                                public Devices::DevicesMonitorListener {
 public:
  enum Mode : int32_t {
    None = 0,
    PresentingScreen = 1,
    PresentingWhiteboard = 2,
    WatchingScreen = 3,
    WatchingWhiteboard = 4,
  };

  struct State {
    bool visible = false;
    bool disabled = false;
    bool withChevron = false;
    int32_t mode = None;
    bool paused = false;
    std::string ssPolicy;
    bool managed = false;
    bool previewEnabled = false;
    bool previewWindowShown = false;
    // A presenter proposal to the local user is being answered through the
    // share-item selection; not shown to the pages.
    bool proposalPending = false;
  };

  ScreenSharingController();
  ~ScreenSharingController() override;

  void start(std::shared_ptr<web::Subscription> subscription, std::shared_ptr<Attendee::AttendeeManager> attendees,
             tb::types::SessionId presenter, int32_t streamProperty);
  void stop();

  // The "share" button.
  void shareScreen();
  void startPresenting(int32_t mode, bool shareSound);
  void stopPresenting();
  // virtual: the session lock reaches them through the conference.
  virtual void pauseSharing();
  virtual void resumeSharing();
  void cancelSelection();
  void confirmPresenterChange(tb::types::SessionId sessionId, bool takeControl);
  bool isSharingAllowed() const;
  void setSSPolicy(const std::string& policy);
  void setPreviewWindowShown(bool shown);
  // The script object's "enablePreview".
  void enablePreview(bool enabled);
  int32_t sharedMonitorIndex() const;
  // The program's own windows are among the shared items.
  bool isOwnApplicationShared() const { return ownAppShared_; }

  const State& state() const { return state_; }
  std::shared_ptr<Si2sController> si2sController() const { return si2s_; }
  std::shared_ptr<WhiteboardController> whiteboardController() const { return whiteboard_; }
  std::shared_ptr<ShareWindowsController> shareWindowsController() const { return shareWindows_; }
  std::shared_ptr<SoundSharingController> soundSharingController() const { return soundSharing_; }
  std::shared_ptr<Director::DirectorController> director() const { return director_; }

  // Set by the platform layer right after it stopped presenting to apply a
  // new capture method: presenting starts again once the SDK reports the
  // stop.
  bool restartPending = false;

  boost::signals2::signal<void(int32_t)> modeSignal;
  boost::signals2::signal<void(bool)> ownAppSharedSignal;
  bool ownAppShared() const { return ownAppShared_; }

  // Screen-sharing notifications.
  void onScreenSharingStarted() override;       // watching started
  void onSharingStopped() override;             // watching stopped
  void onScreenSharingPaused() override;        // paused
  void onScreenSharingResumed() override;       // resumed
  void onOwnProposalTimeout() override;         // promotion timed out
  void onPresenterProposalCancelled(const tb::types::SessionId& id) override;
  void onPresenterProposalEnded(const tb::types::SessionId& id) override;
  void onPresenterProposal(const tb::types::ProposalParams& params) override;
  void onScreenSharingMediaStarted() override;  // presenting started
  void onPresentingFailed(unsigned code) override;
  void onPresentingStopped() override;
  void onStopPresentingFailed(unsigned code) override;  // presenting error
  void onRemoteWhiteboardModeChanged() override;        // whiteboard mode changed
  void onPresentingRevoked(const tb::types::SessionId& id) override;
  // Session notification.
  void onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) override;
  // Devices monitor.
  void onDisplaysChanged() override;

  // The names the rest of the client uses for the same steps.
  void onWatchingStarted() { onScreenSharingStarted(); }
  void onWatchingStopped() { onSharingStopped(); }
  void onPresentingStarted() override { onScreenSharingMediaStarted(); }
  void onPresentingError(unsigned code) { onStopPresentingFailed(code); }
  void setSharingPolicy(const std::string& policy) { setSSPolicy(policy); }
  void cancelPromotion() { cancelSelection(); }
  std::shared_ptr<SoundSharingController> soundSharing() const { return soundSharing_; }

  // Internal steps, public for the share-item selection and tests.
  bool updateAvailability(bool notify);
  bool updateBusy(bool notify);
  void updatePolicyFromSession();
  void updatePresentingWindows();
  void cancelPrompt();

 private:
  bool presenting() const { return state_.mode == PresentingScreen || state_.mode == PresentingWhiteboard; }
  bool watching() const { return state_.mode == WatchingScreen || state_.mode == WatchingWhiteboard; }
  bool isLocalSession(tb::types::SessionId id) const;
  void setMode(int32_t mode);
  void showResumeOffer();
  void showPreview(bool shown);

  State state_;
  std::shared_ptr<web::Subscription> subscription_;
  std::shared_ptr<Attendee::AttendeeManager> attendees_;
  boost::signals2::scoped_connection attendeesConnection_;
  boost::signals2::scoped_connection lobbyConnection_;
  std::shared_ptr<Si2sController> si2s_;
  std::shared_ptr<WhiteboardController> whiteboard_;
  std::shared_ptr<SoundSharingController> soundSharing_;
  std::shared_ptr<ShareWindowsController> shareWindows_;
  std::shared_ptr<Director::DirectorController> director_;
  int32_t lastPresentingMode_ = None;
  bool transitionPending_ = false;
  bool promptShown_ = false;
  bool ownAppShared_ = false;
  bool started_ = false;
  std::vector<Devices::Display> monitors_;
  std::string sharedMonitorName_;
};

// The running conference's controller; empty when no conference runs.
std::shared_ptr<ScreenSharingController> currentScreenSharingController();
// The active session's screen-sharing feature; null without one. Not kept.
tb::meeting::MeetingScreenSharingFeature* getScreenSharingFeature();

}  // namespace Meeting
