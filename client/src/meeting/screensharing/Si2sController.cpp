/*
 * Turns the monitors and windows reported by the capture engine into a list the user can tick, and
 * writes those ticks back as capture settings. While the selection is open, refresh() periodically
 * rebuilds the list and then the options, carrying ticks over from the previous list. Each change
 * of a tick goes through applyCaptureConfig() into a scratch configuration of the ticked monitor.
 * Share, arriving through action(), writes the main configuration first and then asks the owner to
 * present. If computer sound needs a device, the share waits, and the device's state signal calls
 * action() again. Methods that use weak_from_this() need the object to be held by a shared_ptr.
 */
#include "meeting/screensharing/Si2sController.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unistd.h>

#include "account/AccountController.h"
#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "application/TBService.h"
#include "async/Async.h"
#include "async/CancellablePeriodicTask.h"
#include "capture/MonitorsList.h"
#include "capture/ScreenCapture.h"
#include "capture/SharedItems.h"
#include "common/Logger.h"
#include "meeting/Session.h"
#include "meeting/screensharing/DirectorController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "meetingclient/MeetingFeatures.h"
#include "preferences/Preferences.h"
#include "screen/ScreenControl.h"

namespace Meeting {

namespace {

// Period of the rebuild in milliseconds, so a window opened just after one pass can take about
// four seconds to appear in the list.
constexpr uint32_t kRefreshMs = 4000;
// The title of the client's main window, the one own window that may be
// shared.
constexpr const char* kOwnMainWindowTitle = "Quorvane";

// Can be null, so callers test the pointer before each use.
Controllers::Preferences* selectionPreferences() { return Application::App::getPreferences(); }

// Keeps what follows the last slash: "/usr/bin/editor" gives "editor", a path without a slash
// comes back whole, and one ending in a slash gives an empty string.
std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Strict comparisons make touching edges not count. With monitors spanning 0 to 1920 and 1920 to
// 3840, a window from 1000 to 1920 meets only the first, while one from 1900 to 2000 meets both
// and is listed under each.
bool meets(const CaptureRect& a, const MonitorsList::Monitor& m) {
  return a.left < m.right && m.left < a.right && a.top < m.bottom && m.top < a.bottom;
}

// A window of the shared-items list as the selection offers it.
struct ListedWindow {
  int32_t id = 0;  // the window handle
  uint32_t itemId = 0;
  std::string title;
  std::string detail;
  bool own = false;
  CaptureRect rect;
  // False when the engine gave no rectangle; rect must not be used then, and onMonitor() falls
  // back to the first monitor.
  bool hasRect = false;
};

// Caller holds the engine lock.
std::vector<ListedWindow> listWindows(SharedItemsList& list) {
  std::vector<ListedWindow> out;
  const uint32_t ownPid = static_cast<uint32_t>(::getpid());
  for (const SharedItem* item : list.windows) {
    // Null entries and entries without a window handle are dropped, since the handle is the id by
    // which ticks are found again later.
    if (!item || !item->window) continue;
    ListedWindow w;
    w.id = static_cast<int32_t>(item->window);
    w.itemId = item->id;
    w.title = item->title;
    w.detail = baseName(item->name);
    w.own = item->processId == ownPid;
    w.hasRect = list.windowRect(item->window, w.rect);
    out.push_back(std::move(w));
  }
  return out;
}

// A window whose place is unknown counts as on the first monitor.
bool onMonitor(const ListedWindow& w, const MonitorsList::Monitor& m, size_t index) {
  return w.hasRect ? meets(w.rect, m) : index == 0;
}

}  // namespace

// Clearing reaches every item, but select(true) skips the client's own window and leaves its tick
// as it was. A caller that wants it off has to clear it separately, as applySelection() does. The
// summary flags stay stale until update() runs.
void Si2sController::Monitor::select(bool v) {
  for (auto& item : items)
    if (!(v && item.type() == OurselfType)) item.selected = v;
}

// Changes the first item with this id and ignores an unknown id. The whole-monitor item has id -1.
// Call update() afterwards, because firstSelectedMonitor() reads the summary flag and not the
// items.
void Si2sController::Monitor::selectItem(int32_t id, bool v) {
  for (auto& item : items) {
    if (item.id() != id) continue;
    item.selected = v;
    return;
  }
}

// Derives both flags from the items. The own window counts for selected but cannot hold back
// selectedAll: with the desktop and two programs ticked and the own window not, both flags are
// true. An empty list would give selected false and selectedAll true.
void Si2sController::Monitor::update() {
  selected = std::any_of(items.begin(), items.end(), [](const SharedItem& i) { return i.selected; });
  selectedAll = std::all_of(items.begin(), items.end(),
                            [](const SharedItem& i) { return i.type() == OurselfType || i.selected; });
}

Si2sController::Si2sController(ScreenSharingController* owner)
    : Controllers::WithStateChangedSignal("meeting-screensharing-si2s-change"), owner_(owner) {}

// Covers a controller dropped without stop(). The subscription holds a raw pointer to this object,
// so it has to be removed here if it is still registered.
Si2sController::~Si2sController() {
  if (registered_) notificationAdaptors().screenSharing.unsubscribe(this);
  if (refreshTask_) refreshTask_->cancel();
}

void Si2sController::start() {
  // The preferred capture method is set before the capture module is fetched below.
  if (auto* p = selectionPreferences()) Application::App::instance().setCaptureMethod(p->screen_sharing.capture_method);
  notificationAdaptors().screenSharing.subscribe(this);
  registered_ = true;
  capture_ = TBService::instance().screenCapture();
  if (!capture_) {
    LOG_FLT("No valid TB capture feature found");
    return;
  }
  if (auto* items = capture_->getSharedItems()) {
    // The shared-items list has no lock of its own here; the main configuration's ownerLock guards
    // it, as in refreshShareObjects().
    std::lock_guard<std::mutex> guard(capture_->getConfig()->ownerLock());
    items->inheritParentState = 1;
  }
  if (auto* p = selectionPreferences()) savedAutoSharing_ = p->screen_sharing.autoshare;
  notifyStateChanged();
}

// close() comes before the capture is released, so the periodic refresh is already cancelled when
// capture_ becomes null. The auto-share choice goes back to the preferences only here, with the
// value of the last applied share and not an unapplied tick.
void Si2sController::stop() {
  if (registered_) notificationAdaptors().screenSharing.unsubscribe(this);
  registered_ = false;
  close();
  capture_.reset();
  if (auto* p = selectionPreferences()) p->screen_sharing.autoshare = savedAutoSharing_;
}

// Opening in the mode already active does nothing, and Closed is refused because close() does that
// work. Moving from one open mode to another, such as Start to Change, keeps the object list and
// its ticks; only an opening from Closed starts with an empty list.
void Si2sController::open(int32_t mode, const std::string& requesterName) {
  if (mode == Closed || state_.mode == mode) return;
  if (state_.mode == Closed) {
    shareObjects_.clear();
    const int32_t sharing = owner_->state().mode;
    if (sharing == ScreenSharingController::PresentingScreen ||
        sharing == ScreenSharingController::PresentingWhiteboard)
      restorePending_ = true;
  }
  for (const auto& option : state_.shareOptions) {
    if (!option.selected) continue;
    owner_->setPreviewWindowShown(option.type == MonitorType || option.type == ChooseAppsType);
    break;
  }
  state_.mode = mode;
  state_.remoteName = requesterName;
  // Sound and auto-share start from the values of the last applied share, so changes made in a
  // selection that was cancelled are forgotten.
  state_.soundSharingEnabled = savedSoundSharing_;
  state_.view = MainView;
  state_.autoSharingEnabled = savedAutoSharing_;
  // Lets this opening prepare the sound device again; while the flag is set, prepareSoundSharing()
  // lets a share pass without asking the device.
  waitingForSoundDevice_ = false;
  setPeriodicRefresh(true);
  if (capture_) applyCaptureConfig(false, -1);
  refresh();
  if (auto screen = Screen::screenControl()) screen->setSi2sState(true);
  notifyStateChanged();
}

// Harmless when already closed, which action() relies on when a nested call has closed the
// selection first. Dropping the sound connection keeps a late device report from starting a share
// the user has abandoned.
void Si2sController::close() {
  if (state_.mode == Closed) return;
  state_.mode = Closed;
  if (auto screen = Screen::screenControl()) screen->setSi2sState(false);
  setPeriodicRefresh(false);
  soundConnection_.disconnect();
}

// Cancels a running task before making another, so at most one refresh task is active and
// switching on twice restarts the interval.
void Si2sController::setPeriodicRefresh(bool on) {
  if (refreshTask_) {
    refreshTask_->cancel();
    refreshTask_.reset();
  }
  if (!on) return;
  // Weak: a selection dropped with its conference, never closed, must not
  // be kept alive by its own refresh.
  std::weak_ptr<Si2sController> weak = weak_from_this();
  refreshTask_ = std::make_shared<async::cancellablePeriodicTask>(kRefreshMs, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
  async::task_list::add(refreshTask_);
}

// Outside the main view, the first ticked monitor gets its scratch configuration filled from the
// ticks. Going back to the main view passes -1, which resets the scratch configurations to the
// template but leaves the ticks in the list. The periodic rebuild rests during the broadcaster
// view.
void Si2sController::openView(int32_t view) {
  state_.view = view;
  configureCapture(false, view != MainView);
  setPeriodicRefresh(view != BroadcasterView);
  notifyStateChanged();
}

// The result points into shareObjects_ and dies with the next rebuild, so don't keep it across
// refresh(). The cast holds because refreshShareObjects() puts only Monitor objects into the list.
Si2sController::Monitor* Si2sController::monitorObject(int32_t index) const {
  for (const auto& object : shareObjects_)
    if (object->type() == MonitorType && object->id() == index) return static_cast<Monitor*>(object.get());
  return nullptr;
}

Si2sController::IShareObject* Si2sController::findShareObject(int32_t type, int32_t id) const {
  for (const auto& object : shareObjects_)
    if (object->type() == type && object->id() == id) return object.get();
  return nullptr;
}

// Reads the flag set by Monitor::update(), so that must have run after the last tick change. -1
// means nothing is ticked, and applyCaptureConfig() takes it as "reset only".
int32_t Si2sController::firstSelectedMonitor() const {
  for (const auto& object : shareObjects_) {
    if (object->type() != MonitorType) continue;
    if (static_cast<const Monitor*>(object.get())->selected) return object->id();
  }
  return -1;
}

void Si2sController::refresh() {
  // Without a capture module there are no monitors, but the options that
  // need none are still offered.
  if (capture_) refreshShareObjects();
  // Has to come second: the monitor options are made from the fresh object list, and
  // restorePending_ is cleared here after the rebuild has used it.
  refreshOptions();
}

// Builds a whole new list beside the old one, because the old ticks are read until the last
// monitor is done. If the engine lacks a configuration or list, it returns early and the previous
// objects stay.
void Si2sController::refreshShareObjects() {
  capture_->refresh();
  // Restoring needs a main configuration that this controller has written at least once; before
  // that its states are not the user's choice.
  const bool restoring = mainConfigured_ && restorePending_;
  SILConfig* main = capture_->getConfig();
  MonitorsList* monitorList = capture_->getMonitors();
  SharedItemsList* list = capture_->getSharedItems();
  if (!main || !monitorList || !list) return;
  const int32_t mainMonitor = main->getSelectedMonitor();
  std::vector<MonitorsList::Monitor> monitors;
  std::vector<ListedWindow> windows;
  bool mainDesktop = false;
  std::map<int32_t, bool> mainShared;  // by window id
  {
    // Copies what is needed under the lock and lets go before the monitor objects are built, so
    // this lock isn't held while the scratch configurations are locked below.
    std::lock_guard<std::mutex> guard(main->ownerLock());
    monitors = monitorList->monitors;
    // The engine's count may be smaller than its vector: four entries with a count of 2 leave two
    // monitors, and a negative count leaves none. The vector is never made longer.
    monitors.resize(std::min<size_t>(monitors.size(), static_cast<size_t>(std::max(0, monitorList->count))));
    windows = listWindows(*list);
    mainDesktop = main->desktopShared;
    for (const auto& w : windows) {
      auto it = main->states.find(w.itemId);
      mainShared[w.id] = it != main->states.end() && it->second.state == kStateShared;
    }
  }
  std::vector<std::unique_ptr<IShareObject>> fresh;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    if (SILConfig* scratch = Application::App::instance().getSharedItemsConfig(false, index)) {
      scratch->selectMonitor(index);
      std::lock_guard<std::mutex> guard(scratch->ownerLock());
      scratch->setShareNewItems(state_.autoSharingEnabled);
    }
    auto monitor = std::make_unique<Monitor>(index, monitors[i].name);
    const Monitor* old = monitorObject(index);
    // Looks for the tick in the old monitor with the same index, matching type and id. A window
    // listed for the first time starts unticked, and so does one that has moved here from another
    // monitor, as its tick belonged to the other one.
    auto earlier = [old](int32_t type, int32_t id) {
      if (!old) return false;
      for (const auto& item : old->items)
        if (item.type() == type && item.id() == id) return item.selected;
      return false;
    };
    Monitor::SharedItem desktop(DesktopType, -1, "Desktop", "");
    desktop.selected = restoring ? (mainMonitor == index && mainDesktop) : earlier(DesktopType, -1);
    monitor->items.push_back(desktop);
    for (const auto& w : windows) {
      if (!onMonitor(w, monitors[i], i)) continue;
      // Other windows of this process, such as dialogs, are left out of the list.
      if (w.own && w.title != kOwnMainWindowTitle) continue;
      const int32_t type = w.own ? OurselfType : AppType;
      Monitor::SharedItem item(type, w.id, w.title, w.detail);
      // When restoring, only the monitor that the main configuration names gets ticks, even if a
      // shared window also reaches onto a second one.
      item.selected = restoring ? (mainMonitor == index && mainShared[w.id]) : earlier(type, w.id);
      monitor->items.push_back(std::move(item));
    }
    // The type values put the whole monitor first (5), then programs (6), then the own window (7),
    // each group by title. The stable sort keeps windows with equal titles in the engine's order.
    std::stable_sort(monitor->items.begin(), monitor->items.end(),
                     [](const Monitor::SharedItem& a, const Monitor::SharedItem& b) {
                       if (a.type() != b.type()) return a.type() < b.type();
                       return a.name < b.name;
                     });
    monitor->update();
    fresh.push_back(std::move(monitor));
  }
  shareObjects_ = std::move(fresh);
}

// Rebuilds the options and carries the choice over by type and id. If monitor 1 was chosen and is
// gone, no option is chosen, and applySelection() then does nothing. Zero is a fitting start value
// as the share types begin at 1.
void Si2sController::refreshOptions() {
  int32_t selType = 0;
  int32_t selId = 0;
  for (const auto& option : state_.shareOptions) {
    if (!option.selected) continue;
    selType = option.type;
    selId = option.id;
    break;
  }
  std::vector<ShareOption> options;
  for (const auto& object : shareObjects_)
    options.push_back({MonitorType, object->id(), selType == MonitorType && selId == object->id()});
  auto account = Application::App::getAccountController();
  if (account && account->isLoggedIn() && state_.mode != Remote)
    options.push_back({BroadcasterType, 0, selType == BroadcasterType});
  options.push_back({ChooseAppsType, 0, selType == ChooseAppsType});
  if (state_.mode != Remote) options.push_back({WhiteboardType, 0, selType == WhiteboardType});
  state_.shareOptions = std::move(options);
  // Cleared after the first pass, so that later refreshes keep the user's new ticks instead of
  // overwriting them with the main configuration.
  restorePending_ = false;
  notifyStateChanged();
}

void Si2sController::selectShareObject(const IShareObject& target, bool selected) {
  selectShareObject(target.type(), target.id(), selected);
}

// Ticks live on one monitor at a time: the target takes the new value and the others are cleared.
// Unticking the target therefore leaves no ticked monitor, and the call below gets -1.
void Si2sController::selectShareObject(int32_t type, int32_t id, bool selected) {
  for (auto& object : shareObjects_) {
    if (object->type() != MonitorType) continue;
    object->select(object->type() == type && object->id() == id ? selected : false);
    object->update();
  }
  if (capture_) applyCaptureConfig(false, firstSelectedMonitor());
  notifyStateChanged();
}

void Si2sController::selectOption(int32_t type, int32_t id, bool selected) {
  for (auto& option : state_.shareOptions) option.selected = option.type == type && option.id == id && selected;
  owner_->setPreviewWindowShown(type == MonitorType || type == ChooseAppsType);
  notifyStateChanged();
}

// Ticking a window on monitor 1 clears everything on monitor 0, since a capture configuration
// covers a single monitor. Other items on the same monitor keep their ticks.
void Si2sController::selectShareObjectItem(int32_t type, int32_t id, int32_t itemId, bool selected) {
  for (auto& object : shareObjects_) {
    if (object->type() == type && object->id() == id)
      object->selectItem(itemId, selected);
    else
      object->select(false);
    object->update();
  }
  if (capture_) applyCaptureConfig(false, firstSelectedMonitor());
  notifyStateChanged();
}

// Records the wish only. The device is checked and prepared when the user shares.
void Si2sController::setSoundSharingEnabled(bool enabled) {
  if (enabled == state_.soundSharingEnabled) return;
  state_.soundSharingEnabled = enabled;
  notifyStateChanged();
}

void Si2sController::setAutoSharingEnabled(bool enabled) {
  if (enabled == state_.autoSharingEnabled) return;
  state_.autoSharingEnabled = enabled;
  // With -1 the monitors' scratch configurations go back to the template; the new setting is
  // written into them by the next refreshShareObjects().
  if (capture_) applyCaptureConfig(false, -1);
  notifyStateChanged();
}

// Called by SoundSharingController when computer audio ends. The saved value is cleared even when
// the selection is closed, so the next opening starts without sound.
void Si2sController::disableSoundSharing() {
  savedSoundSharing_ = false;
  if (!state_.soundSharingEnabled) return;
  state_.soundSharingEnabled = false;
  if (state_.mode != Closed) notifyStateChanged();
}

void Si2sController::configureCapture(bool main, bool useSelection) {
  if (!capture_) return;
  const int32_t monitor = useSelection ? firstSelectedMonitor() : -1;
  // The main configuration drives the real sharing, so without a ticked monitor it is left as it
  // is.
  if (main && monitor == -1) {
    LOG_FLT("[Si2SController] No monitor selected for main config");
    return;
  }
  applyCaptureConfig(main, monitor);
}

// Works in three steps: reset the scratch configurations of the other monitors, point the target
// at its monitor, then translate ticks into item states. With main set, the scratch configurations
// are not touched.
void Si2sController::applyCaptureConfig(bool main, int32_t monitor) {
  if (!capture_) return;
  capture_->refresh();
  Application::IApplication& app = Application::App::instance();
  SILConfig* target = nullptr;
  if (main) {
    target = capture_->getConfig();
  } else {
    target = monitor >= 0 ? app.getSharedItemsConfig(false, monitor) : nullptr;
    SILConfig* templ = app.getSharedItemsConfig(false, -1);
    for (const auto& object : shareObjects_) {
      if (object->type() != MonitorType || object->id() == monitor) continue;
      SILConfig* other = app.getSharedItemsConfig(false, object->id());
      if (!other || !templ) continue;
      {
        std::lock_guard<std::mutex> guard(other->ownerLock());
        other->copyFrom(*templ);
      }
      // Follows the copy, so the configuration names its own monitor whatever the template held.
      other->selectMonitor(object->id());
    }
  }
  // For -1 the reset above was the whole job.
  if (monitor < 0 || !target) return;
  {
    std::lock_guard<std::mutex> guard(target->ownerLock());
    target->setShareNewItems(state_.autoSharingEnabled);
  }
  target->selectMonitor(monitor);
  if (main) {
    // From now on refreshShareObjects() may restore ticks from the main configuration.
    mainConfigured_ = true;
    if (auto director = owner_->director()) director->setSharedMonitor(monitor);
  } else {
    capture_->refresh();
  }
  SharedItemsList* list = capture_->getSharedItems();
  // Held to the end of the method, as the item list, the states and the count in the log line are
  // all read under it.
  std::lock_guard<std::mutex> guard(target->ownerLock());
  if (list) list->inheritParentState = 1;
  // Ticks are kept by window handle, but states are set by the list's item id. A window closed
  // since the last rebuild is missing from this map and is skipped.
  std::map<int32_t, uint32_t> itemIds;  // window id to the list's item id
  if (list)
    for (const SharedItem* item : list->windows)
      if (item) itemIds[static_cast<int32_t>(item->window)] = item->id;
  bool desktopSharing = false;
  std::map<int32_t, bool> seen;
  // The first monitor to show an item decides its state, so the chosen monitor must be walked
  // first. If window 7 spans monitors 0 and 1, and 0 is chosen with 7 unticked, it is set to not
  // shared and the visit on monitor 1 is skipped. Windows found only on other monitors get the
  // auto-share setting instead of a tick.
  auto walk = [&](const Monitor& object, bool own) {
    for (const auto& item : object.items) {
      if (seen.count(item.id())) continue;
      seen[item.id()] = true;
      if (item.type() == DesktopType) {
        // Only the chosen monitor may set whole-monitor sharing. This check matters when the
        // chosen index has no object, as id -1 has then not been seen yet.
        if (!own) continue;
        target->setDesktopShared(item.selected);
        desktopSharing = desktopSharing || main;
      } else if (item.type() == OurselfType) {
        if (own) target->setOurAppSelected(item.selected);
      } else if (auto it = itemIds.find(item.id()); it != itemIds.end()) {
        target->setState(it->second, own ? item.selected : state_.autoSharingEnabled);
      }
    }
  };
  if (const Monitor* first = monitorObject(monitor)) walk(*first, true);
  for (const auto& object : shareObjects_)
    if (object->type() == MonitorType && object->id() != monitor) walk(*static_cast<const Monitor*>(object.get()), false);
  // Reached only for the main configuration; preparing a scratch one doesn't switch the feature
  // on.
  if (desktopSharing)
    if (auto* feature = getScreenSharingFeature()) feature->setDesktopSharingEnabled(true);
  LOG_INF("[Si2SController] capture configuration%s: monitor %d, whole monitor %d, %zu windows chosen",
          main ? " (main)" : "", monitor, target->desktopShared ? 1 : 0,
          static_cast<size_t>(std::count_if(target->states.begin(), target->states.end(),
                                            [](const auto& e) { return e.second.state == kStateShared; })));
}

void Si2sController::applySelection() {
  const ShareOption* chosen = nullptr;
  for (const auto& option : state_.shareOptions)
    if (option.selected) {
      chosen = &option;
      break;
    }
  if (!chosen) return;
  // A copy, because the calls below notify listeners and the option list could be rebuilt while
  // the pointer is still in use.
  const ShareOption option = *chosen;
  if (option.type == WhiteboardType) {
    owner_->startPresenting(ScreenSharingController::PresentingWhiteboard, false);
    return;
  }
  if (option.type == MonitorType) {
    selectShareObject(MonitorType, option.id, true);
    if (Monitor* monitor = monitorObject(option.id)) {
      // select(true) doesn't touch the own window, so a tick left from choosing windows is removed
      // before the main configuration is written.
      for (auto& item : monitor->items)
        if (item.type() == OurselfType) item.selected = false;
      monitor->update();
    }
  } else if (option.type != ChooseAppsType) {
    return;
  }
  // False means the sound device is not ready yet; nothing has been presented or saved at this
  // point.
  if (!prepareSoundSharing()) return;
  if (auto* analytics = Application::App::getAnalyticsController()) analytics->postInMeetingEvent("share_screen_on", "");
  // Must precede startPresenting(), so that the presentation starts with the chosen items.
  configureCapture(true, true);
  owner_->startPresenting(ScreenSharingController::PresentingScreen, state_.soundSharingEnabled);
  savedSoundSharing_ = state_.soundSharingEnabled;
  savedAutoSharing_ = state_.autoSharingEnabled;
}

// Returns true when the share can go on now. Missing or unsupported sound doesn't block it, and
// neither does a second attempt while waitingForSoundDevice_ is set.
bool Si2sController::prepareSoundSharing() {
  auto sound = owner_->soundSharingController();
  if (!sound) {
    LOG_FLT("[Si2s] no valid SoundSharingController found");
    return true;
  }
  if (!sound->state.supported || !state_.soundSharingEnabled || waitingForSoundDevice_) return true;
  if (sound->state.installationInProgress) return false;
  if (sound->isDeviceReady()) return true;
  // Set before connecting and preparing, since the device may report at once from inside
  // prepareDevice(). The nested Share then passes the check above instead of preparing again.
  waitingForSoundDevice_ = true;
  std::weak_ptr<Si2sController> weak = weak_from_this();
  soundConnection_ = sound->stateSignal.connect([weak](int state) {
    auto self = weak.lock();
    // State 0 means installation is still running. Any other state lets the share continue, even
    // if the device did not become ready.
    if (!self || state == 0) return;
    // Disconnecting first makes later reports unable to share again, and tells the outer action()
    // that the wait is over.
    self->soundConnection_.disconnect();
    self->action(Share);
  });
  sound->prepareDevice();
  return false;
}

// Ignored while closed. The handled actions end by closing the selection, pause and resume
// included; an unknown number leaves it open.
void Si2sController::action(int32_t n) {
  if (state_.mode == Closed) return;
  switch (n) {
    case Cancel:
      owner_->cancelSelection();
      break;
    case Stop:
      owner_->stopPresenting();
      break;
    case Share:
      // Share counts only while the owner is visible or a proposal awaits an answer; otherwise the
      // selection stays open unchanged.
      if (!owner_->state().visible && !owner_->state().proposalPending) return;
      applySelection();
      // Waiting for the sound device keeps the selection open until it is
      // ready; the share is then applied once.
      if (waitingForSoundDevice_ && soundConnection_.connected()) return;
      break;
    case Pause:
      owner_->pauseSharing();
      break;
    case Resume:
      owner_->resumeSharing();
      break;
    default:
      return;
  }
  close();
}

// The flag is kept up to date while closed, so the next opening shows the right state, but
// listeners are told only while it is open.
void Si2sController::setPaused(bool paused) {
  if (state_.paused == paused) return;
  state_.paused = paused;
  if (state_.mode != Closed) notifyStateChanged();
}

void Si2sController::onScreenSharingPaused() { setPaused(true); }

void Si2sController::onScreenSharingResumed() { setPaused(false); }

}  // namespace Meeting
