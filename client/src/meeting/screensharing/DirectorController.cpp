/*
 * Runs one client's part in handing control of a shared screen to another attendee. The attendee
 * menu or a remote request leads to confirm, whose yes sends a request or a grant to the session;
 * a grant is noted in promotedId. The role leaves none when status 2 arrives in
 * onDirectorPromoteStatus; status 4, the director's departure or the end of presenting brings it
 * back. While the role is dependant, onLocalActivity takes control back and onTakeBackTick returns
 * it after a quiet spell. init binds the notices, the attendee list and the adaptor's view that
 * the rest relies on; deinit unbinds them.
 */
#include "meeting/screensharing/DirectorController.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "common/UTF8.h"
#include "i18n/Translate.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meetingclient/MeetingFeatures.h"
#include "notifications/NotificationController.h"
#include "platform/PlatformLinux.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "uiwindows/UIWindowsController.h"

namespace Director {

namespace {

// Stands for nobody: no director, no grant, and in localId an unknown local attendee.
constexpr tb::types::SessionId kNoDirector{0};

// A function-local static is built on first use, so setMaker works even when called during another
// file's static initialisation.
std::function<std::shared_ptr<DirectorController>()>& directorMaker() {
  static std::function<std::shared_ptr<DirectorController>()> make;
  return make;
}

// "%s" replaced by the name, in an isolate of its own.
std::string withAttendeeName(const std::string& text, const std::string& name) {
  // Replaces the first mark alone; a text without "%s" comes back unchanged.
  std::string out = text;
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, Utils::isolatedName(name));
  return out;
}

}  // namespace

DirectorController::DirectorController()
    : Controllers::WithStateChangedSignal("meeting-screensharing-director-change") {}

// Covers an owner that lets go without deinit: the adaptors were given this as a plain pointer and
// would otherwise keep pointing at a destroyed object.
DirectorController::~DirectorController() {
  removalConnection.disconnect();
  if (subscribed) {
    auto& adaptors = Meeting::notificationAdaptors();
    adaptors.screenSharing.setDirectorView(nullptr);
    adaptors.screenSharing.unsubscribe(this);
  }
  if (takeBackTask) takeBackTask->cancel();
}

void DirectorController::setMaker(std::function<std::shared_ptr<DirectorController>()> make) {
  directorMaker() = std::move(make);
}

// The result has to live in a shared_ptr, because init, confirm and onLocalActivity call
// weak_from_this for their callbacks.
std::shared_ptr<DirectorController> DirectorController::create() {
  if (directorMaker()) return directorMaker()();
  return std::make_shared<DirectorController>();
}

// Gives kNoDirector before init and after deinit, when there is no attendee list.
tb::types::SessionId DirectorController::localId() const {
  return attendees && attendees->selfAttendee ? attendees->selfAttendee->sessionId : kNoDirector;
}

bool DirectorController::presentsScreen() const {
  auto sharing = screenSharing.lock();
  return sharing && sharing->state().mode == Meeting::ScreenSharingController::PresentingScreen;
}

void DirectorController::init(std::shared_ptr<Meeting::ScreenSharingController> sharing,
                              std::shared_ptr<Meeting::Attendee::AttendeeManager> manager) {
  if (!sharing || !manager) {
    LOG_FLT("[DirectorController] no valid ScreenSharingController or AttendeeManager found");
    return;
  }
  auto& adaptors = Meeting::notificationAdaptors();
  // The flag keeps a repeated init from subscribing twice; the scoped connection below drops its
  // former link by itself when assigned.
  if (!subscribed) adaptors.screenSharing.subscribe(this);
  subscribed = true;
  screenSharing = sharing;
  attendees = std::move(manager);
  std::weak_ptr<DirectorController> weak = weak_from_this();
  removalConnection = attendees->attendeeLeft.connect([weak](tb::types::SessionId id) {
    if (auto self = weak.lock()) self->onAttendeeRemoved(id);
  });
  // Control may already be in progress when this client joins, so the director is read from the
  // session and not assumed to be nobody.
  if (auto* feature = Meeting::getScreenSharingFeature()) directorId = feature->getDirectorId();
  localOverride = false;
  adaptors.screenSharing.setDirectorView(this);
}

void DirectorController::deinit() {
  // The releases come first, while screenSharing and attendees are still set, and run whatever the
  // role is.
  onControlledChanged(false);
  setInputHooks(false);
  setOwnWindowsClickThrough(false);
  stopTakeBack();
  auto& adaptors = Meeting::notificationAdaptors();
  adaptors.screenSharing.setDirectorView(nullptr);
  if (subscribed) adaptors.screenSharing.unsubscribe(this);
  subscribed = false;
  screenSharing.reset();
  removalConnection.disconnect();
  attendees.reset();
}

void DirectorController::getClipboardContent(int& format, std::vector<uint8_t>& text, std::vector<uint8_t>& data) {
  (void)format;
  (void)text;
  (void)data;
}

