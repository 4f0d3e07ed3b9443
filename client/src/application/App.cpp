#include "application/App.h"

#include <mutex>
#include <optional>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "account/AccountController.h"
#include "analytics/AnalyticsController.h"
#include "application/CommandLineArguments.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "application/ServiceSettings.h"
#include "application/StartupController.h"
#include "application/TBService.h"
#include "async/TaskList.h"
#include "audio/AudioDevicesController.h"
#include "capture/ScreenCapture.h"
#include "capture/SharedItems.h"
#include "checkconnection/CheckConnectionController.h"
#include "commandline/CommandLineProcessor.h"
#include "commandline/CommandLineText.h"
#include "commandline/SecretMask.h"
#include "common/Logger.h"
#include "contacts/ContactsController.h"
#include "devices/DevicesMonitor.h"
#include "devices/DevicesMonitorLinux.h"
#include "meetingclient/src/proxies/MeetingFeatures.h"
#include "i18n/I18nController.h"
#include "meeting/BroadcasterController.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attention/AttentionController.h"
#include "ipc/UniqueObject.h"
#include "meetingclient/MeetingClient.h"
#include "notifications/NotificationController.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneController.h"
#include "phone/resources/ResourceItem.h"
#include "platform/PlatformLinux.h"
#include "platform/connection/ConnectionManager.h"
#include "preferences/PreferencesController.h"
#include "remotefile/RemoteFileManager.h"
#include "reportissue/ReportIssueController.h"
#include "screen/CobrandController.h"
#include "screen/ScreenController.h"
#include "settings/SettingsController.h"
#include "shortcuts/ShortcutsController.h"
#include "streams/StreamsController.h"
#include "system/SystemSessionController.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "om/scriptom/ScriptOM.h"
#include "ui/SciterUIHost.h"
#include "ui/headless/HeadlessWindow.h"
#include "utils/ErrorMessages.h"
#include "uiwindows/UIWindowsController.h"
#include "update/UpdateManager.h"
#include "video/VideoAddonController.h"
#include "video/VideoDevicesController.h"
#include "video/VirtualBackgroundController.h"
#include "webapi/Service.h"
#include "webservices/ServicesProxy.h"

namespace Application {

namespace {

// The phases the run sequence drives, taken from the application object.
class Phases : public IAppPhases {
 public:
  explicit Phases(App& app) : app_(app) {}
  void init() override { app_.init(); }
  bool start() override { return app_.start(); }
  bool stop() override { return app_.stop(); }
  void finalize() override { app_.finalize(); }

