// The one application object: it owns the UI host, every controller and the
// SDK notification adaptors, applies the single-instance rule and carries the
// program through init, start, the message loop, stop and finalize.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/IApplication.h"
#include "application/NotificationAdaptors.h"
#include "ipc/ForwardedCommandLines.h"
#include "ipc/UniqueInstance.h"
#include "ipc/UniqueInstanceListener.h"

namespace tb::capture {
class ScreenCapture;
}
namespace tb::meeting {
class MeetingVideoFeature;
}
namespace AttentionController {
class AttentionController;
}
namespace Audio {
class AudioDevicesController;
}
namespace CheckConnection {
class CheckConnectionController;
}
namespace CMD {
class CommandLineProcessor;
}
namespace Contacts {
class ContactsController;
}
namespace Controllers {
class AccountController;
class AnalyticsController;
class PreferencesController;
class StartupController;
class SystemSessionController;
class TeamChatController;
class SciterUIHost;
class UIHost;
class UIWindowsController;
struct Preferences;
}  // namespace Controllers
namespace Devices {
class DevicesMonitor;
}
namespace I18n {
class I18nController;
}
namespace Meeting {
class BroadcasterController;
class MeetingController;
}  // namespace Meeting
namespace Notifications {
class NotificationCenter;
class NotificationController;
}
namespace Phone {
class PhoneClient;
class PhoneController;
}  // namespace Phone
namespace RemoteFile {
class IDownloadStatus;
class IRemoteFileContainer;
class RemoteFileManager;
}  // namespace RemoteFile
namespace Screen {
class CobrandController;
class ScreenController;
}  // namespace Screen
namespace Settings {
class SettingsController;
}
namespace Shortcuts {
class ShortcutsController;
}
namespace Streams {
class IStreamsController;
class StreamsController;
}  // namespace Streams
namespace Tools {
class ReportIssueController;
}
namespace Update {
class UpdateManager;
}
namespace Video {
class VideoAddonController;
class VideoDevicesController;
class VirtualBackgroundController;
}  // namespace Video
namespace WebAPI {
class Service;
}

namespace Application {

// Thread: the UI thread runs everything here except onInstanceMessage, which
// runs on the single-instance channel's worker and only posts the text.
// instance() may first be called on any thread.
class App : public IApplication, public IPC::UniqueInstance, public IPC::UniqueInstanceListener {
 public:
  // The instance name: the single-instance lock and queue are named after it.
  static constexpr const char* kInstanceName = "QRV_7f27c00c-ac56-4914-98cf-ff2d6a804fa6";

  // One shared-pointer slot per controller, in slot order; the destructor
  // releases them backwards. Slots are filled only by createControllers and
  // emptied by destroyControllers and the destructor.
  struct Controllers {
    Controllers();
    ~Controllers();
    Controllers(const Controllers&) = delete;
    Controllers& operator=(const Controllers&) = delete;

    std::shared_ptr<::Controllers::SystemSessionController> systemSession;
    std::shared_ptr<Devices::DevicesMonitor> devicesMonitor;
    std::shared_ptr<::Controllers::UIWindowsController> uiWindows;
    std::shared_ptr<::Controllers::PreferencesController> preferences;
    std::shared_ptr<Settings::SettingsController> settings;
    std::shared_ptr<::Controllers::StartupController> startup;
    std::shared_ptr<::Controllers::AccountController> account;
    std::shared_ptr<Meeting::MeetingController> meeting;
    std::shared_ptr<Screen::ScreenController> screen;
    std::shared_ptr<::Controllers::TeamChatController> teamChat;
    std::shared_ptr<RemoteFile::RemoteFileManager> remoteFile;
    std::shared_ptr<Tools::ReportIssueController> reportIssue;
    std::shared_ptr<Audio::AudioDevicesController> audioDevices;
    std::shared_ptr<Video::VideoDevicesController> videoDevices;
    std::shared_ptr<Video::VideoAddonController> videoAddon;
    std::shared_ptr<Video::VirtualBackgroundController> virtualBackground;
    std::shared_ptr<Streams::StreamsController> streams;
    std::shared_ptr<Update::UpdateManager> updateManager;
    std::shared_ptr<CMD::CommandLineProcessor> commandLine;
    std::shared_ptr<Notifications::NotificationController> notification;
    std::shared_ptr<::Controllers::AnalyticsController> analytics;
    std::shared_ptr<Phone::PhoneController> phone;
    std::shared_ptr<Contacts::ContactsController> contacts;
    std::shared_ptr<I18n::I18nController> i18n;
    std::shared_ptr<CheckConnection::CheckConnectionController> checkConnection;
    std::shared_ptr<Shortcuts::ShortcutsController> shortcuts;
    std::shared_ptr<Screen::CobrandController> cobrand;
    std::shared_ptr<AttentionController::AttentionController> attention;
  };

