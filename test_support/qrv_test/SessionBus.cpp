/*
 * Builds a throwaway folder holding a bus configuration, starts dbus-daemon on it through
 * spawnTied and learns the bus address from a pipe on the daemon's standard output. The
 * constructor returns only once that address has been read, so a client can use it at once. The
 * destructor works from the same process id, address and folder: it quiets this program's own
 * connection, ends the daemon's process group, then deletes the folder.
 */
#include "qrv_test/SessionBus.h"

#include <gio/gio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "qrv_test/TiedChild.h"

namespace qrv_test {

namespace {

namespace fs = std::filesystem;

// The settings service's activation file, where the system keeps it.
constexpr const char* kSettingsService = "/usr/share/dbus-1/services/ca.desrt.dconf.service";

}  // namespace

SessionBus::SessionBus() {
  char pattern[] = "/tmp/qrv-bus-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  const fs::path folder(folder_);
  fs::create_directories(folder / "services");
  fs::create_directories(folder / "run");
  // The XDG base directory rules want a runtime folder that only its owner can enter, mode 0700; a
  // plain create follows the umask.
  fs::permissions(folder / "run", fs::perms::owner_all);
  std::error_code ec;
  // A failed copy is ignored through ec: the bus then starts without this service to activate.
  if (fs::exists(kSettingsService)) fs::copy_file(kSettingsService, folder / "services" / "ca.desrt.dconf.service", ec);
  std::ofstream(folder / "session.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir="
      << folder_
      << "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <servicedir>"
      << (folder / "services").string()
      << "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";

  // What the daemon starts keeps its files in the folder, never in the
  // user's home.
  std::vector<std::string> env;
  for (const std::string& e : currentEnvironment()) {
    const std::string name = e.substr(0, e.find('='));
    // The prefix test drops each XDG_ variable, so "XDG_DATA_HOME=/x" goes and the values appended
    // below are the sole entries for their names.
    if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "DBUS_SESSION_BUS_ADDRESS" &&
        name != "AT_SPI_BUS_ADDRESS")
      env.push_back(e);
  }
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    env.push_back(std::string(name) + "=" + folder_);
  env.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());

  const std::string daemonLog = (folder / "daemon.log").string();
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  // spawnTied returns after the exec, so the child's setpgid has already run and the destructor
  // can signal the group as -pid_.
  pid_ = spawnTied("dbus-daemon",
                   {"dbus-daemon", "--config-file=" + (folder / "session.conf").string(), "--nofork", "--nopidfile",
                    "--print-address=1"},
                   env, [&] {
                     ::setpgid(0, 0);
                     // What it says (activations, limits it may not raise)
                     // stays in its folder.
                     const int log = ::open(daemonLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                     if (log >= 0) ::dup2(log, 2);
                     ::dup2(out[1], 1);
                     ::close(out[0]);
                     ::close(out[1]);
                     // True even when the log could not be opened; standard error then stays the
                     // test's own.
                     return true;
                   });
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    throw std::runtime_error("dbus-daemon cannot be started");
  }
  // Blocks until the newline. With the parent's write end closed above, a daemon that exits early
  // gives end of file instead of a hang.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
  ::close(out[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
}

SessionBus::~SessionBus() {
  // GDBus ends a program with SIGTERM when its session bus goes away: where
  // this bus is the test program's own session bus, its connection is told
  // to stay quiet first.
  const char* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (current && address_ == current) {
    // GDBus shares one connection per bus type, so the flag set here reaches the one the program
    // already uses.
    if (GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(own, FALSE);
      g_object_unref(own);
    }
  }
  if (pid_ > 0) {
    // The daemon and the services it started.
    ::kill(-pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means still running; the daemon's exit is polled every 5 ms for up to 5 seconds before
    // SIGKILL.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-pid_, SIGKILL);
  }
  if (!folder_.empty()) {
    // With ec a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

}  // namespace qrv_test
