// The remote control of a shared screen, on both ends: on the presenting
// client it asks the user to confirm a request, grants control, turns the
// watching of local input and the injection of the director's input on and
// off, lets the local user take control back by simply using mouse or
// keyboard and ends control on request; on a watching client it asks the
// presenter for control and learns that it has become the director. It keeps
// the local role (none, dependant, director) and the director's id, tells
// the user about changes with short notifications and posts
// "meeting-screensharing-director-change".
//
// The platform's part (injection, the local-input watch, the clipboard and
// the monitors) is in the virtual operations, which do nothing here; the
// window layer's variant overrides them and is installed with setMaker.
//
// Thread: UI thread only, except getClipboardContent and
// setClipboardContent, which the screen-sharing adaptor calls on the SDK's
// thread. Owned by the meeting's screen-sharing controller, which calls
// start (init) and stop (deinit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "application/ScreenSharingViews.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace async {
class cancellablePeriodicTask;
}
namespace Meeting {
class ScreenSharingController;
namespace Attendee {
class AttendeeManager;
}
}  // namespace Meeting

namespace Director {

class DirectorController : public std::enable_shared_from_this<DirectorController>,
                           public Controllers::WithStateChangedSignal,
                           public Application::IDirectorView,
                           public tb::ScreenSharingNotificationsNullDelegate {
 public:
  enum State : int32_t { none = 0, dependant = 1, director = 2 };

  // How often the take-back check runs, and how long the local user must
  // leave mouse and keyboard alone before control returns to the director.
  struct Timing {
    uint32_t takeBackPeriodMs = 500;
    uint32_t idleBeforeReleaseMs = 2000;
  };

  DirectorController();
  ~DirectorController() override;

  // The platform's variant; empty restores this class.
  static void setMaker(std::function<std::shared_ptr<DirectorController>()> maker);
  static std::shared_ptr<DirectorController> create();

  virtual void init(std::shared_ptr<Meeting::ScreenSharingController> sharing,
                    std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees);
  virtual void deinit();
  void start(std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees,
             std::weak_ptr<Meeting::ScreenSharingController> sharing) {
    init(sharing.lock(), std::move(attendees));
  }
  void stop() { deinit(); }

  // --- the platform's part ---
  // The monitor the main capture configuration shows, from 0.
  virtual void setSharedMonitor(int32_t index) { (void)index; }
  virtual void onControlledChanged(bool controlled) { (void)controlled; }
  // The desktop's clipboard changed.
  virtual void onLocalClipboardChanged() {}
  void onClipboardChanged() { onLocalClipboardChanged(); }
  virtual void setInputHooks(bool on) { (void)on; }
  // Releases keys and buttons the director left pressed.
  virtual void releaseHeldInput() {}
  // IDirectorView (SDK thread).
  void getClipboardContent(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>& data) override;
  void setClipboardContent(int format, const std::vector<uint8_t>& text, const std::vector<uint8_t>& data) override;

  // --- what the attendee menu asks ---
  void requestControl(tb::types::SessionId id);
  void allowControl(tb::types::SessionId id);
  void stopControl(tb::types::SessionId id);

  // The local user used mouse or keyboard while this client is controlled.
  void onLocalActivity();

  // --- screen-sharing notifications ---
  void onScreenSharingStarted() override { onWatchingStarted(); }
  void onPresentingStopped() override;
  void onDirectorRequest(const tb::types::SessionId& who, const tb::types::SessionId& toWhom) override;
  void onDirectorPromote(const tb::types::SessionId& who, const tb::types::SessionId& toWhom) override;
  void onDirectorPromoteStatus(const tb::types::SessionId& who, const tb::types::SessionId& toWhom,
                               unsigned status) override;
  void onWatchingStarted();

  State getState() const { return state; }
  tb::types::SessionId getDirectorId() const { return directorId; }
  tb::types::SessionId getPromotedId() const { return promotedId; }
  bool isLocalOverride() const { return localOverride; }
  bool isTakeBackRunning() const { return takeBackTask != nullptr; }
  void setTiming(Timing t) { timing = t; }

 protected:
  // The program's own windows ("main", "main-proxy") let clicks through
  // while controlled, unless the program itself is shared.
  void setOwnWindowsClickThrough(bool on);
  // One window's click-through: its input shape, when it is open.
  virtual void setWindowClickThrough(const std::string& windowId, bool on);
  // A short notification to the user.
  virtual void notifyUser(const std::string& text);
  tb::types::SessionId localId() const;
  std::shared_ptr<Meeting::ScreenSharingController> sharingController() const { return screenSharing.lock(); }

  State state = none;

 private:
  void onAttendeeRemoved(tb::types::SessionId id);
  void onTakeBackTick();
  void stopTakeBack();
  // Controlled no more: hooks off, windows back, take-back stopped.
  void releaseControlled();
  bool presentsScreen() const;
  void confirm(tb::types::SessionId id, const std::string& title, const std::string& text,
               std::function<void(DirectorController&)> onYes);

  boost::signals2::scoped_connection removalConnection;
  // Weak: the screen-sharing controller owns this controller.
  std::weak_ptr<Meeting::ScreenSharingController> screenSharing;
  std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees;
  tb::types::SessionId directorId;
  tb::types::SessionId promotedId;
  std::shared_ptr<async::cancellablePeriodicTask> takeBackTask;
  uint64_t lastLocalInputMs = 0;
  bool confirmPending = false;
  bool localOverride = false;
  bool subscribed = false;
  Timing timing;
};

}  // namespace Director
