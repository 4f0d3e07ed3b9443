// The controller registry: the one application object as the controllers
// see it. It owns every controller, through one slot each or through the
// door (addController), and hands them out through the accessors below; the
// application above fills the slots (its createControllers) and empties them
// (destroyControllers). Controller libraries include this header, never
// application/App.h, and link the registry's library, never the
// application's. README.md, "Adding a controller", says how one is added.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "application/IApplication.h"
#include "application/NotificationAdaptors.h"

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
namespace phone_contacts {
class PhoneContacts;
}
namespace Controllers {
class AccountController;
class AnalyticsController;
class PreferencesController;
class StartupController;
class SystemSessionController;
class TeamChatController;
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
class IMeetingController;
class MeetingController;
}  // namespace Meeting
namespace Notifications {
class NotificationCenter;
class NotificationController;
}
namespace Team {
class InviteClient;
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

// Thread: the UI thread, except instance(), which may first be called on any
// thread.
class App : public IApplication {
 public:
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

  // Built on first use by the maker the application installs (a static
  // object of its own); without one the process ends with a message.
  static App& instance();
  static void setMaker(App& (*make)());

  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The registry (createControllers runs inside init; destroyControllers
  // inside finalize); the application does the work.
  static void createControllers(App& app) { app.fillControllers(); }
  void destroyControllers() { emptyControllers(); }
  // Merges the non-empty entries; the ready flag never goes back to false.
  void setDataFolders(const DataFolders& folders);

  // The accessors: empty results before the controllers exist and after their
  // slots have been emptied.
  static ::Controllers::SystemSessionController* getSystemSessionController();
  static std::shared_ptr<Devices::DevicesMonitor> getDevicesMonitor();
  // The SDK video feature whose cameras the device monitor lists (empty:
  // none). Set on the UI thread, read on any.
  static void setCameraSource(std::shared_ptr<tb::meeting::MeetingVideoFeature> feature);
  static std::shared_ptr<tb::meeting::MeetingVideoFeature> cameraSource();
  static ::Controllers::UIWindowsController* getUIWindowsController();
  static ::Controllers::Preferences* getPreferences();
  // The contacts controller's phone contacts; null without the controller.
  static phone_contacts::PhoneContacts* getPhoneContacts();
  static std::shared_ptr<Settings::SettingsController> getSettingsController();
  static std::shared_ptr<::Controllers::AccountController> getAccountController();
  static std::shared_ptr<Meeting::MeetingController> getMeetingController();
  // The meeting controller as its neighbours see it, who do not link meeting
  // control (the team chat, the attendee controllers, the script objects).
  static std::shared_ptr<Meeting::IMeetingController> getIMeetingController();
  // The meeting controller's meetingState; 0 without a meeting controller.
  static int32_t getMeetingState();
  static std::shared_ptr<Screen::ScreenController> getScreenController();
  static std::shared_ptr<::Controllers::TeamChatController> getTeamChatController();
  // The team-chat client as the meeting's dial-outs use it; null while the
  // controller has none.
  static Team::InviteClient* getInviteClient();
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

  // The door: a controller added here, before createControllers runs, is
  // made with its class's default constructor once the slots are filled,
  // wired (wire fills its Neighbours from the accessors of this header) once
  // the slots' controllers are wired, and given its second step (init, when
  // there is one) after theirs, in the order added; destroyControllers
  // releases the added controllers first, the last added first. Its
  // neighbours reach it through controller<T>(). One controller per class.
  template <class T>
  void addController(std::string name, std::function<void(T&)> wire, std::function<void(T&)> init = {}) {
    Added added;
    added.name = std::move(name);
    added.type = std::type_index(typeid(T));
    added.make = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
    if (wire) added.wire = [wire = std::move(wire)](void* object) { wire(*static_cast<T*>(object)); };
    if (init) added.init = [init = std::move(init)](void* object) { init(*static_cast<T*>(object)); };
    addController(std::move(added));
  }
  // The added controller of that class; empty before createControllers, after
  // destroyControllers and for a class never added.
  template <class T>
  static std::shared_ptr<T> controller() {
    return std::static_pointer_cast<T>(instance().addedController(std::type_index(typeid(T))));
  }

  Controllers controllers;
  NotificationAdaptors adaptors;
  DataFolders folders;

 protected:
  App();

  // The added controllers' steps, which the application's fillControllers
  // and emptyControllers take in their places.
  void makeAddedControllers();
  void wireAddedControllers();
  void initAddedControllers();
  void releaseAddedControllers();

  // The registry's work, done by the application, which knows every
  // controller's class.
  virtual void fillControllers() = 0;
  virtual void emptyControllers() = 0;
  // After setDataFolders has merged a folder set.
  virtual void dataFoldersChanged() {}

  // What the accessors hand out of a filled slot whose controller's class
  // this layer only declares: the application answers, called only with the
  // slot's own object.
  virtual ::Controllers::Preferences* preferencesOf(::Controllers::PreferencesController& controller) = 0;
  virtual void savePreferencesOf(::Controllers::PreferencesController& controller) = 0;
  virtual RemoteFile::IRemoteFileContainer* remoteFileContainerOf(RemoteFile::RemoteFileManager& manager) = 0;
  virtual RemoteFile::IDownloadStatus* downloadStatusOf(RemoteFile::RemoteFileManager& manager) = 0;
  virtual Streams::IStreamsController* streamsOf(Streams::StreamsController& controller) = 0;
  virtual std::shared_ptr<Phone::PhoneClient> phoneClientOf(Phone::PhoneController& controller) = 0;
  virtual std::shared_ptr<Meeting::BroadcasterController> broadcasterOf(Meeting::MeetingController& controller) = 0;
  virtual std::shared_ptr<Meeting::IMeetingController> meetingControllerOf(Meeting::MeetingController& controller) = 0;
  virtual int32_t meetingStateOf(Meeting::MeetingController& controller) = 0;
  virtual phone_contacts::PhoneContacts* phoneContactsOf(Contacts::ContactsController& controller) = 0;
  virtual Team::InviteClient* inviteClientOf(::Controllers::TeamChatController& controller) = 0;

  friend void savePreferences();

 private:
  struct Added {
    std::string name;
    std::type_index type = std::type_index(typeid(void));
    std::function<std::shared_ptr<void>()> make;
    std::function<void(void*)> wire;
    std::function<void(void*)> init;
    std::shared_ptr<void> object;  // between makeAddedControllers and releaseAddedControllers
  };
  void addController(Added added);
  std::shared_ptr<void> addedController(std::type_index type) const;
  std::vector<Added> added_;

 protected:

  std::shared_ptr<::Controllers::UIHost> uiHost_;
  std::shared_ptr<WebAPI::Service> webService_;
  static inline Notifications::NotificationCenter* notificationCenter_ = nullptr;  // UI thread
};

// Writes the preferences file through the preferences controller.
void savePreferences();

}  // namespace Application
