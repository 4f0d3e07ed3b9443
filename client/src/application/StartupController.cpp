/*
 * Brings the application's controllers up in a fixed order and takes them down again after the
 * message loop. Preferences are read first, because the installation id, log level, video effect,
 * shortcuts and cobranding all come from them; the SDK token follows before the device, stream and
 * meeting-related controllers start. Between the controller starts, lookups and sources are
 * installed that let the stream and device code reach the meeting session without owning it. The
 * stop sequence clears the camera source, stream registry and video lookup, and saves the
 * preferences part-way through. It leaves the SDK token in place, to be handed over separately.
 */
#include "application/StartupController.h"

#include <cstdlib>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "analytics/AnalyticsController.h"
#include "application/App.h"
#include "application/ServiceSettings.h"
#include "application/TBService.h"
#include "async/DeferTask.h"
#include "audio/AudioDevicesController.h"
#include "commandline/CommandLineProcessor.h"
#include "common/Logger.h"
#include "contacts/ContactsController.h"
#include "devices/DevicesMonitor.h"
#include "i18n/I18nController.h"
#include "meeting/attention/AttentionController.h"
#include "notifications/NotificationController.h"
#include "phone/PhoneController.h"
#include "platform/PlatformLinux.h"
#include "platform/crash/CrashReporter.h"
#include "uiwindows/UIWindowsController.h"
#include "preferences/PreferencesController.h"
#include "remotefile/RemoteFileManager.h"
#include "reportissue/ReportIssueController.h"
#include "screen/CobrandController.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "shortcuts/ShortcutsController.h"
#include "meeting/Session.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "streams/StreamsController.h"
#include "streams/SharingStreams.h"
#include "streams/StreamDump.h"
#include "streams/VideoFeatureSource.h"
#include "streams/VideoStreamBehavior.h"
#include "system/SystemSessionController.h"
#include "teamchat/TeamChatController.h"
#include "update/UpdateManager.h"
#include "account/AccountController.h"
#include "video/VideoDevicesController.h"
#include "video/VirtualBackgroundController.h"