 private:
  App& app_;
};

// Names each registry step at DBG, so the log shows the order it ran in.
void registryStep(const char* what, const char* slot) { LOG_DBG("[app] %s %s", what, slot); }

// Makes a controller and moves it into its slot.
template <class T>
void make(std::shared_ptr<T>& slot, const char* name) {
  registryStep("create", name);
  slot = std::make_shared<T>();
}

template <class T>
void release(std::shared_ptr<T>& slot, const char* name) {
  registryStep("release", name);
  slot.reset();
}

}  // namespace

App::Controllers::Controllers() = default;
App::Controllers::~Controllers() = default;

App& App::instance() {
  static AppLinux app;
  return app;
}

App::App() : multipleInstances_(std::getenv("QRV_MULTIPLE_INSTANCES") != nullptr) {
  setChannelLogFilter([](const std::string& text) {
    // A long command line is logged once, where it runs; the channel's
    // lines only give its size.
    if (text.size() > CMD::kLoggedCommandLineBytes) return "(a command line of " + std::to_string(text.size()) + " bytes)";
    return CMD::commandLineForLog(text);
  });
  adaptors.screenSharing.setCaptureModuleSource([] { return TBService::instance().screenCapture(); });
}

App::~App() = default;

int App::run(std::function<int()> messageLoop) {
  Phases phases(*this);
  return runApplication(phases, std::move(messageLoop));
}

bool App::isPrimaryInstance() {
  if (multipleInstances_) return true;
  if (!uniqueObject || uniqueObject->isOwner()) return true;
  const std::vector<std::string>& arguments = commandLineArguments();
  if (std::find(arguments.begin(), arguments.end(), "--restart") == arguments.end()) return false;
  const bool primary = uniqueObject->waitForPrevious();
  // The previous owner let go in time: this process takes over receiving, so
  // later instances still reach the primary.
  startReceivingIfOwner();
  return primary;
}

void App::init() {
  startListening(instanceName());
  webService_ = std::make_shared<WebAPI::Service>();
  // Headless until the platform's init picks the front end (real windows
  // when there is a display).
  uie::headless::installHeadlessBackend();
  auto host = std::make_shared<::Controllers::SciterUIHost>();
  uiHost_ = host;
  createControllers(*this);
  connectUI(*host);
  uiHost_->connectSignals();
}

void App::connectUI(::Controllers::SciterUIHost& host) {
  ::Controllers::UIWindowsController::setCurrent(controllers.uiWindows);
  Utils::ErrorTextSources texts;
  texts.supportTelephone = [] { return serviceSettings().supportTelephone; };
  Utils::setErrorTextSources(std::move(texts));

  OM::ScriptOMSources om;
  om.screenController = [] { return getScreenController(); };
  om.accountController = []() -> std::shared_ptr<::Controllers::IAccount> { return getAccountController(); };
  om.meetingController = [] { return getMeetingController(); };
  om.teamChatController = [] { return getTeamChatController(); };
  om.settingsController = [] { return getSettingsController(); };
  om.audioDevicesController = [] { return getAudioDevicesController(); };
  om.videoDevicesController = [] { return getVideoDevicesController(); };
  om.virtualBackgroundController = [] { return getVirtualBackgroundController(); };
  om.reportIssueController = [] { return getReportIssueController(); };
  om.contactsController = [] { return getContactsController(); };
  om.checkConnectionController = [] { return instance().controllers.checkConnection; };
  om.language = [] {
    auto i18n = getI18nController();
    return i18n ? i18n->locale() : std::string();
  };
  om.rightToLeft = [] {
    auto i18n = getI18nController();
    return i18n && i18n->rtl();
  };
  om.systemLanguage = [] { return PlatformLinux::getOSLanguage(); };
  om.localUserIsHost = [] {
    auto meeting = getMeetingController();
    auto conference = meeting ? meeting->conference() : nullptr;
    return conference && conference->sessionRecord().role == "host";
  };
  OM::setScriptOMSources(std::move(om));

  ::Controllers::UIHostSignalSources signals;
  signals.meetingRunning = [](std::function<void(bool)> slot) {
    auto meeting = getMeetingController();
    return meeting ? meeting->meetingActivity.connect(slot) : boost::signals2::connection();
  };
  signals.localeChanged = [](std::function<void()> slot) {
    auto i18n = getI18nController();
    return i18n ? i18n->localeChanged.connect(slot) : boost::signals2::connection();
  };
  host.setSignalSources(std::move(signals));
}

bool App::start() {
  if (!isPrimaryInstance()) {
    const std::string text = joinArguments(getCommandLine());
    if (!queue) {
      LOG_FLT("[UniqueInstance] MQ hasn't been created - can't send the message: %s",
              CMD::commandLineForLog(text).c_str());
      exitCode_ = 1;
      return false;
    }
    const std::optional<std::string> answer = forward(text);
    if (!answer) {
      LOG_FLT("[UniqueInstance] The command line did not reach the running instance");
      std::fprintf(stderr, "Quorvane: the running instance did not take the command line: it did not answer\n");
      exitCode_ = 1;
    } else if (*answer != kAnswerTaken && *answer != kAnswerKept) {
      const char* why = *answer == kAnswerFull ? "too many command lines wait already" : "it is busy";
      LOG_WRN("[UniqueInstance] The running instance did not take the command line: %s", why);
      std::fprintf(stderr, "Quorvane: the running instance did not take the command line: %s\n", why);
      exitCode_ = 1;
    }
    return false;
  }
  controllers.startup->start();
  setProxy(configServerProxy());
  runOnUIThread([this] { onStarted(); });
  return true;
}

void App::onStarted() {
  if (auto* analytics = getAnalyticsController()) {
    analytics->postAppEvent("session_gen", "", "app_initiation", "");
    analytics->postAppEvent("app_start_new", "", "app_initiation", "");
  }
  // Command lines forwarded while a box is on display wait for it to close.
  IPC::ForwardedCommandLines::Hooks hooks;
  hooks.busy = [] {
    auto screen = getScreenController();
    return screen && screen->isBusy(1);
  };
  hooks.boxShown = [] {
    auto screen = getScreenController();
    return screen && screen->state().modalBox.has_value();
  };
  hooks.run = [](const std::string& text) {
    LOG_INF("[command line] execute: %s", CMD::commandLineForLog(text).c_str());
    if (auto* processor = getCommandLineProcessor()) {
      processor->parse(text);
      processor->execute();
    }
  };
  forwarded_ = std::make_shared<IPC::ForwardedCommandLines>(std::move(hooks));
  if (auto screen = getScreenController()) {
    std::weak_ptr<IPC::ForwardedCommandLines> weak = forwarded_;
    // Not within the screen's own notification: the next pass of the loop.
    screen->stateChanged.connect([weak] {
      auto forwarded = weak.lock();
      if (forwarded && forwarded->kept() > 0)
        runOnUIThread([weak] {
          if (auto f = weak.lock()) f->runKept();
        });
    });
  }
  setListener(this);
  const std::vector<std::string> arguments = getCommandLine();
  LOG_INF("[command line] execute: %s", CMD::commandLineForLog(joinArguments(arguments)).c_str());
  if (auto* processor = getCommandLineProcessor()) {
    processor->parse(arguments);
    processor->execute();
  }
}

void App::onInstanceMessage(const std::string& text, const IPC::Answer& answer) {
  runOnUIThread([this, text, answer] { handleInstanceMessage(text, answer); });
}

void App::handleInstanceMessage(const std::string& text, const IPC::Answer& answer) {
  if (forwarded_) forwarded_->take(text, answer);
}

void App::close(bool flag, bool restart) {
  auto meeting = getMeetingController();
  if (meeting && meeting->state() != 0) {
    LOG_EVT("[exit] Application close. Stop meeting first");
    meeting->stopMeeting(8, 0x08 | (flag ? 0x01 : 0) | (restart ? 0x20 : 0), "");
    return;
  }
  LOG_EVT("[exit] Application close. Exiting");
  closing_ = true;
  if (uiHost_) {
    uiHost_->closeMainWindow();
    uiHost_->closeReportIssueWindow();
  }
  auto* analytics = getAnalyticsController();
  if (!analytics) {
    quit(restart);
    return;
  }
  analytics->postAppEvent("app_close", "", "app_initiation", "");
  analytics->waitForComplete([this, restart] { quit(restart); });
}

bool App::stop() {
  if (controllers.startup) controllers.startup->stop();
  async::task_list::global().drain();
  return true;
}

void App::finalize() {
  setListener(nullptr);
  OM::setScriptOMSources({});
  ::Controllers::UIWindowsController::setCurrent({});
  destroyControllers();
  uiHost_.reset();
}

std::string App::configServerProxy() {
  // The look-up reads the "connection" preferences on the calling (UI) thread.
  ::Connection::ConnectionManager::instance().setSettingsReader([] {
    ::Connection::ConnectionSettings settings;
    if (const auto* p = getPreferences()) {
      settings.proxy_type = p->connection.proxy_type;
      settings.host = p->connection.host;
      settings.port = p->connection.port;
      settings.proxy_login = p->connection.proxy_login;
      settings.proxy_pass = p->connection.proxy_pass;
    }
    return settings;
  });
  return ::Connection::getConfigServerProxy(serviceSettings().configServerUrl);
}

void App::setProxy(const std::string& proxy) {
  TBService& service = TBService::instance();
  if (auto client = service.meetingClient())
    if (auto configuration = client->configuration()) configuration->setProxy(proxy);
  if (auto services = service.servicesProxy()) services->setProxy(proxy);
  processProxyAddress = proxy;
}

void App::setCaptureMethod(const std::string& method) { (void)method; }

tb::capture::SILConfig* App::getSharedItemsConfig(bool current, int monitor) {
  auto capture = TBService::instance().screenCapture();
  if (!capture) {
    LOG_FLT("No valid TB capture feature found");
    return nullptr;
  }
  if (sharedItemsOwner_.lock() != capture) {
    sharedItems_.clear();
    sharedItemsOwner_ = capture;
  }
  if (sharedItems_.empty()) sharedItems_[-1] = capture->newConfig();
  if (current) return capture->getConfig();
  auto found = sharedItems_.find(monitor);
  if (found != sharedItems_.end()) return found->second;
  tb::capture::SILConfig* config = capture->newConfig();
  config->selectMonitor(monitor);
  sharedItems_[monitor] = config;
  return config;
}

std::vector<std::string> App::getCommandLine() const {
  return uiHost_ ? uiHost_->getArguments() : commandLineArguments();
}

std::string App::joinArguments(const std::vector<std::string>& arguments) {
  // Quoted where needed, so that the receiver splits the text back into the
  // same arguments.
  return CMD::joinWinArguments(arguments);
}

namespace {

// The SDK video feature the device monitor lists cameras from; set on the UI
// thread once the SDK runs, read on the monitor's thread.
std::mutex& cameraSourceLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<tb::meeting::MeetingVideoFeature>& cameraSource() {
  static std::shared_ptr<tb::meeting::MeetingVideoFeature> feature;
  return feature;
}

std::optional<std::vector<gn::ViE::Device>> sdkCameras() {
  std::shared_ptr<tb::meeting::MeetingVideoFeature> feature;
  {
    std::lock_guard<std::mutex> guard(cameraSourceLock());
    feature = cameraSource();
  }
  if (!feature) return std::nullopt;
  feature->rescanVideoDevices();
  return feature->getVideoDevices();
}

}  // namespace

void App::setCameraSource(std::shared_ptr<tb::meeting::MeetingVideoFeature> feature) {
  std::lock_guard<std::mutex> guard(cameraSourceLock());
  cameraSource() = std::move(feature);
}

void App::createControllers(App& app) {
  Controllers& c = app.controllers;
  // Construction: no controller is given another one.
  registryStep("create", "DevicesMonitor");
  Devices::DevicesMonitorLinux::Options monitorOptions;
  monitorOptions.cameras = sdkCameras;
  c.devicesMonitor = std::make_shared<Devices::DevicesMonitorLinux>(std::move(monitorOptions));
  make(c.uiWindows, "UIWindows");
  make(c.preferences, "Preferences");
  make(c.settings, "Settings");
  make(c.startup, "Startup");
  make(c.meeting, "Meeting");
  make(c.screen, "Screen");
  make(c.teamChat, "TeamChat");
  make(c.remoteFile, "RemoteFile");
  make(c.account, "Account");
  make(c.audioDevices, "AudioDevices");
  make(c.videoDevices, "VideoDevices");
  make(c.streams, "Streams");
  make(c.updateManager, "UpdateManager");
  make(c.commandLine, "CommandLine");
  make(c.notification, "Notification");
  make(c.reportIssue, "ReportIssue");
  make(c.systemSession, "SystemSession");
  make(c.analytics, "Analytics");
  make(c.phone, "Phone");
  make(c.contacts, "Contacts");
  make(c.videoAddon, "VideoAddon");
  make(c.virtualBackground, "VirtualBackground");
  make(c.i18n, "I18n");
  c.i18n->setSources({[] {
                        auto* p = getPreferences();
                        return p ? p->general.lang : std::string();
                      },
                      [](const std::string& name) {
                        if (auto* p = getPreferences()) p->general.lang = name;
                      },
                      [] { return PlatformLinux::getOSLanguage(); }});
  make(c.checkConnection, "CheckConnection");
  make(c.shortcuts, "Shortcuts");
  make(c.cobrand, "Cobrand");
  make(c.attention, "Attention");

  app.folders.resources = PlatformLinux::getAppDataFolder() / "resources";

  // Wiring: every slot is filled, so any second step may reach any controller.
  registryStep("init", "Meeting");
  c.meeting->init();
  registryStep("init", "Account");
  c.account->init();
  registryStep("init", "Screen");
  c.screen->init();
  registryStep("init", "TeamChat");
  c.teamChat->init();
  registryStep("init", "RemoteFile");
  c.remoteFile->init();
  registryStep("init", "Settings");
  c.settings->init();
  registryStep("init", "UpdateManager");
  {
    Update::WebConfig::Environment environment;
    environment.configServerUrl = serviceSettings().configServerUrl;
    environment.osVersion = PlatformLinux::instance().getOSVersion();
    environment.programVersion = app.getVersion();
    c.updateManager->setWebConfigEnvironment(environment);
  }
  c.updateManager->init();

  // The meeting controller outlives the system-session controller's slot, so
  // the handler holds a weak reference and skips a controller that is gone.
  registryStep("connect", "SystemSession");
  std::weak_ptr<::Controllers::SystemSessionController> systemSession = c.systemSession;
  c.meeting->meetingActivity.connect([systemSession](bool active) {
    if (auto controller = systemSession.lock()) controller->onMeetingActive(active);
  });
  c.systemSession->setNeighbours(
      {[] { return getMeetingController(); },
       [] {
         if (auto client = getPhoneClient()) client->forceReconnect();
       },
       [] { return std::make_shared<::Controllers::SleepGuardLinux>(serviceSettings().systemBusAddress); }});

  registryStep("connect", "Notification");
  c.notification->setDisplay({[] {
                                auto screen = getScreenController();
                                auto meeting = getMeetingController();
                                return Notifications::mayShowNotifications(screen ? screen->currentScreen() : 0,
                                                                           meeting ? meeting->meetingState() : 0);
                              },
                              [] { return getNotificationCenter(); }});

  registryStep("providers", "Analytics");
  c.analytics->setProviders({{0, {serviceSettings().analyticsCollectorUrl, "", ""}}});

  registryStep("init", "Contacts");
  c.contacts->init();
  registryStep("init", "VideoAddon");
  c.videoAddon->init();
  registryStep("init", "VirtualBackground");
  c.virtualBackground->init();
  registryStep("init", "Attention");
  c.attention->init();
}

void App::destroyControllers() {
  Controllers& c = controllers;
  registryStep("teardown", "ChatSummary");
  if (c.teamChat) c.teamChat->dropChatSummary();
  registryStep("teardown", "TeamClientThread");
  Team::TeamClientThread::destroyInstance();
  registryStep("teardown", "ThreadDispatcher");
  ThreadDispatcher::destroy();
  registryStep("teardown", "SdkToken");
  if (c.startup) c.startup->takeSdkToken().reset();
  registryStep("teardown", "ContactsSubscription");
  if (c.contacts) c.contacts->disconnectAccount();
  registryStep("teardown", "AttentionSubscriptions");
  if (c.attention) c.attention->clearConnections();
  registryStep("teardown", "Broadcaster");
  if (c.meeting) c.meeting->releaseBroadcasterController();

  release(c.shortcuts, "Shortcuts");
  release(c.startup, "Startup");
  release(c.uiWindows, "UIWindows");
  release(c.preferences, "Preferences");
  release(c.settings, "Settings");
  release(c.meeting, "Meeting");
  release(c.screen, "Screen");
  release(c.teamChat, "TeamChat");
  release(c.remoteFile, "RemoteFile");
  release(c.account, "Account");
  release(c.audioDevices, "AudioDevices");
  release(c.videoDevices, "VideoDevices");
  release(c.videoAddon, "VideoAddon");
  release(c.streams, "Streams");
  release(c.updateManager, "UpdateManager");
  release(c.commandLine, "CommandLine");
  release(c.notification, "Notification");
  release(c.reportIssue, "ReportIssue");
  release(c.systemSession, "SystemSession");
  release(c.analytics, "Analytics");
  release(c.contacts, "Contacts");
  release(c.i18n, "I18n");
  release(c.checkConnection, "CheckConnection");
  release(c.attention, "Attention");
}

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
  folders.ready = folders.ready || given.ready;
  // Voicemails and recordings are downloaded there, and opened in the browser.
  Phone::ItemContext& phoneItems = Phone::ItemContext::instance();
  phoneItems.voicemailFolder = folders.voicemails;
  if (!phoneItems.openUrl) phoneItems.openUrl = [](const std::string& url) { PlatformLinux::openUrl(url); };
}

