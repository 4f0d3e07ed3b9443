#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <gtk/gtk.h>

#include "application/App.h"
#include "application/DesktopNotifications.h"
#include "application/TrayIcon.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingTypes.h"
#include "screen/CobrandController.h"
#include "screen/ScreenController.h"
#include "screen/Tray.h"
#include "teamchat/TeamChatController.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "application/TBService.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "meeting/MeetingController.h"
#include "screen/ScreenControlCommands.h"
#include "system/SessionWatch.h"
#include "system/SystemSessionController.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "reportissue/ReportIssueController.h"
#include "ui/ProgramWindows.h"
#include "ui/SciterHTTPRequest.h"
#include "ui/bridge/WebTarget.h"
#include "ui/gtk/GtkFrontEnd.h"
#include <stdexcept>
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/DirectorController.h"
#include "platform/PlatformLinux.h"
#include "platform/director/DirectorControllerX11.h"

extern char** environ;

namespace Application {

namespace {

gboolean onTerminationSignal(gpointer program) {
  auto& app = *static_cast<Program*>(program);
  // A second signal while the close is under way changes nothing.
  if (!app.isClosing()) app.closeUnattended();
  return G_SOURCE_CONTINUE;
}

// The user asks to close the main window. During a meeting the screen
// controller decides: it keeps the window and asks whether to leave. With
// no meeting the close goes on, and ends the program (below), whatever else
// is on screen.
bool onCloseRequest(const std::string& url) {
  if (url != ::Controllers::MainWindow::kUrl) return true;
  if (App::instance().isClosing()) return true;
  auto meeting = App::getMeetingController();
  auto screen = App::getScreenController();
  if (!meeting || meeting->state() == Meeting::kMeetingNone || !screen) return true;
  return screen->closeMainWindowRequest();
}

// The user closed the main window. With no meeting running nothing is left
// for the program to do: there is no tray from which the window could come
// back, so the program ends rather than run on invisibly.
void onWindowClosedByUser(const std::string& url) {
  // The report window is gone: the report may be opened again.
  if (url == ::Controllers::ReportIssueWindow::kUrl) {
    runOnUIThread([] {
      if (auto report = App::getReportIssueController()) report->notifyWindowClosed();
    });
    return;
  }
  if (url != ::Controllers::MainWindow::kUrl) return;
  // Not inside the window's own close.
  runOnUIThread([] {
    App& app = App::instance();
    if (app.isClosing()) return;
    auto meeting = App::getMeetingController();
    if (meeting && meeting->state() != Meeting::kMeetingNone) return;
    LOG_EVT("[exit] main window closed by the user");
    app.close(true, false);
  });
}

// Where a click on a notification leads.
class ClickTarget : public Notifications::ClickTarget {
 public:
  void showMainWindow() override {
    if (auto screen = App::getScreenController()) screen->showMainWindow(true);
  }
  void showAttendeeList() override {
    if (auto meeting = App::getMeetingController()) meeting->setAttendeeListShown(0x0101);
  }
  void openChat(const std::array<uint8_t, 16>& chatId) override {
    auto teamChat = App::getTeamChatController();
    auto screen = App::getScreenController();
    auto meeting = App::getMeetingController();
    constexpr int kMeetingScreen = 2;
    // The running meeting's own chat opens in the meeting's chat panel.
    if (teamChat && teamChat->meetingChatId == chatId && screen && screen->currentScreen() == kMeetingScreen &&
        meeting) {
      meeting->setChatShown(0x0101);
      return;
    }
    if (teamChat) teamChat->openChat(chatId);
  }
  void showSettings(int panel) override {
    if (auto screen = App::getScreenController()) screen->showSettings(panel);
  }
};

// The desktop's clipboard changed: the remote-control director of a shared
// screen hears of it.
void onClipboardOwnerChange(GtkClipboard*, GdkEvent*, gpointer) {
  auto meeting = App::getMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  auto sharing = conference ? conference->screenSharingController() : nullptr;
  if (auto director = sharing ? sharing->director() : nullptr) director->onClipboardChanged();
}

}  // namespace

struct AppLinux::Parts {
  std::unique_ptr<MessageWindow> messageWindow;
  // Lock, unlock, suspend and resume from logind.
  std::unique_ptr<::Controllers::SessionWatch> sessionWatch;
  // Notifications, the tray icon and its menu provider, the clipboard.
  ClickTarget clickTarget;
  std::unique_ptr<DesktopNotifications> notifications;
  std::unique_ptr<Screen::Tray> trayMenu;
  std::unique_ptr<TrayIcon> tray;
  std::vector<boost::signals2::scoped_connection> trayConnections;
  GtkClipboard* clipboard = nullptr;
  gulong clipboardHandler = 0;
  guint sigint = 0;
  guint sigterm = 0;
  guint sighup = 0;
};

AppLinux::AppLinux() : parts_(std::make_unique<Parts>()) {}

AppLinux::~AppLinux() = default;

void AppLinux::init() {
  Program::init();
  version_ = Utils::Version(QRV_VERSION_MAJOR, QRV_VERSION_MINOR, QRV_VERSION_PATCH);
  parts_->messageWindow = std::make_unique<MessageWindow>();
  // Real windows with a display, headless ones without; no window exists
  // before the start.
  uie::gtk::startFrontEnd();
  for (auto& [name, command] : Screen::controlCommands()) uie::gtk::setControlCommand(name, std::move(command));
  // Pages reach the web only at the hosts of the services.
  auto endpoints = [] {
    const ServiceSettings& s = serviceSettings();
    return std::vector<std::string>{s.webApiUrl, s.analyticsCollectorUrl, s.storageUrl};
  };
  uie::gtk::setWebEndpoints(endpoints);
  // The brand's banner and style come from its unpacked package.
  uie::gtk::setBrandFolder([] {
    auto cobrand = App::getCobrandController();
    if (!cobrand || cobrand->style().empty()) return std::string();
    return std::filesystem::path(cobrand->style()).parent_path().string();
  });
  // The background pictures, built-in and the user's own, and the users'
  // pictures and link previews' pictures the remote-file manager
  // downloaded, in the pages.
  uie::gtk::setPictureFolders([] {
    const auto& folders = Application::App::instance().folders;
    return std::vector<std::string>{folders.virtualBackgrounds.string(), folders.avatars.string(),
                                    folders.linkPreviews.string()};
  });
  // A damaged picture of the remote-file manager's (an avatar a crash cut
  // short) is fetched again.
  uie::gtk::setDamagedPictureHandler([](const std::string& file) {
    if (RemoteFile::IRemoteFileContainer* files = App::getRemoteFileContainer()) files->pictureDamaged(file);
  });
  // The pages' requests follow only redirects that stay within those hosts.
  ::Controllers::SciterHTTPRequestContainer::setRedirectCheck([endpoints](const std::string& url, std::string* why) {
    return uie::bridge::isAllowedWebTarget(url, endpoints(), why);
  });
  // The handlers run on the UI thread's context, so the close runs there too.
  parts_->sigint = g_unix_signal_add(SIGINT, onTerminationSignal, this);
  parts_->sigterm = g_unix_signal_add(SIGTERM, onTerminationSignal, this);
  // The terminal that started the program has closed.
  parts_->sighup = g_unix_signal_add(SIGHUP, onTerminationSignal, this);
  uie::gtk::setCloseRequestHandler(onCloseRequest);
  uie::gtk::setWindowClosedByUserHandler(onWindowClosedByUser);
}

bool AppLinux::start() {
  if (!Program::start()) return false;
  parts_->sessionWatch = std::make_unique<::Controllers::SessionWatch>(
      serviceSettings().systemBusAddress, [] { return App::getSystemSessionController(); });
  // Without logind the program runs on without the session reactions.
  if (!parts_->sessionWatch->start()) parts_->sessionWatch.reset();
  startDesktop();
  return true;
}

void AppLinux::startDesktop() {
  Parts& p = *parts_;
  p.notifications = std::make_unique<DesktopNotifications>();
  p.notifications->setClickTarget(&p.clickTarget);
  setNotificationCenter(p.notifications.get());

  if (!uie::gtk::hasDisplay()) {
    LOG_INF("[tray] No display: no tray icon");
    return;
  }
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  p.trayMenu = std::make_unique<Screen::Tray>();
  p.tray = std::make_unique<TrayIcon>(
      *p.trayMenu,
      TrayIcon::Hooks{[] {
                        auto screen = getScreenController();
                        return screen && screen->isBusy(0);
                      },
                      [] {
                        if (auto screen = getScreenController()) screen->showFromTray();
                      },
                      "Quorvane : " + std::to_string(version_.major) + "." + std::to_string(version_.minor) + "." +
                          std::to_string(version_.build)},
      program.parent_path() / "icons");
  TrayIcon* tray = p.tray.get();
  p.trayMenu->setIconStateSink([tray](int state) { return tray->setTrayIconState(state); });
  // The icon and the menu follow the meeting from here on.
  p.trayMenu->start();
  // The tests' control channel chooses menu items as the icon's menu does.
  Screen::Tray* menu = p.trayMenu.get();
  uie::gtk::setControlCommand("trayItem", [menu](const uie::Value& args) {
    const auto id = args.at(0).intReading();
    if (!id) throw std::runtime_error("trayItem wants an item id");
    menu->onCommand(*id);
    return std::string();
  });
  // The menu follows its items and the screen's busy state once the icon is
  // shown (a rebuild does nothing before); the icon appears when the look-up
  // of the tray host has answered, after the start.
  p.trayConnections.emplace_back(p.trayMenu->changed.connect([tray] { tray->rebuildMenu(); }));
  if (auto screen = getScreenController()) {
    p.trayConnections.emplace_back(screen->stateChanged.connect([tray] { tray->rebuildMenu(); }));
    // Until stopDesktop, which takes it back before the tray goes.
    Screen::ScreenController::Actions actions;
    actions.trayShown = [tray] { return tray->installed(); };
    actions.counterIcon = [tray](int count) {
      PlatformLinux::instance().showUnreadCount(count);
      tray->setCount(count);
    };
    screen->setActions(std::move(actions));
  }
  tray->install();
  // Remote control injects into and watches this desktop.
  Director::DirectorController::setMaker([] { return std::make_shared<Director::DirectorControllerX11>(); });
  p.clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (p.clipboard)
    p.clipboardHandler = g_signal_connect(p.clipboard, "owner-change", G_CALLBACK(onClipboardOwnerChange), nullptr);
}

void AppLinux::stopDesktop() {
  Director::DirectorController::setMaker(nullptr);
  Parts& p = *parts_;
  if (p.tray) {
    if (auto screen = getScreenController()) {
      Screen::ScreenController::Actions actions;
      actions.trayShown = [] { return false; };
      actions.counterIcon = [](int count) { PlatformLinux::instance().showUnreadCount(count); };
      screen->setActions(std::move(actions));
    }
  }
  if (p.clipboard && p.clipboardHandler) g_signal_handler_disconnect(p.clipboard, p.clipboardHandler);
  p.clipboard = nullptr;
  p.clipboardHandler = 0;
  p.trayConnections.clear();
  if (p.trayMenu) uie::gtk::setControlCommand("trayItem", {});
  p.tray.reset();
  p.trayMenu.reset();
  setNotificationCenter(nullptr);
  p.notifications.reset();
}

bool AppLinux::stop() {
  stopDesktop();
  parts_->sessionWatch.reset();
  return Program::stop();
}

void AppLinux::finalize() {
  Program::finalize();
  if (parts_->sigint) g_source_remove(parts_->sigint);
  if (parts_->sigterm) g_source_remove(parts_->sigterm);
  if (parts_->sighup) g_source_remove(parts_->sighup);
  parts_->sigint = parts_->sigterm = parts_->sighup = 0;
  uie::gtk::setCloseRequestHandler({});
  uie::gtk::setWindowClosedByUserHandler({});
  uie::gtk::stopFrontEnd();
  parts_->messageWindow.reset();
}

void AppLinux::closeDialogs() { uie::gtk::closeDialogs(); }

void AppLinux::setCaptureMethod(const std::string& method) {
  int number;
  if (method == "default") {
    number = 0;
  } else if (method == "dup") {
    number = 3;
  } else if (method == "gdi") {
    number = 1;
  } else {
    LOG_WRN("[capture_method] Unknown capture method");
    return;
  }
  if (auto capture = TBService::instance().screenCapture()) capture->setCaptureMethod(number);
  // A screen presented with the old method is presented again with the new
  // one once the stop has been reported.
  auto sharing = Meeting::currentScreenSharingController();
  if (sharing && sharing->state().mode == Meeting::ScreenSharingController::PresentingScreen) {
    sharing->stopPresenting();
    sharing->restartPending = true;
  }
}

void Program::quit(bool restart) {
  LOG_EVT("[exit] quitMessageLoop");
  postQuitMessage(0);
  if (!restart) return;
  LOG_EVT("[exit] restarting application.");
  std::error_code ec;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  int error = ec ? ec.value() : 0;
  if (!error) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--restart"), nullptr};
    pid_t pid = 0;
    error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  }
  if (error) {
    LOG_EVT("Restarting. Failed to launch new instance with last error %d", error);
    return;
  }
  LOG_EVT("Restarting. Successfully launched new instance");
}

}  // namespace Application