namespace Controllers {

namespace {

// Each step names itself at DBG, so a run's log shows the sequence.
void step(const char* sequence, const char* name) { LOG_DBG("[startup] %s: %s", sequence, name); }

}  // namespace

std::string makeInstallationId() {
  boost::uuids::random_generator generator;  // the system's cryptographic source
  return boost::uuids::to_string(generator());
}

// Needs the log file path, the data folder and the installation id, so start() calls it after the
// id is settled and logging is set up. The handler is looked for in the folder of the running
// executable, found through /proc/self/exe rather than the working directory.
bool startCrashReporter(const Utils::Version& version, const std::string& installationId) {
  const Application::ServiceSettings& settings = Application::serviceSettings();
  std::error_code ec;
  // Beside the program, never from a folder the user's files live in.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  CrashReporter::Config config;
  config.handler = program.parent_path() / "qrv_crash_handler";
  config.dataFolder = PlatformLinux::getAppDataFolder();
  config.uploadUrl = settings.crashUploadUrl;
  // These fields accompany an upload. The version is joined with dots, so major 3, minor 1, build
  // 42 gives "3.1.42". The log entry is the path of the file, not its contents.
  config.annotations = {{"token", settings.crashUploadToken},
                        {"app_name", "Quorvane"},
                        {"app_version", std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                                            std::to_string(version.build)},
                        {"upload_log_file_name", PlatformLinux::getLogFilePath().string()},
                        {"installation_id", installationId}};
  // Failures are logged; the program goes on without crash reports.
  return CrashReporter::start(config);
}

StartupController::StartupController() = default;
// Defined here rather than in the header, where SdkToken and StreamDump are only declared:
// destroying a unique_ptr needs the complete type.
StartupController::~StartupController() = default;

// Moving out leaves sdkToken_ null, so hasSdkToken() turns false and a second call returns null.
// The caller then decides when the SDK stops, since that happens when the token is destroyed.
std::unique_ptr<SdkToken> StartupController::takeSdkToken() { return std::move(sdkToken_); }

void StartupController::start() {
  using Application::App;
  App& app = App::instance();
  const App::Controllers& c = app.controllers;
  const char* seq = "start";

  step(seq, "Preferences");
  c.preferences->preferences = Preferences::fromJson(PlatformLinux::readPreferences());
  Preferences& prefs = c.preferences->preferences;

  step(seq, "InstallationId");
  // An id that was stored before is kept, so it stays the same from run to run. A new one is at
  // first just in memory; the save in stop() writes it out with the other preferences.
  if (prefs.personal_number.guid.empty()) prefs.personal_number.guid = makeInstallationId();

  step(seq, "Logging");
  PlatformLinux::initLogging(prefs.general.log_level, prefs.personal_number.guid);

  step(seq, "CrashReporter");
  startCrashReporter(app.getVersion(), prefs.personal_number.guid);

  step(seq, "SDK");
  // The old token must go before the new one is built. A plain assignment would construct the new
  // token first and then destroy the old one, whose destructor clears the audio lookup and stops
  // the SDK that had just been started.
  sdkToken_.reset();
  sdkToken_ = std::make_unique<SdkToken>(app);

  step(seq, "I18n");
  c.i18n->start();
  step(seq, "DevicesMonitor");
  // The camera source is set before the monitor starts, so the monitor has it from its first look
  // at the devices.
  App::setCameraSource(Meeting::getSessionVideoFeature());
  c.devicesMonitor->start();
  step(seq, "RemoteFile");
  c.remoteFile->start();
  step(seq, "Account");
  c.account->startup();
  step(seq, "AudioDevices");
  c.audioDevices->start();
  step(seq, "VideoDevices");
  c.videoDevices->start();
  step(seq, "VirtualBackground");
  c.virtualBackground->start(prefs.video.effect.id);
  step(seq, "Streams");
  Streams::setVideoFeatureLookup(
      [](bool selfView) { return selfView ? Meeting::getSessionVideoFeature() : Meeting::getVideoFeature(); });
  // The sources are callables, evaluated at each use, so they follow the session as it comes and
  // goes. Capturing app by reference is fine because it is the process-wide instance, not a local
  // of start().
  Streams::setSharingSources({[&app](Application::IScreenSharingView* view) {
                                 app.adaptors.screenSharing.setScreenSharingView(view);
                               },
                               [] { return TBService::instance().screenCapture(); },
                               [&app](bool main, int32_t monitor) { return app.getSharedItemsConfig(main, monitor); },
                               [] {
                                 // The local shared pointer keeps the session alive while its raw
                                 // feature pointer is used. Without a started session or a sharing
                                 // feature the result is an empty pointer, which the caller has to
                                 // expect.
                                 auto session = Meeting::activeMeetingSession();
                                 auto* feature = session ? session->screenSharingFeature() : nullptr;
                                 return feature ? feature->getPainter() : RefObj::Ptr();
                               }});
  c.streams->start();
  Streams::setRegistry(c.streams.get());
  {
    // A program without a display draws nowhere; the dump shows what it got.
    const char* display = std::getenv("DISPLAY");
    const std::string dump = Streams::StreamDump::folderFromEnvironment();
    // Both conditions are needed: DISPLAY unset or empty, and a dump folder named. With
    // DISPLAY=":0" no dump is made even if a folder is given. The dump refers to the streams
    // controller, so stop() destroys it before stopping that controller.
    if ((!display || !*display) && !dump.empty()) streamDump_ = std::make_unique<Streams::StreamDump>(*c.streams, dump);
  }
  step(seq, "UpdateManager");
  c.updateManager->start();
  step(seq, "CommandLine");
  c.commandLine->start();
  step(seq, "Notification");
  c.notification->start();
  step(seq, "SystemSession");
  c.systemSession->start();
  step(seq, "Analytics");
  c.analytics->start();
  step(seq, "Contacts");
  c.contacts->start();
  step(seq, "Phone");
  c.phone->start(App::getUIHost());
  step(seq, "Screen");
  c.screen->start(App::getUIHost());
  step(seq, "Shortcuts");
  c.shortcuts->start(prefs.shortcuts);
  step(seq, "Cobrand");
  c.cobrand->start(prefs.general.cobrand);
  // Before the main window shows: the home screen opens signed in when the
  // stored tokens signed the account in.
  if (auto home = c.screen->homeScreen()) home->onAppStarted();
  step(seq, "UIWindows");
  // The listeners are registered as raw pointers, so stop() has to remove these same two. They are
  // added before the main window is shown, so they don't miss its first events.
  c.uiWindows->addListener(c.attention.get());
  c.uiWindows->addListener(c.commandLine.get());

  step(seq, "MainWindow");
  c.screen->showMainWindow(true);
  started_ = true;

  // Team chat starts on the first pass of the task list, once the loop runs.
  std::weak_ptr<TeamChatController> teamChat = c.teamChat;
  // The task holds a weak pointer, so a queued start neither extends the controller's life nor
  // touches it after destruction; if it is gone by then, the task does nothing more than log.
  async::defer([teamChat] {
    step("start", "TeamChat");
    if (auto controller = teamChat.lock()) controller->start();
  });
}

void StartupController::stop() {
  using Application::App;
  App& app = App::instance();
  const App::Controllers& c = app.controllers;
  Preferences& prefs = c.preferences->preferences;
  const char* seq = "stop";

  step(seq, "Shortcuts");
  c.shortcuts->stop(prefs.shortcuts);
  step(seq, "Phone");
  c.phone->stop();
  step(seq, "DevicesMonitor");
  c.devicesMonitor->stop();
  App::setCameraSource(nullptr);
  step(seq, "Streams");
  // Withdrawn before the streams stop, so nothing can find the controller through the registry
  // while it is shutting down. The video lookup stays until after the stop.
  Streams::setRegistry(nullptr);
  streamDump_.reset();
  c.streams->stop();
  Streams::setVideoFeatureLookup(nullptr);
  step(seq, "AudioDevices");
  c.audioDevices->stop();
  step(seq, "VideoDevices");
  c.videoDevices->stop();
  step(seq, "VirtualBackground");
  c.virtualBackground->stop(prefs.video.effect.id);
  step(seq, "RemoteFile");
  c.remoteFile->stop();
  step(seq, "Account");
  c.account->shutdown();
  step(seq, "TeamChat");
  c.teamChat->stop();
  step(seq, "Preferences");
  // Comes after the shortcuts, phone, device, effect, account and team chat steps, so whatever
  // those changed in the preferences is included. A step moved below this line would have its
  // changes left out of this save.
  c.preferences->save();
  step(seq, "UpdateManager");
  c.updateManager->stop();
  step(seq, "Screen");
  c.screen->stop();
  step(seq, "CommandLine");
  c.commandLine->stop();
  step(seq, "Notification");
  c.notification->stop();
  step(seq, "ReportIssue");
  c.reportIssue->close();
  step(seq, "SystemSession");
  c.systemSession->stop();
  step(seq, "Analytics");
  c.analytics->stop();
  step(seq, "Contacts");
  c.contacts->stop();
  step(seq, "Attention");
  c.uiWindows->removeListener(c.attention.get());
  c.uiWindows->removeListener(c.commandLine.get());
  started_ = false;
}

}  // namespace Controllers