  // The application's folders. The remote-file manager fills most of them at
  // start; the resources entry is set while the controllers are made.
  struct DataFolders {
    std::filesystem::path downloads;
    std::filesystem::path avatars;
    std::filesystem::path voicemails;
    std::filesystem::path resources;
    std::filesystem::path sounds;
    std::filesystem::path attachments;
    std::filesystem::path addons;
    std::filesystem::path linkPreviews;
    std::filesystem::path videoEffects;
    std::filesystem::path virtualBackgrounds;
    bool ready = false;
  };

  // Built on first use, in its Linux form.
  static App& instance();

  ~App() override;

  // init; start, and when it succeeds the loop and stop; finalize. Answers 0.
  int run(std::function<int()> messageLoop);

  bool isPrimaryInstance() override;
  void init() override;
  void finalize() override;
  void close(bool flag, bool restart) override;
  bool isClosing() const override { return closing_; }
  bool start() override;
  bool stop() override;
  void setProxy(const std::string& proxy) override;
  // The proxy for the configuration server ("address:port", empty for none),
  // from the user's preference or the desktop's settings.
  static std::string configServerProxy();
  void setCaptureMethod(const std::string& method) override;
  tb::capture::SILConfig* getSharedItemsConfig(bool current, int monitor) override;
  Utils::Version getVersion() const override { return version_; }
  std::vector<std::string> getCommandLine() const override;
  std::shared_ptr<void> reserved() const override { return {}; }
  virtual std::string instanceName() const { return kInstanceName; }

  void onInstanceMessage(const std::string& text, const IPC::Answer& answer) override;
  void handleInstanceMessage(const std::string& text, const IPC::Answer& answer);
  void onStarted();
  // Ends the message loop; with restart also starts the program again.
  void quit(bool restart);

  static std::string joinArguments(const std::vector<std::string>& arguments);

  // The registry (createControllers runs inside init; destroyControllers
  // inside finalize).
  static void createControllers(App& app);
  void destroyControllers();
  void setDataFolders(const DataFolders& folders);