void DirectorController::setClipboardContent(int format, const std::vector<uint8_t>& text,
                                             const std::vector<uint8_t>& data) {
  (void)format;
  (void)text;
  (void)data;
}

// Asks a yes/no question about an attendee and runs onYes on a yes. An attendee no longer in the
// list ends it before confirmPending is set. The box holds a weak pointer, so an answer given
// after the controller is gone does nothing; any other answer just clears the flag.
void DirectorController::confirm(tb::types::SessionId id, const std::string& title, const std::string& text,
                                 std::function<void(DirectorController&)> onYes) {
  auto attendee = attendees ? attendees->getAttendee(id) : nullptr;
  if (!attendee) return;
  confirmPending = true;
  std::weak_ptr<DirectorController> weak = weak_from_this();
  Screen::ModalBox box(withAttendeeName(I18n::translate(text), attendee->getDisplayName()), I18n::translate(title),
                       Screen::CommonBoxType::yes_no, 0, [weak, onYes](const std::string& answer) {
                         auto self = weak.lock();
                         if (!self) return;
                         self->confirmPending = false;
                         if (answer == "yes") onYes(*self);
                       });
  if (auto screen = Screen::screenControl()) screen->showModalBox(box);
}

void DirectorController::requestControl(tb::types::SessionId id) {
  // One question at a time: a further menu choice is ignored until the open box is answered.
  if (confirmPending) return;
  confirm(id, "Make a selection", "Are you sure to request control on %s PC?", [id](DirectorController&) {
    if (auto* feature = Meeting::getScreenSharingFeature()) feature->directorRequest(id);
  });
}

void DirectorController::allowControl(tb::types::SessionId id) {
  if (confirmPending) return;
  confirm(id, "Allow control", "Are you sure you want to allow %s to have control of your computer?",
          [id](DirectorController& self) {
            // Noted before the grant is sent, since onDirectorPromoteStatus accepts status 2 on
            // the presenting client just for this id.
            self.promotedId = id;
            if (auto* feature = Meeting::getScreenSharingFeature()) feature->directorPromote(id);
          });
}

// Sends status 4 in three cases: the local director gives control up, the presenter ends the
// director's control, or the director or the host names the presenter as the one to be freed. Any
// other id is ignored. The role changes later, in onDirectorPromoteStatus.
void DirectorController::stopControl(tb::types::SessionId id) {
  auto* feature = Meeting::getScreenSharingFeature();
  if (!feature) return;
  const tb::types::SessionId me = localId();
  const tb::types::SessionId presenter = feature->getPresenterId();
  if (id == me && id == directorId) {
    feature->directorPromoteStatus(presenter, 4);
  } else if (presentsScreen() && id == directorId) {
    feature->directorPromoteStatus(kNoDirector, 4);
  } else if (id == presenter && (me == directorId || (attendees && attendees->isLocalHost()))) {
    feature->directorPromoteStatus(presenter, 4);
  }
}

void DirectorController::onDirectorRequest(const tb::types::SessionId& who, const tb::types::SessionId&) {
  if (!presentsScreen()) return;
  auto attendee = attendees ? attendees->getAttendee(who) : nullptr;
  if (!attendee) return;
  // A request first ends the control in progress. If it comes from the current director it ends
  // there, so with director 7 a request from 7 just releases control, while one from 9 releases 7
  // and then asks the user about 9.
  const tb::types::SessionId previous = directorId;
  if (previous != kNoDirector) {
    if (auto* feature = Meeting::getScreenSharingFeature()) feature->directorPromoteStatus(kNoDirector, 4);
  }
  if (who == previous) return;
  // The screen controller shows one box at a time: this one replaces any
  // box of ours still open.
  confirmPending = false;
  confirm(who, "Allow control", "%s requests to get remote control over your keyboard and mouse. Do you agree?",
          [who](DirectorController& self) {
            self.promotedId = who;
            if (auto* feature = Meeting::getScreenSharingFeature()) feature->directorPromote(who);
          });
}

// Answers a grant with status 2 addressed to the presenter; the role itself waits for
// onDirectorPromoteStatus.
void DirectorController::onDirectorPromote(const tb::types::SessionId&, const tb::types::SessionId& toWhom) {
  if (toWhom == kNoDirector) return;
  if (auto* feature = Meeting::getScreenSharingFeature()) feature->directorPromoteStatus(feature->getPresenterId(), 2);
  directorId = toWhom;
}

