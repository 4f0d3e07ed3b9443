/*
 * Builds the application object, fills its controller slots and takes the program from start to
 * exit. The maker installed before main hands out one AppLinux, whose base constructor gives lower
 * layers look-ups into the controller registry. init creates the UI host and then the controllers,
 * which fillControllers constructs first and wires and initializes afterwards. start either
 * forwards the command line to a running instance and returns false, or starts up and posts
 * onStarted, which opens the way for forwarded command lines. close works in two rounds when a
 * meeting runs, and finalize unhooks outside callers before the controllers they reach are
 * destroyed.
 */
#include "application/App.h"

#include <mutex>
#include <optional>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "analytics/AnalyticsController.h"
#include "application/CommandLineArguments.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/wiring/Wiring.h"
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
#include "meeting/MeetingTypes.h"
#include "meetingclient/MeetingFeatures.h"
#include "i18n/I18nController.h"
#include "meeting/BroadcasterController.h"
#include "meeting/IMeeting.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/attention/AttentionController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/audio/AudioController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "ipc/UniqueObject.h"
#include "meetingclient/MeetingClient.h"
#include "notifications/NotificationController.h"
#include "phone/DialInNumberList.h"
#include "phone/PhoneClient.h"
#include "phone/PhoneController.h"
#include "phone/resources/ResourceItem.h"
#include "platform/PlatformLinux.h"
#include "platform/connection/ConnectionManager.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/PreferencesController.h"
#include "remotefile/RemoteFileManager.h"
#include "reportissue/ReportIssueController.h"
#include "screen/CobrandController.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "screen/ScreenController.h"
#include "settings/SettingsController.h"
#include "shortcuts/ShortcutsController.h"
#include "streams/StreamsController.h"
#include "system/SystemSessionController.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "om/chatvalues/MessageValues.h"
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
#include "webapi/TokenOwner.h"
#include "webservices/ServicesProxy.h"

namespace Application {

namespace {

// The phases the run sequence drives, taken from the application object.
class Phases : public IAppPhases {
 public:
  // Keeps a reference, not a copy. The calls below go through Program's virtual methods, so an
  // AppLinux runs its own overrides of the phases.
  explicit Phases(Program& app) : app_(app) {}
  void init() override { app_.init(); }
  bool start() override { return app_.start(); }
  bool stop() override { return app_.stop(); }
  void finalize() override { app_.finalize(); }