  // The accessors: empty results before the controllers exist and after their
  // slots have been emptied.
  static ::Controllers::SystemSessionController* getSystemSessionController();
  static std::shared_ptr<Devices::DevicesMonitor> getDevicesMonitor();
  // The SDK video feature whose cameras the device monitor lists (empty:
  // none). UI thread.
  static void setCameraSource(std::shared_ptr<tb::meeting::MeetingVideoFeature> feature);
  static ::Controllers::UIWindowsController* getUIWindowsController();
  static ::Controllers::Preferences* getPreferences();
  static std::shared_ptr<Settings::SettingsController> getSettingsController();
  static std::shared_ptr<::Controllers::AccountController> getAccountController();
  static std::shared_ptr<Meeting::MeetingController> getMeetingController();
  static std::shared_ptr<Screen::ScreenController> getScreenController();
  static std::shared_ptr<::Controllers::TeamChatController> getTeamChatController();
  static RemoteFile::IRemoteFileContainer* getRemoteFileContainer();
  static RemoteFile::IDownloadStatus* getDownloadStatus();
  static std::shared_ptr<Tools::ReportIssueController> getReportIssueController();
  static std::shared_ptr<Audio::AudioDevicesController> getAudioDevicesController();
  static std::shared_ptr<Video::VideoDevicesController> getVideoDevicesController();
  static std::shared_ptr<Video::VideoAddonController> getVideoAddonController();
  static std::shared_ptr<Video::VirtualBackgroundController> getVirtualBackgroundController();
  static Streams::IStreamsController* getStreamsController();
  static Update::UpdateManager* getUpdateManager();
  static CMD::CommandLineProcessor* getCommandLineProcessor();
  static std::shared_ptr<Notifications::NotificationController> getNotificationController();
  // The window layer's centre that shows notifications; null without one.
  static Notifications::NotificationCenter* getNotificationCenter();
  static void setNotificationCenter(Notifications::NotificationCenter* center);
  static ::Controllers::AnalyticsController* getAnalyticsController();
  static Phone::PhoneController* getPhoneController();
  static std::shared_ptr<Phone::PhoneClient> getPhoneClient();
  static std::shared_ptr<Contacts::ContactsController> getContactsController();
  static std::shared_ptr<I18n::I18nController> getI18nController();
  static std::shared_ptr<Shortcuts::ShortcutsController> getShortcutsController();
  static std::shared_ptr<Screen::CobrandController> getCobrandController();
  static std::shared_ptr<::Controllers::UIHost> getUIHost();
  static std::shared_ptr<Meeting::BroadcasterController> getBroadcasterController();
  // The web-service facade made by init.
  static std::shared_ptr<WebAPI::Service> getWebService();
  // Puts another facade in its place (a stand-in of the web service).
  void setWebService(std::shared_ptr<WebAPI::Service> service) { webService_ = std::move(service); }

  // What the process should exit with: non-zero when a later instance could
  // not hand its command line over.
  int exitCode() const { return exitCode_; }

  Controllers controllers;
  NotificationAdaptors adaptors;
  DataFolders folders;

 protected:
  App();

  // Points the UI's registries (window registry, script root, UI host
  // signals) at the controllers just made.
  void connectUI(::Controllers::SciterUIHost& host);

  std::shared_ptr<::Controllers::UIHost> uiHost_;
  std::shared_ptr<WebAPI::Service> webService_;
  Utils::Version version_;
  std::map<int, tb::capture::SILConfig*> sharedItems_;  // owned by the capture module
  // The module sharedItems_ came from: another one's configurations are not
  // handed out.
  std::weak_ptr<tb::capture::ScreenCapture> sharedItemsOwner_;
  static inline Notifications::NotificationCenter* notificationCenter_ = nullptr;  // UI thread
  bool multipleInstances_ = false;
  bool closing_ = false;
  int exitCode_ = 0;
  // Made when the program starts its primary instance.
  std::shared_ptr<IPC::ForwardedCommandLines> forwarded_;
};

// The Linux form: no user-model id, GDI+ or taskbar to set up; the program
// version comes from the build; the message window is made and deleted here,
// and SIGINT, SIGTERM and SIGHUP close the application on the UI thread, as
// does the user's close of the main window while no meeting runs.
class AppLinux : public App {
 public:
  AppLinux();
  ~AppLinux() override;

  void init() override;
  void finalize() override;
  bool start() override;
  bool stop() override;
  void setCaptureMethod(const std::string& method) override;

 private:
  // The tray icon, desktop notifications and the clipboard watch.
  void startDesktop();
  void stopDesktop();

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Writes the preferences file through the preferences controller.
void savePreferences();

// The signed-in user's host profile: first name, one blank, last name; empty
// without an account controller.
std::string userDisplayName();

}  // namespace Application