// Applies the outcome of a grant: 4 ends control, 2 with a real id begins it, and other values
// change nothing. The presenting client becomes dependant, the chosen watcher becomes director,
// and the remaining watchers just record the id.
void DirectorController::onDirectorPromoteStatus(const tb::types::SessionId&, const tb::types::SessionId& toWhom,
                                                 unsigned status) {
  auto* feature = Meeting::getScreenSharingFeature();
  if (!feature) {
    LOG_FLT("no valid TB screen feature found");
    return;
  }
  const tb::types::SessionId me = localId();
  const tb::types::SessionId presenter = feature->getPresenterId();
  std::string message;
  bool changed = false;
  if (status == 4) {
    if (presenter == me) {
      releaseControlled();
      message = I18n::translate("You have control");
    } else if (toWhom == me) {
      message = I18n::translate("Presenter have control");
    }
    state = none;
    directorId = kNoDirector;
    promotedId = kNoDirector;
    changed = true;
  } else if (status == 2 && toWhom != kNoDirector) {
    if (presenter == me) {
      // Only the attendee the local user granted control to.
      if (toWhom == promotedId) {
        onControlledChanged(true);
        setInputHooks(true);
        setOwnWindowsClickThrough(true);
        state = dependant;
        if (auto attendee = attendees ? attendees->getAttendee(toWhom) : nullptr) {
          std::string name = attendee->getDisplayName();
          if (name.empty()) name = I18n::translate("Attendee");
          message = withAttendeeName(I18n::translate("%s has control"), name);
        }
        directorId = toWhom;
        changed = true;
      }
    } else {
      state = toWhom == me ? director : none;
      if (state == director) message = I18n::translate("You have control");
      directorId = toWhom;
      changed = true;
    }
  }
  // Checked after the role is settled: a take-back timer that outlives the dependant role would
  // hand control to a director who no longer has it.
  if (state != dependant) stopTakeBack();
  if (changed) notifyStateChanged();
  if (!message.empty()) notifyUser(message);
}

void DirectorController::notifyUser(const std::string& text) {
  auto notifications = Application::App::getNotificationController();
  if (!notifications) return;
  Notifications::Notification notice;
  notice.kind = Notifications::kindPlain;
  notice.text = text;
  notice.sound = true;
  notifications->post(notice);
}

// Leaves the role and the ids alone; callers reset those themselves and then notify.
void DirectorController::releaseControlled() {
  onControlledChanged(false);
  setInputHooks(false);
  setOwnWindowsClickThrough(false);
  stopTakeBack();
}

// The comparison with kNoDirector matters because directorId holds that value when nobody directs.
// Pages are notified just when this client was being controlled.
void DirectorController::onAttendeeRemoved(tb::types::SessionId id) {
  if (id != directorId || id == kNoDirector) return;
  if (state == dependant) {
    state = none;
    releaseControlled();
    notifyStateChanged();
  }
  directorId = kNoDirector;
  promotedId = kNoDirector;
}

// A newly started share has no director yet, so one left from an earlier share is forgotten.
void DirectorController::onWatchingStarted() { directorId = kNoDirector; }

void DirectorController::onPresentingStopped() {
  releaseControlled();
  directorId = kNoDirector;
  promotedId = kNoDirector;
  state = none;
  notifyStateChanged();
}

// The first input takes control back and starts the timer; input while the timer runs merely
// renews the time stamp, so the session is asked once per take-back.
void DirectorController::onLocalActivity() {
  if (state != dependant) return;
  lastLocalInputMs = async::now();
  if (takeBackTask) return;
  std::weak_ptr<DirectorController> weak = weak_from_this();
  takeBackTask = std::make_shared<async::cancellablePeriodicTask>(timing.takeBackPeriodMs, [weak] {
    if (auto self = weak.lock()) self->onTakeBackTick();
  });
  async::task_list::add(takeBackTask);
  localOverride = true;
  // Done as control changes hands, so that a key the director held down does not mix with the
  // local user's typing.
  releaseHeldInput();
  if (auto* feature = Meeting::getScreenSharingFeature()) feature->presenterTakeControl(directorId);
  setOwnWindowsClickThrough(false);
}

// Returns control once the local input has rested long enough. With the default timing and last
// input at 10000 ms, a tick at 11500 sees 1500 and waits; one at 12000 sees 2000 and releases.
void DirectorController::onTakeBackTick() {
  if (!takeBackTask) return;
  if (async::now() - lastLocalInputMs < timing.idleBeforeReleaseMs) return;
  if (auto* feature = Meeting::getScreenSharingFeature()) feature->presenterReleaseControl(directorId);
  localOverride = false;
  setOwnWindowsClickThrough(true);
  stopTakeBack();
}

void DirectorController::stopTakeBack() {
  if (!takeBackTask) return;
  takeBackTask->cancel();
  takeBackTask.reset();
}

void DirectorController::setOwnWindowsClickThrough(bool on) {
  auto sharing = screenSharing.lock();
  // Switching off is not subject to this check, so windows are restored even if the program has
  // become part of the share meanwhile.
  if (on && sharing && sharing->isOwnApplicationShared()) return;
  for (const char* id : {"main", "main-proxy"}) setWindowClickThrough(id, on);
}

// A window that is not open yields handle 0 and is skipped.
void DirectorController::setWindowClickThrough(const std::string& windowId, bool on) {
  auto* windows = Application::App::getUIWindowsController();
  const uie::NativeHandle handle = windows ? windows->findWindow(windowId) : 0;
  if (handle) PlatformLinux::instance().setClickThrough(static_cast<uintptr_t>(handle), on);
}

}  // namespace Director
