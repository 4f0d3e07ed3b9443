/*
 * Holds the access point to the one application object and the controllers it owns. The object
 * comes from a registered maker function on first use, so the maker must be set before anything
 * calls instance(). Most accessors read a controller slot of that object and give null while the
 * slot is empty; some pass the controller to a method of the application that returns the part
 * asked for. Controllers added from outside live in a separate list, which is created, wired and
 * initialised in the order added and released in reverse.
 */
#include "registry/AppRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/Logger.h"

namespace Application {

namespace {

// A constant initialiser takes effect before any dynamic one, so a maker registered during another
// source file's static initialisation is not overwritten with null later.
App& (*maker)() = nullptr;

// Ends the process when no maker is registered, because instance() returns a reference and has no
// way to report absence.
App& made() {
  if (!maker) {
    std::fprintf(stderr, "No application object: the application's library is not linked in\n");
    std::abort();
  }
  return maker();
}

// The SDK video feature the device monitor lists cameras from; set on the UI
// thread once the SDK runs, read on the monitor's thread.
std::mutex& cameraSourceLock() {
  // Built on first use, which the language makes thread-safe, so the lock is ready whichever
  // thread arrives first.
  static std::mutex lock;
  return lock;
}
// Hands out the shared slot itself, so callers must hold cameraSourceLock() for as long as they
// use the reference.
std::shared_ptr<tb::meeting::MeetingVideoFeature>& cameraSourceSlot() {
  static std::shared_ptr<tb::meeting::MeetingVideoFeature> feature;
  return feature;
}

}  // namespace

App::Controllers::Controllers() = default;
App::Controllers::~Controllers() = default;

App::App() = default;
App::~App() = default;

App& App::instance() {
  // The maker runs once, on the first call; threads arriving meanwhile wait for it. The maker must
  // not call instance() itself, since re-entering this initialisation is undefined.
  static App& app = made();
  return app;
}

// Has an effect only before the first instance() call, as the reference made there is kept for
// good.
void App::setMaker(App& (*make)()) { maker = make; }

// The door. Each step is named at DBG as the application names its slots'.

namespace {

// Runs one step of each added controller that has it, in the order added.
template <class List, class Step>
void runAddedSteps(List& added, const char* what, Step step) {
  // step selects a member of the entry: with &Added::wire, entry.*step is entry.wire. Entries
  // without that step, or whose object is not made yet or already released, are passed over.
  for (auto& entry : added)
    if (entry.*step && entry.object) {
      LOG_DBG("[app] %s %s", what, entry.name.c_str());
      (entry.*step)(entry.object.get());
    }
}

}  // namespace

// Only registers the entry; the object is built later by makeAddedControllers(). The type is the
// lookup key, so a second entry of the same type is refused and the first one stays.
void App::addController(Added added) {
  for (const Added& other : added_)
    if (other.type == added.type) {
      LOG_FLT("[app] A second controller of the class of %s is not added", other.name.c_str());
      return;
    }
  added_.push_back(std::move(added));
}

// Null means either an unknown type or an entry whose object does not exist at the moment. The
// pointer is untyped, so the caller must cast it back to the class that the type index stands for.
std::shared_ptr<void> App::addedController(std::type_index type) const {
  for (const Added& added : added_)
    if (added.type == type) return added.object;
  return nullptr;
}

// While one controller is being made, lookups find those added before it, but later ones still
// read as null. Links between controllers in both directions therefore belong in the wire step.
void App::makeAddedControllers() {
  for (Added& added : added_) {
    LOG_DBG("[app] create %s", added.name.c_str());
    added.object = added.make();
  }
}

void App::wireAddedControllers() { runAddedSteps(added_, "wire", &Added::wire); }

void App::initAddedControllers() { runAddedSteps(added_, "init", &Added::init); }

// Going backwards lets a controller still reach those added before it while it is destroyed. The
// entry stays listed, so its type remains taken, and an object someone else still shares lives on
// until they let go.
void App::releaseAddedControllers() {
  for (auto it = added_.rbegin(); it != added_.rend(); ++it)
    if (it->object) {
      LOG_DBG("[app] release %s", it->name.c_str());
      it->object.reset();
    }
}

// An empty path means "not given": passing only downloads changes that folder and keeps the other
// nine. A folder can therefore not be cleared through this call.
void App::setDataFolders(const DataFolders& given) {
  auto merge = [](std::filesystem::path& mine, const std::filesystem::path& theirs) {
    if (!theirs.empty()) mine = theirs;
  };
  merge(folders.downloads, given.downloads);
  merge(folders.avatars, given.avatars);
  merge(folders.voicemails, given.voicemails);
  merge(folders.resources, given.resources);
  merge(folders.sounds, given.sounds);
  merge(folders.attachments, given.attachments);
  merge(folders.addons, given.addons);
  merge(folders.linkPreviews, given.linkPreviews);
  merge(folders.videoEffects, given.videoEffects);
  merge(folders.virtualBackgrounds, given.virtualBackgrounds);
  // Goes from false to true and never back here, so a later partial update cannot withdraw
  // readiness.
  folders.ready = folders.ready || given.ready;
  // Comes last so that the application sees all the merged paths and the flag together.
  dataFoldersChanged();
}

void App::setCameraSource(std::shared_ptr<tb::meeting::MeetingVideoFeature> feature) {
  std::lock_guard<std::mutex> guard(cameraSourceLock());
  cameraSourceSlot() = std::move(feature);
}

// Returns a copy taken under the lock, so the feature stays alive for the caller even if
// setCameraSource() replaces it right afterwards.
std::shared_ptr<tb::meeting::MeetingVideoFeature> App::cameraSource() {
  std::lock_guard<std::mutex> guard(cameraSourceLock());
  return cameraSourceSlot();
}

// The accessors.

::Controllers::SystemSessionController* App::getSystemSessionController() {
  return instance().controllers.systemSession.get();
}
std::shared_ptr<Devices::DevicesMonitor> App::getDevicesMonitor() { return instance().controllers.devicesMonitor; }
::Controllers::UIWindowsController* App::getUIWindowsController() { return instance().controllers.uiWindows.get(); }
::Controllers::Preferences* App::getPreferences() {
  App& app = instance();
  // The slot is tested first because dereferencing an empty one is undefined. The accessors below
  // that call an "Of" method follow the same pattern.
  auto& slot = app.controllers.preferences;
  return slot ? app.preferencesOf(*slot) : nullptr;
}
phone_contacts::PhoneContacts* App::getPhoneContacts() {
  App& app = instance();
  auto& slot = app.controllers.contacts;
  return slot ? app.phoneContactsOf(*slot) : nullptr;
}
std::shared_ptr<Settings::SettingsController> App::getSettingsController() { return instance().controllers.settings; }
std::shared_ptr<::Controllers::AccountController> App::getAccountController() {
  return instance().controllers.account;
}
std::shared_ptr<Meeting::MeetingController> App::getMeetingController() { return instance().controllers.meeting; }
std::shared_ptr<Meeting::IMeetingController> App::getIMeetingController() {
  App& app = instance();
  auto& slot = app.controllers.meeting;
  return slot ? app.meetingControllerOf(*slot) : nullptr;
}
std::shared_ptr<Screen::ScreenController> App::getScreenController() { return instance().controllers.screen; }
std::shared_ptr<::Controllers::TeamChatController> App::getTeamChatController() {
  return instance().controllers.teamChat;
}
Team::InviteClient* App::getInviteClient() {
  App& app = instance();
  auto& slot = app.controllers.teamChat;
  return slot ? app.inviteClientOf(*slot) : nullptr;
}
RemoteFile::IRemoteFileContainer* App::getRemoteFileContainer() {
  App& app = instance();
  // getDownloadStatus() reads this same slot, so both depend on the one remote file controller
  // being present.
  auto& slot = app.controllers.remoteFile;
  return slot ? app.remoteFileContainerOf(*slot) : nullptr;
}
RemoteFile::IDownloadStatus* App::getDownloadStatus() {
  App& app = instance();
  auto& slot = app.controllers.remoteFile;
  return slot ? app.downloadStatusOf(*slot) : nullptr;
}
std::shared_ptr<Tools::ReportIssueController> App::getReportIssueController() {
  return instance().controllers.reportIssue;
}
std::shared_ptr<Audio::AudioDevicesController> App::getAudioDevicesController() {
  return instance().controllers.audioDevices;
}
std::shared_ptr<Video::VideoDevicesController> App::getVideoDevicesController() {
  return instance().controllers.videoDevices;
}
std::shared_ptr<Video::VideoAddonController> App::getVideoAddonController() {
  return instance().controllers.videoAddon;
}
std::shared_ptr<Video::VirtualBackgroundController> App::getVirtualBackgroundController() {
  return instance().controllers.virtualBackground;
}
Streams::IStreamsController* App::getStreamsController() {
  App& app = instance();
  auto& slot = app.controllers.streams;
  return slot ? app.streamsOf(*slot) : nullptr;
}
Update::UpdateManager* App::getUpdateManager() { return instance().controllers.updateManager.get(); }
CMD::CommandLineProcessor* App::getCommandLineProcessor() { return instance().controllers.commandLine.get(); }
// Does not go through instance(), so asking for it never creates the application.
Notifications::NotificationCenter* App::getNotificationCenter() { return notificationCenter_; }
// Stores the bare address without owning it; the caller must keep the object alive while it is set
// here.
void App::setNotificationCenter(Notifications::NotificationCenter* center) { notificationCenter_ = center; }
std::shared_ptr<Notifications::NotificationController> App::getNotificationController() {
  return instance().controllers.notification;
}
::Controllers::AnalyticsController* App::getAnalyticsController() { return instance().controllers.analytics.get(); }
Phone::PhoneController* App::getPhoneController() { return instance().controllers.phone.get(); }
std::shared_ptr<Phone::PhoneClient> App::getPhoneClient() {
  App& app = instance();
  auto& slot = app.controllers.phone;
  return slot ? app.phoneClientOf(*slot) : nullptr;
}
std::shared_ptr<Contacts::ContactsController> App::getContactsController() { return instance().controllers.contacts; }
std::shared_ptr<I18n::I18nController> App::getI18nController() { return instance().controllers.i18n; }
std::shared_ptr<Shortcuts::ShortcutsController> App::getShortcutsController() {
  return instance().controllers.shortcuts;
}
std::shared_ptr<Screen::CobrandController> App::getCobrandController() { return instance().controllers.cobrand; }
std::shared_ptr<::Controllers::UIHost> App::getUIHost() { return instance().uiHost_; }
int32_t App::getMeetingState() {
  App& app = instance();
  auto& slot = app.controllers.meeting;
  // Without a meeting controller the answer is 0, which a caller cannot tell from a controller
  // reporting state 0.
  return slot ? app.meetingStateOf(*slot) : 0;
}
std::shared_ptr<Meeting::BroadcasterController> App::getBroadcasterController() {
  App& app = instance();
  auto& slot = app.controllers.meeting;
  return slot ? app.broadcasterOf(*slot) : nullptr;
}
std::shared_ptr<WebAPI::Service> App::getWebService() { return instance().webService_; }

void savePreferences() {
  App& app = App::instance();
  // The local copy keeps the controller alive until the save returns, even if the slot is emptied
  // meanwhile. With no controller, nothing is saved.
  std::shared_ptr<::Controllers::PreferencesController> preferences = app.controllers.preferences;
  if (preferences) app.savePreferencesOf(*preferences);
}

}  // namespace Application
