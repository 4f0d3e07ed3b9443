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

#include "application/App.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "application/TBService.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "meeting/MeetingController.h"
#include "screen/ScreenControlCommands.h"
#include "ui/ProgramWindows.h"
#include "ui/SciterHTTPRequest.h"
#include "ui/bridge/WebTarget.h"
#include "ui/gtk/GtkFrontEnd.h"

extern char** environ;

namespace Application {

namespace {

gboolean onTerminationSignal(gpointer) {
  App& app = App::instance();
  // A second signal while the close is under way changes nothing.
  if (!app.isClosing()) app.close(true, false);
  return G_SOURCE_CONTINUE;
}

// The user closed the main window. With no meeting running nothing is left
// for the program to do: there is no tray from which the window could come
// back, so the program ends rather than run on invisibly. During a meeting
// the meeting's own windows stay and a later start shows the main window
// again.
void onWindowClosedByUser(const std::string& url) {
  if (url != ::Controllers::MainWindow::kUrl) return;
  // Not inside the window's own close.
  runOnUIThread([] {
    App& app = App::instance();
    if (app.isClosing()) return;
    auto meeting = App::getMeetingController();
    if (meeting && meeting->state() != 0) return;
    LOG_EVT("[exit] main window closed by the user");
    app.close(true, false);
  });
}

}  // namespace

struct AppLinux::Parts {
  std::unique_ptr<MessageWindow> messageWindow;
  guint sigint = 0;
  guint sigterm = 0;
  guint sighup = 0;
};

AppLinux::AppLinux() : parts_(std::make_unique<Parts>()) {}

AppLinux::~AppLinux() = default;

void AppLinux::init() {
  App::init();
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
  // The pages' requests follow only redirects that stay within those hosts.
  ::Controllers::SciterHTTPRequestContainer::setRedirectCheck([endpoints](const std::string& url, std::string* why) {
    return uie::bridge::isAllowedWebTarget(url, endpoints(), why);
  });
  // The handlers run on the UI thread's context, so the close runs there too.
  parts_->sigint = g_unix_signal_add(SIGINT, onTerminationSignal, nullptr);
  parts_->sigterm = g_unix_signal_add(SIGTERM, onTerminationSignal, nullptr);
  // The terminal that started the program has closed.
  parts_->sighup = g_unix_signal_add(SIGHUP, onTerminationSignal, nullptr);
  uie::gtk::setWindowClosedByUserHandler(onWindowClosedByUser);
}

bool AppLinux::start() { return App::start(); }

bool AppLinux::stop() { return App::stop(); }

void AppLinux::finalize() {
  App::finalize();
  if (parts_->sigint) g_source_remove(parts_->sigint);
  if (parts_->sigterm) g_source_remove(parts_->sigterm);
  if (parts_->sighup) g_source_remove(parts_->sighup);
  parts_->sigint = parts_->sigterm = parts_->sighup = 0;
  uie::gtk::setWindowClosedByUserHandler({});
  uie::gtk::stopFrontEnd();
  parts_->messageWindow.reset();
}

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
}

void App::quit(bool restart) {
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