// The accessors.

::Controllers::SystemSessionController* App::getSystemSessionController() {
  return instance().controllers.systemSession.get();
}
std::shared_ptr<Devices::DevicesMonitor> App::getDevicesMonitor() {
  return instance().controllers.devicesMonitor;
}
::Controllers::UIWindowsController* App::getUIWindowsController() {
  return instance().controllers.uiWindows.get();
}
::Controllers::Preferences* App::getPreferences() {
  auto& slot = instance().controllers.preferences;
  return slot ? &slot->preferences : nullptr;
}
std::shared_ptr<Settings::SettingsController> App::getSettingsController() {
  return instance().controllers.settings;
}
std::shared_ptr<::Controllers::AccountController> App::getAccountController() {
  return instance().controllers.account;
}
std::shared_ptr<Meeting::MeetingController> App::getMeetingController() {
  return instance().controllers.meeting;
}
std::shared_ptr<Screen::ScreenController> App::getScreenController() {
  return instance().controllers.screen;
}
std::shared_ptr<::Controllers::TeamChatController> App::getTeamChatController() {
  return instance().controllers.teamChat;
}
RemoteFile::IRemoteFileContainer* App::getRemoteFileContainer() {
  return instance().controllers.remoteFile.get();
}
RemoteFile::IDownloadStatus* App::getDownloadStatus() {
  return instance().controllers.remoteFile.get();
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
  return instance().controllers.streams.get();
}
Update::UpdateManager* App::getUpdateManager() { return instance().controllers.updateManager.get(); }
CMD::CommandLineProcessor* App::getCommandLineProcessor() {
  return instance().controllers.commandLine.get();
}
Notifications::NotificationCenter* App::getNotificationCenter() { return notificationCenter_; }

