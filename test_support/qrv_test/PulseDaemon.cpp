#include "qrv_test/PulseDaemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qrv_test/TiedChild.h"

namespace qrv_test {

namespace {

bool canConnect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A loopback port that was free a moment ago.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the constructor points at the daemon, and the destructor restores.
const char* const kClientVariables[] = {"PULSE_SERVER", "PULSE_COOKIE", "PULSE_CLIENTCONFIG"};

}  // namespace

PulseDaemon::PulseDaemon(const std::vector<Sink>& sinks, size_t defaultSink, bool anonymous) {
  char pattern[] = "/tmp/qrv-pulse-XXXXXX";
  if (!::mkdtemp(pattern)) {
    m_error = "mkdtemp failed";
    return;
  }
  m_folder = pattern;
  const std::string socket = m_folder + "/native";

  std::ofstream script(m_folder + "/default.pa");
  for (const Sink& s : sinks) {
    script << "load-module module-null-sink sink_name=" << s.name
           << " rate=48000 channels=2 sink_properties=device.description=" << s.description << "\n";
    script << "load-module module-remap-source source_name=" << s.name << "_mic master=" << s.name
           << ".monitor source_properties=device.description=" << s.description << "-Mic\n";
  }
  if (defaultSink < sinks.size()) {
    script << "set-default-sink " << sinks[defaultSink].name << "\n";
    script << "set-default-source " << sinks[defaultSink].name << "_mic\n";
  }
  // A client of the same user is always let in over the local socket, so the
  // refusing server is reached over loopback TCP, where only a cookie counts.
  int tcpPort = 0;
  if (!anonymous) {
    tcpPort = freePort();
    script << "load-module module-native-protocol-tcp auth-anonymous=0 listen=127.0.0.1 port=" << tcpPort << "\n";
  }
  // Last, so a client that gets in finds every device in place.
  script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n";
  script.close();

  const std::string log = m_folder + "/daemon.log";
  // The daemon's own folders, no session bus and no display: with a display
  // and no bus address, D-Bus would start a session bus tied to the display
  // (where dbus-x11 is installed), living in this folder and outliving it.
  std::vector<std::string> env;
  for (const std::string& e : currentEnvironment()) {
    const std::string name = e.substr(0, e.find('='));
    if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" && name != "PULSE_RUNTIME_PATH" &&
        name != "PULSE_STATE_PATH" && name != "DBUS_SESSION_BUS_ADDRESS" && name != "DISPLAY" &&
        name != "AT_SPI_BUS_ADDRESS")
      env.push_back(e);
  }
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
    env.push_back(std::string(name) + "=" + m_folder);
  // As root the daemon warns that it is not meant for root, and runs. It
  // ends with the test, however the test ends (it never idles out on its
  // own).
  m_pid = spawnTied("pulseaudio",
                    {"pulseaudio", "-n", "--file=" + m_folder + "/default.pa", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes",
                     "--log-target=stderr", "--log-level=warn"},
                    env, [&] {
                      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                      if (fd >= 0) {
                        ::dup2(fd, 1);
                        ::dup2(fd, 2);
                      }
                      return true;
                    });
  if (m_pid < 0) {
    m_error = "pulseaudio could not be started";
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!canConnect(socket)) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_error = "pulseaudio exited: " + readFile(log);
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      m_error = "pulseaudio did not open its socket: " + readFile(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string server = anonymous ? "unix:" + socket : "tcp:127.0.0.1:" + std::to_string(tcpPort);
  for (const char* name : kClientVariables) {
    const char* value = std::getenv(name);
    m_saved.push_back({name, value != nullptr, value ? value : ""});
  }
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  // Keeps the client library from reading or writing the user's files.
  ::setenv("PULSE_COOKIE", (m_folder + "/cookie").c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
}

bool PulseDaemon::pactl(const std::vector<std::string>& commands) const {
  // The commands run side by side; each one's process id is kept as it
  // starts, since the shell's job list is empty inside a command
  // substitution, and a failure of any fails the whole.
  std::string script = "pids=; ";
  for (const std::string& c : commands) script += "pactl " + c + " >/dev/null 2>&1 & pids=\"$pids $!\"; ";
  script += "ok=0; for j in $pids; do wait $j || ok=1; done; exit $ok";
  return std::system(("/bin/sh -c '" + script + "'").c_str()) == 0;
}

PulseDaemon::~PulseDaemon() {
  // As they were: the tests' environment names no sound server at all.
  for (const Saved& saved : m_saved) {
    if (saved.set)
      ::setenv(saved.name, saved.value.c_str(), 1);
    else
      ::unsetenv(saved.name);
  }
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    // A daemon that does not stop within the grace time is killed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!m_folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
}

}  // namespace qrv_test