 private:
  Program& app_;
};

// Names each registry step at DBG, so the log shows the order it ran in.
void registryStep(const char* what, const char* slot) { LOG_DBG("[app] %s %s", what, slot); }

// Makes a controller and moves it into its slot.
template <class T>
void make(std::shared_ptr<T>& slot, const char* name) {
  // Logged before the construction, so a constructor that fails leaves its controller's name as
  // the last create step in the log.
  registryStep("create", name);
  slot = std::make_shared<T>();
}

// Drops the slot's share alone: the controller lives on while another shared_ptr still holds it,
// so the log line marks the release and not necessarily the destruction.
template <class T>
void release(std::shared_ptr<T>& slot, const char* name) {
  registryStep("release", name);
  slot.reset();
}

}  // namespace

namespace {

// The application object is made on first use, in its Linux form. The
// program and every test that builds the application link this file, whose
// static object installs the maker before main.
App& makeApplication() {
  // A function-local static is built once even when several threads make the first call, and is
  // destroyed at process exit, after main has returned.
  static AppLinux app;
  return app;
}
// The comma expression calls setMaker and then yields true. The constant exists for that side
// effect during static initialization; nothing reads its value.
[[maybe_unused]] const bool kMakerInstalled = (App::setMaker(&makeApplication), true);

}  // namespace

// The cast is unchecked: it holds because the installed maker returns a class derived from
// Program. A maker that returned another kind of App would break every use of this method.
Program& Program::instance() { return static_cast<Program&>(App::instance()); }

// The variable's presence is what counts, not its content: an empty value or "0" also switches
// multiple instances on.
Program::Program() : multipleInstances_(std::getenv("QRV_MULTIPLE_INSTANCES") != nullptr) {
  // A text of exactly kLoggedCommandLineBytes still goes through commandLineForLog; one byte more
  // and the log gets the size instead.
  setChannelLogFilter([](const std::string& text) {
    // A long command line is logged once, where it runs; the channel's
    // lines only give its size.
    if (text.size() > CMD::kLoggedCommandLineBytes) return "(a command line of " + std::to_string(text.size()) + " bytes)";
    return CMD::commandLineForLog(text);
  });
  // This source and those below are installed as functions, not values, because the constructor
  // runs before fillControllers has made a controller. A look-up finds whatever exists when it is
  // called, so callers must accept an empty result.
  adaptors.screenSharing.setCaptureModuleSource([] { return TBService::instance().screenCapture(); });
  // The lower layers' look-ups of controllers they do not know, answered
  // from the registry like the accessors. The web calls carry the signed-in
  // account's tokens.
  WebAPI::setTokenOwnerSource([]() -> std::shared_ptr<WebAPI::TokenOwner> { return getAccountController(); });
  // The device-access boxes are the screen controller's.
  PrivacyManager::setBoxShower([](const PrivacyManager::AccessBox& box) {
    if (auto screen = getScreenController())
      screen->showModalBox(Screen::makeKindBox(box.message, box.title, box.kind, box.answer));
  });
  // Meeting control shows its boxes and screens through the screen controller.
  Screen::setScreenControlSource([]() -> std::shared_ptr<Screen::ScreenControl> { return getScreenController(); });
  // The per-conference controllers find the running conference.
  Meeting::setConferenceSource([]() -> std::shared_ptr<Meeting::IConference> {
    auto meeting = getMeetingController();
    return meeting ? meeting->conference() : nullptr;
  });
  // The device controller follows the running conference's audio.
  Audio::AudioDevicesController::setConferenceAudioSource(
      []() -> std::optional<Audio::AudioDevicesController::ConferenceAudio> {
        auto audio = Meeting::currentAudioController();
        // No value means there is no conference audio to follow, which differs from a value with
        // both flags false: audio that is unmuted and has not started.
        if (!audio) return std::nullopt;
        return Audio::AudioDevicesController::ConferenceAudio{audio->state().muted, audio->state().audioCallStarted};
      });
  // The dial-in number list puts the subscription's default number first.
  Phone::DialInNumberList::setDefaultNumberQuery(
      [](const std::shared_ptr<web::Subscription>& subscription, bool flag) -> std::optional<web::DialInNumber> {
        web::DialInNumber chosen = ::Controllers::SubscriptionQuery::selectDialInNumber(subscription, flag).number;
        // selectDialInNumber answers with a plain struct, so an empty number string is what shows
        // that nothing was chosen; it becomes an empty optional for the list.
        if (chosen.dial_in_number.empty()) return std::nullopt;
        return chosen;
      });
  // The caller's dial-in details give the running conference's security code.
  ::Controllers::SubscriptionQuery::setSecurityCodeSource([]() -> std::optional<std::string> {
    auto meeting = getMeetingController();
    auto conference = meeting ? meeting->conference() : nullptr;
    // An empty optional says there is no conference. A conference whose code is empty still
    // answers with a value, the empty string.
    if (!conference) return std::nullopt;
    return conference->securityCode();
  });
}

Program::~Program() = default;

// phases lives on this stack frame, so runApplication must not keep it past its return. A failed
// hand-over does not show in the result; the caller reads it from exitCode().
int Program::run(std::function<int()> messageLoop) {
  Phases phases(*this);
  return runApplication(phases, std::move(messageLoop));
}

// Not a plain query: with --restart it can wait for the previous owner and then start receiving in
// its place. A second process without that argument gets false at once; with it, the answer is
// what waitForPrevious reports.
bool Program::isPrimaryInstance() {
  if (multipleInstances_) return true;
  // Without a lock object there is no owner to give way to, so the process counts as primary.
  if (!uniqueObject || uniqueObject->isOwner()) return true;
  const std::vector<std::string>& arguments = commandLineArguments();
  if (std::find(arguments.begin(), arguments.end(), "--restart") == arguments.end()) return false;
  const bool primary = uniqueObject->waitForPrevious();
  // The previous owner let go in time: this process takes over receiving, so
  // later instances still reach the primary.
  startReceivingIfOwner();
  return primary;
}

void Program::init() {
  const std::vector<std::string>& arguments = commandLineArguments();
  // Set before startListening, which follows. A restart expects its predecessor to be closing, so
  // it must not be refused for that: a plain start gives true, while --restart or
  // multipleInstances_ gives false.
  options_.refuseStartsDuringAStop =
      !multipleInstances_ && std::find(arguments.begin(), arguments.end(), "--restart") == arguments.end();
  // instanceName is virtual, so a derived program can use a lock and queue of its own and stay
  // apart from a running one.
  startListening(instanceName());
  webService_ = std::make_shared<WebAPI::Service>();
  // Headless until the platform's init picks the front end (real windows
  // when there is a display).
  uie::headless::installHeadlessBackend();
  // Kept in its concrete type as well, since connectUI needs a SciterUIHost. Once uiHost_ is set,
  // getCommandLine takes the arguments from the host and no longer from the process.
  auto host = std::make_shared<::Controllers::SciterUIHost>(OM::scriptRootFactory());
  uiHost_ = host;
  createControllers(*this);
  connectUI(*host);
  // Comes last: the signal sources are set in connectUI, and they look up controllers that
  // createControllers must have made by then.
  uiHost_->connectSignals();
}

void Program::connectUI(::Controllers::SciterUIHost& host) {
  ::Controllers::UIWindowsController::setCurrent(controllers.uiWindows);
  Utils::ErrorTextSources texts;
  // Read from the settings at the time of use, so an error text shows the number as it is then,
  // not as it was at init.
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
  om.remoteFiles = [] { return getRemoteFileContainer(); };
  // The look-ups from here on answer a plain default while their controller is missing: an empty
  // style or locale, false for right-to-left, and false for the host question when no conference
  // runs.
  om.cobrandStyle = [] {
    auto cobrand = getCobrandController();
    return cobrand ? cobrand->style() : std::string();
  };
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
  // Without a meeting controller the caller gets an empty connection, which can be stored and
  // disconnected like a real one. The slot is then not attached later, so the controllers must
  // exist before the host connects.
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

// False means that no message loop follows, not that something failed. A command line the running
// instance took or kept also ends in false, with exitCode_ still 0; refusals and lost messages set
// it to 1.
bool Program::start() {
  // Tested ahead of isPrimaryInstance, so such a start neither becomes the primary nor forwards
  // its arguments.
  if (startedDuringAStop()) {
    // Its command line was meant for the program that was closing.
    LOG_WRN("[UniqueInstance] The command line is not carried out: the running instance was closing");
    std::fprintf(stderr, "Quorvane: the running instance did not take the command line: it is closing\n");
    exitCode_ = 1;
    return false;
  }
  if (!isPrimaryInstance()) {
    // A command line the running instance would refuse is not handed over:
    // the start says why and fails.
    if (const std::string refused = CMD::refusalOf(getCommandLine()); !refused.empty()) {
      std::fprintf(stderr, "Quorvane: %s\n", refused.c_str());
      exitCode_ = 1;
      return false;
    }
    const std::string text = joinArguments(getCommandLine());
    if (!queue) {
      LOG_FLT("[UniqueInstance] MQ hasn't been created - can't send the message: %s",
              CMD::commandLineForLog(text).c_str());
      exitCode_ = 1;
      return false;
    }
    // An empty optional covers both a failed send and a missing answer, which is why the message
    // names the two together. Of the answers, kAnswerTaken and kAnswerKept leave exitCode_ at 0
    // and the others set it to 1.
    const std::optional<std::string> answer = forward(text);
    if (!answer) {
      LOG_FLT("[UniqueInstance] The command line did not reach the running instance");
      std::fprintf(stderr, "Quorvane: the command line did not reach the running instance, or got no answer\n");
      exitCode_ = 1;
    } else if (*answer == kAnswerKept) {
      // Taken, but not yet carried out: the user learns why nothing happens.
      LOG_INF("[UniqueInstance] The running instance keeps the command line until its open box is closed");
      std::fprintf(stderr,
                   "Quorvane: the running instance shows a message box; the command line waits and is carried out "
                   "once the box is closed\n");
    } else if (*answer != kAnswerTaken) {
      // The last branch catches every answer not named here, so a new answer value would be
      // reported as "it is busy" until it gets a line of its own.
      const char* why = *answer == kAnswerFull      ? "too many command lines wait already"
                        : *answer == kAnswerClosing ? "it is closing"
                        : *answer == kAnswerGone    ? "it ended first"
                                                    : "it is busy";
      LOG_WRN("[UniqueInstance] The running instance did not take the command line: %s", why);
      std::fprintf(stderr, "Quorvane: the running instance did not take the command line: %s\n", why);
      exitCode_ = 1;
    }
    return false;
  }
  controllers.startup->start();
  // setProxy passes over a client or services proxy that does not exist, so the address reaches
  // just those present once the startup controller has started.
  setProxy(configServerProxy());
  // Posted rather than called, so the command line is carried out in a pass of the message loop
  // and not inside start.
  runOnUIThread([this] { onStarted(); });
  return true;
}

void Program::onStarted() {
  if (auto* analytics = getAnalyticsController()) {
    analytics->postAppEvent("session_gen", "", "");
    analytics->postAppEvent("app_start_new", "", "");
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
    // execute takes no argument and works on what parse left in the processor, so the two calls
    // belong together on the UI thread, with no other command line parsed in between.
    if (auto* processor = getCommandLineProcessor()) {
      processor->parse(text);
      processor->execute();
    }
  };
  forwarded_ = std::make_shared<IPC::ForwardedCommandLines>(std::move(hooks));
  if (auto screen = getScreenController()) {
    // The slot stays connected to the screen controller. A weak pointer lets it outlast the
    // waiting command lines without keeping them alive.
    std::weak_ptr<IPC::ForwardedCommandLines> weak = forwarded_;
    // Not within the screen's own notification: the next pass of the loop.
    screen->stateChanged.connect([weak] {
      auto forwarded = weak.lock();
      // The screen's state changes often; the check on kept() avoids posting a task when no
      // command line is waiting.
      if (forwarded && forwarded->kept() > 0)
        runOnUIThread([weak] {
          // Locked a second time, because the object may have gone between the notification and
          // this pass.
          if (auto f = weak.lock()) f->runKept();
        });
    });
  }
  // Follows the creation of forwarded_, since handleInstanceMessage hands a text on only when that
  // object exists. The program's own command line still runs first: forwarded texts are posted to
  // the UI thread, which is busy here until this method ends.
  setListener(this);
  const std::vector<std::string> arguments = getCommandLine();
  LOG_INF("[command line] execute: %s", CMD::commandLineForLog(joinArguments(arguments)).c_str());
  if (auto* processor = getCommandLineProcessor()) {
    processor->parse(arguments);
    processor->execute();
  }
}

void Program::onInstanceMessage(const std::string& text, const IPC::Answer& answer) {
  // The lambda copies text and answer: the references belong to the channel worker's call and may
  // be gone when the UI thread gets to the task.
  runOnUIThread([this, text, answer] { handleInstanceMessage(text, answer); });
}

void Program::handleInstanceMessage(const std::string& text, const IPC::Answer& answer) {
  if (forwarded_) forwarded_->take(text, answer);
}

void Program::close(bool flag, bool restart) { close(flag, restart, false); }

void Program::closeUnattended() { close(true, false, true); }

// With a meeting running this only asks it to stop and returns. closing_ is still false then, so
// closeCalledOff can take the exit back, and the program ends through a later close. Without a
// meeting it sets closing_ and goes on to quit.
void Program::close(bool flag, bool restart, bool unattended) {
  exitStarting();
  auto meeting = getMeetingController();
  if (meeting && meeting->state() != Meeting::kMeetingNone) {
    LOG_EVT("[exit] Application close. Stop meeting first");
    // flag adds 0x01, restart 0x20 and unattended kStopUnattended to a fixed 0x08. So close(true,
    // true) passes 0x29, and close(false, false) passes 0x08. The restart wish has to travel in
    // these bits, because this call returns without keeping it.
    const uint32_t flags = 0x08 | (flag ? 0x01 : 0) | (restart ? 0x20 : 0) | (unattended ? Meeting::kStopUnattended : 0);
    meeting->stopMeeting(8, static_cast<int>(flags), "");
    return;
  }
  LOG_EVT("[exit] Application close. Exiting");
  // The point of no return: from here closeCalledOff does nothing.
  closing_ = true;
  // The popups after the last meeting, their wait for the popup service
  // included, end with the program.
  Meeting::dismissPostMeetingPopups();
  if (uiHost_) {
    uiHost_->closeMainWindow();
    uiHost_->closeReportIssueWindow();
  }
  auto* analytics = getAnalyticsController();
  if (!analytics) {
    quit(restart);
    return;
  }
  analytics->postAppEvent("app_close", "", "");
  // quit waits for this callback, so app_close is posted before the loop ends. The bool is
  // ignored: the program quits whichever result is reported. Capturing this is sound because the
  // application object is a static that outlives the loop.
  analytics->waitForComplete([this, restart](bool) { quit(restart); });
}

// May run twice in one exit, once when close stops the meeting and again when it is called after
// the meeting has ended, so its steps must bear repeating. closeCalledOff reverses the closed
// queue and the closing mark, but dialogs already ended stay closed.
void Program::exitStarting() {
  // The exit comes first from here on: no command line still waiting may
  // start another meeting while the running one is left, and a dialog's own
  // loop would hold the program's loop until the user answered it.
  closeDialogs();
  if (forwarded_) forwarded_->close();
  // Command lines that arrive once the loop has ended are answered too.
  setClosing(true);
}

void Program::closeCalledOff() {
  // Once closing_ is set the windows are being closed and quit is on its way, so reopening the
  // queue would accept command lines that nobody carries out.
  if (closing_) return;
  LOG_EVT("[exit] The meeting is kept: the program goes on");
  if (forwarded_) forwarded_->reopen();
  setClosing(false);
}

bool Program::stop() {
  if (controllers.startup) controllers.startup->stop();
  // Drained after the startup controller has stopped, so tasks queued during that stop are covered
  // too.
  async::task_list::global().drain();
  return true;
}

void Program::finalize() {
  // The listener goes first, so that the channel's worker no longer calls into this object. The
  // script sources and the current window controller follow, while the controllers they refer to
  // still exist.
  setListener(nullptr);
  OM::setScriptOMSources({});
  ::Controllers::UIWindowsController::setCurrent({});
  destroyControllers();
  uiHost_.reset();
}

std::string Program::configServerProxy() {
  // The look-up reads the "connection" preferences on the calling (UI) thread.
  ::Connection::ConnectionManager::instance().setSettingsReader([] {
    ::Connection::ConnectionSettings settings;
    // The preferences are read anew whenever the reader is called, so later changes count. While
    // there are none, the default-constructed settings are returned.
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

// Either target may be missing and is then skipped. The address is stored in processProxyAddress
// in every case, an empty one included, which stands for no proxy.
void Program::setProxy(const std::string& proxy) {
  TBService& service = TBService::instance();
  if (auto client = service.meetingClient())
    if (auto configuration = client->configuration()) configuration->setProxy(proxy);
  if (auto services = service.servicesProxy()) services->setProxy(proxy);
  processProxyAddress = proxy;
}

// The base form takes no action; AppLinux overrides it. The cast to void keeps the unused
// parameter from raising a warning.
void Program::setCaptureMethod(const std::string& method) { (void)method; }

// Hands out one configuration per monitor and reuses it. A first call with (false, 2) creates the
// entry for -1, finds none for 2, makes one, selects monitor 2 on it and stores it; the next such
// call returns the same pointer. The result is null without a capture module, and otherwise
// belongs to that module, so callers must not delete it.
tb::capture::SILConfig* Program::getSharedItemsConfig(bool current, int monitor) {
  auto capture = TBService::instance().screenCapture();
  if (!capture) {
    LOG_FLT("No valid TB capture feature found");
    return nullptr;
  }
  // The stored pointers die with their module. A module that has gone locks to null and so differs
  // from the present one, even if the new one sits at the same address; the old entries are then
  // dropped without being touched.
  if (sharedItemsOwner_.lock() != capture) {
    sharedItems_.clear();
    sharedItemsOwner_ = capture;
  }
  // Key -1 holds a configuration on which no monitor was selected, and a call with monitor -1
  // returns it.
  if (sharedItems_.empty()) sharedItems_[-1] = capture->newConfig();
  // The module's current configuration bypasses the map, so it is neither stored nor tied to a
  // monitor number.
  if (current) return capture->getConfig();
  auto found = sharedItems_.find(monitor);
  if (found != sharedItems_.end()) return found->second;
  tb::capture::SILConfig* config = capture->newConfig();
  config->selectMonitor(monitor);
  sharedItems_[monitor] = config;
  return config;
}

std::vector<std::string> Program::getCommandLine() const {
  // Works before init and after finalize too: without a UI host the process's own arguments are
  // used.
  return uiHost_ ? uiHost_->getArguments() : commandLineArguments();
}

std::string Program::joinArguments(const std::vector<std::string>& arguments) {
  // Quoted where needed, so that the receiver splits the text back into the
  // same arguments.
  return CMD::joinWinArguments(arguments);
}

namespace {

std::optional<std::vector<gn::ViE::Device>> sdkCameras() {
  std::shared_ptr<tb::meeting::MeetingVideoFeature> feature = App::cameraSource();
  // No camera source gives an empty optional, while a source that finds no camera gives an empty
  // list. The rescan comes first so that the list reflects the devices present now.
  if (!feature) return std::nullopt;
  feature->rescanVideoDevices();
  return feature->getVideoDevices();
}

}  // namespace

// Works in passes: create, wire, init. Constructors must not look for neighbours, as later slots
// are still empty; wiring may. Controllers registered through addControllers join at the end of
// each pass.
void Program::fillControllers() {
  Program& app = *this;
  Controllers& c = controllers;
  addControllers(app);

  // Construction: no controller is given another one.
  registryStep("create", "DevicesMonitor");
  // make calls default constructors only, and this controller needs options, so it is built by
  // hand with its own create step in the log.
  Devices::DevicesMonitorLinux::Options monitorOptions;
  // Passed as a function, so the monitor can ask again later; the camera source may still be
  // missing at this point.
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
  make(c.checkConnection, "CheckConnection");
  make(c.shortcuts, "Shortcuts");
  make(c.cobrand, "Cobrand");
  make(c.attention, "Attention");
  makeAddedControllers();

  // Wiring (application/wiring/): every slot is filled, so any neighbour
  // may be reached; the second steps follow in the order the start needs.
  app.folders.resources = PlatformLinux::getAppDataFolder() / "resources";
  wireI18n(app);
  wirePhone();
  wireAccount(app);
  wireTeamChat(app);
  wireMeeting(app);
  wireRemoteFile(app);
  wireScreen(app);
  registryStep("init", "Meeting");
  c.meeting->init();
  registryStep("init", "Account");
  c.account->init();
  registryStep("init", "Screen");
  c.screen->init();
  registryStep("init", "TeamChat");
  // The team chat's events carry the chat screen's values.
  OM::installChatValues();
  c.teamChat->init();
  registryStep("init", "RemoteFile");
  c.remoteFile->init();
  // Settings, and the update manager below, are wired only after the controllers above have been
  // initialized. Each wire call has to stay ahead of the init of the same controller.
  wireSettings(app);
  registryStep("init", "Settings");
  c.settings->init();
  wireUpdateManager(app);
  registryStep("init", "UpdateManager");
  c.updateManager->init();
  registryStep("connect", "SystemSession");
  wireSystemSession(app);
  registryStep("connect", "Notification");
  wireNotification(app);
  registryStep("providers", "Analytics");
  wireAnalytics(app);
  registryStep("connect", "Shortcuts");
  wireShortcuts(app);
  wireAddedControllers();

  registryStep("init", "Contacts");
  c.contacts->init();
  registryStep("init", "VideoAddon");
  c.videoAddon->init();
  registryStep("init", "VirtualBackground");
  c.virtualBackground->init();
  registryStep("init", "Attention");
  c.attention->init();
  initAddedControllers();
}

// First cuts the links between controllers and ends the chat's threads while the slots are still
// filled, then empties slots one by one. The null checks let it run when a controller was never
// made.
void Program::emptyControllers() {
  Controllers& c = controllers;
  releaseAddedControllers();
  registryStep("teardown", "ChatSummary");
  if (c.teamChat) c.teamChat->dropChatSummary();
  // A client the stop did not release runs on the worker about to go.
  if (c.teamChat) c.teamChat->releaseClient();
  // Tasks the chat posted and the loop never ran hold the chat's objects,
  // which must go while their worker still runs.
  ThreadDispatcher::dropPending();
  registryStep("teardown", "TeamClientThread");
  // The chat's worker ends before the dispatcher is destroyed, and both go before the chat
  // controller itself is released below.
  Team::TeamClientThread::destroyInstance();
  registryStep("teardown", "ThreadDispatcher");
  ThreadDispatcher::destroy();
  registryStep("teardown", "SdkToken");
  // Taken out and dropped in one step, so the token ends here and not with the Startup controller.
  if (c.startup) c.startup->takeSdkToken().reset();
  registryStep("teardown", "ContactsSubscription");
  // Done while the account controller is still in its slot; it is released further down.
  if (c.contacts) c.contacts->disconnectAccount();
  registryStep("teardown", "AttentionSubscriptions");
  if (c.attention) c.attention->clearConnections();
  registryStep("teardown", "Broadcaster");
  if (c.meeting) c.meeting->releaseBroadcasterController();

  // The order is not creation reversed: Shortcuts and Startup go first, Attention last. A
  // destructor that looks up a neighbour may find its slot already empty; when Analytics goes, for
  // example, Account has been released.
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

void Program::dataFoldersChanged() {
  // Voicemails and recordings are downloaded there, and opened in the browser.
  Phone::ItemContext& phoneItems = Phone::ItemContext::instance();
  phoneItems.voicemailFolder = folders.voicemails;
  // Set only when none is there, so an opener installed earlier survives a change of folders,
  // while the voicemail folder is replaced on each change.
  if (!phoneItems.openUrl) phoneItems.openUrl = [](const std::string& url) { PlatformLinux::openUrl(url); };
}

// What the accessors hand out of the slots.

::Controllers::Preferences* Program::preferencesOf(::Controllers::PreferencesController& controller) {
  // Points into the controller, so the pointer is good only as long as the controller lives and
  // must not be kept past emptyControllers.
  return &controller.preferences;
}
void Program::savePreferencesOf(::Controllers::PreferencesController& controller) { controller.save(); }
RemoteFile::IRemoteFileContainer* Program::remoteFileContainerOf(RemoteFile::RemoteFileManager& manager) {
  // The conversion to the interface needs the full class, which is known here. downloadStatusOf
  // returns the same object under its other interface.
  return &manager;
}
RemoteFile::IDownloadStatus* Program::downloadStatusOf(RemoteFile::RemoteFileManager& manager) { return &manager; }
Streams::IStreamsController* Program::streamsOf(Streams::StreamsController& controller) { return &controller; }
std::shared_ptr<Phone::PhoneClient> Program::phoneClientOf(Phone::PhoneController& controller) {
  return controller.phoneClient();
}
std::shared_ptr<Meeting::BroadcasterController> Program::broadcasterOf(Meeting::MeetingController& controller) {
  return controller.broadcasterController();
}
int32_t Program::meetingStateOf(Meeting::MeetingController& controller) { return controller.meetingState(); }
std::shared_ptr<Meeting::IMeetingController> Program::meetingControllerOf(Meeting::MeetingController& controller) {
  // Requires that a shared_ptr already owns the controller, as make arranges; on an object without
  // such an owner shared_from_this throws std::bad_weak_ptr.
  return controller.shared_from_this();
}
phone_contacts::PhoneContacts* Program::phoneContactsOf(Contacts::ContactsController& controller) {
  return &controller.contacts();
}
Team::InviteClient* Program::inviteClientOf(::Controllers::TeamChatController& controller) {
  return controller.teamClient();
}

std::string userDisplayName() {
  auto account = App::getAccountController();
  if (!account) return {};
  // The reference is used while account keeps the controller alive. The blank is added
  // unconditionally, so a profile with both names empty gives " " and not an empty string.
  const auto& profile = account->getHostProfile();
  return profile.first_name + " " + profile.last_name;
}

}  // namespace Application