void App::setNotificationCenter(Notifications::NotificationCenter* center) { notificationCenter_ = center; }

std::shared_ptr<Notifications::NotificationController> App::getNotificationController() {
  return instance().controllers.notification;
}
::Controllers::AnalyticsController* App::getAnalyticsController() {
  return instance().controllers.analytics.get();
}
Phone::PhoneController* App::getPhoneController() { return instance().controllers.phone.get(); }
std::shared_ptr<Phone::PhoneClient> App::getPhoneClient() {
  auto& slot = instance().controllers.phone;
  return slot ? slot->phoneClient() : nullptr;
}
std::shared_ptr<Contacts::ContactsController> App::getContactsController() {
  return instance().controllers.contacts;
}
std::shared_ptr<I18n::I18nController> App::getI18nController() {
  return instance().controllers.i18n;
}
std::shared_ptr<Shortcuts::ShortcutsController> App::getShortcutsController() {
  return instance().controllers.shortcuts;
}
std::shared_ptr<Screen::CobrandController> App::getCobrandController() {
  return instance().controllers.cobrand;
}
std::shared_ptr<::Controllers::UIHost> App::getUIHost() { return instance().uiHost_; }
std::shared_ptr<Meeting::BroadcasterController> App::getBroadcasterController() {
  auto& slot = instance().controllers.meeting;
  return slot ? slot->broadcasterController() : nullptr;
}

std::shared_ptr<WebAPI::Service> App::getWebService() { return instance().webService_; }

void savePreferences() {
  std::shared_ptr<::Controllers::PreferencesController> preferences =
      App::instance().controllers.preferences;
  if (preferences) preferences->save();
}

std::string userDisplayName() {
  auto account = App::getAccountController();
  if (!account) return {};
  const auto& profile = account->getHostProfile();
  return profile.first_name + " " + profile.last_name;
}

}  // namespace Application
