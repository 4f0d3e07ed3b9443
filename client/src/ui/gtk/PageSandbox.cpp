#include "ui/gtk/PageSandbox.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "common/Logger.h"

namespace uie::gtk {
namespace {

// A D-Bus address value with its %XX escapes undone.
std::string unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Connects to a Unix socket by path or by abstract name; errno's text when
// it fails, empty when it connects.
std::string connectUnix(const std::string& name, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (name.empty() || name.size() + offset >= sizeof addr.sun_path) return "the socket's name is too long or empty";
  std::memcpy(addr.sun_path + offset, name.data(), name.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length);
  const int error = errno;
  ::close(fd);
  return result == 0 ? std::string() : std::string(std::strerror(error));
}

// The session bus, as GTK and the web engine find it (a reference of the
// program's own connection); null when there is none.
GDBusConnection* sessionBus() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  return bus;
}

// The session bus's accessibility bus, as the web engine asks for it; empty
// when it knows none.
std::string sessionAccessibilityBus(GDBusConnection* bus) {
  if (!bus) return {};
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                &error);
  std::string address;
  if (reply) {
    const gchar* value = nullptr;
    g_variant_get(reply, "(&s)", &value);
    if (value) address = value;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  return address;
}

}  // namespace

bool busAddressReachable(const std::string& address, std::string* why) {
  std::string failures;
  bool unixOnly = true;
  size_t start = 0;
  while (start <= address.size()) {
    const size_t end = std::min(address.find(';', start), address.size());
    const std::string entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    const size_t colon = entry.find(':');
    if (colon == std::string::npos || entry.compare(0, colon, "unix") != 0) {
      unixOnly = false;
      continue;
    }
    std::string path, abstract;
    size_t at = colon + 1;
    while (at <= entry.size()) {
      const size_t comma = std::min(entry.find(',', at), entry.size());
      const std::string pair = entry.substr(at, comma - at);
      at = comma + 1;
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = pair.substr(0, eq);
      if (key == "path") path = unescape(pair.substr(eq + 1));
      if (key == "abstract") abstract = unescape(pair.substr(eq + 1));
    }
    if (path.empty() && abstract.empty()) continue;
    const std::string failed = path.empty() ? connectUnix(abstract, true) : connectUnix(path, false);
    if (failed.empty()) return true;
    failures += (failures.empty() ? "" : "; ") + (path.empty() ? "@" + abstract : path) + ": " + failed;
  }
  // Nothing that could be tried failed, or another transport may serve.
  if (failures.empty() || !unixOnly) return true;
  if (why) *why = failures;
  return false;
}

AccessibilityBus findAccessibilityBus(const char* environment, const std::function<std::string()>& sessionAnswer,
                                      const std::function<bool(const std::string&, std::string*)>& reachable) {
  AccessibilityBus bus;
  bus.address = environment && *environment ? environment : sessionAnswer();
  if (bus.address.empty()) {
    bus.state = AccessibilityBus::State::Absent;
    return bus;
  }
  bus.state = reachable(bus.address, &bus.why) ? AccessibilityBus::State::Reachable
                                               : AccessibilityBus::State::Unreachable;
  return bus;
}

namespace {

// What the check found, said once the log has its file: the check runs
// before GTK starts, which is before the program has set its log up.
std::vector<std::pair<uint32_t, std::string>>& findings() {
  static std::vector<std::pair<uint32_t, std::string>> lines;
  return lines;
}

}  // namespace

void preparePageSandbox() {
  static bool done = false;
  if (done) return;
  done = true;
  GDBusConnection* session = sessionBus();
  const AccessibilityBus bus = findAccessibilityBus(
      std::getenv("AT_SPI_BUS_ADDRESS"), [session] { return sessionAccessibilityBus(session); }, busAddressReachable);
  if (bus.state != AccessibilityBus::State::Reachable) {
    // GTK's own bridge looks no further, and the pages connect to none.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
  }
  if (bus.state == AccessibilityBus::State::Unreachable) {
    // The engine takes a set address as it stands and gives its pages'
    // sandbox a proxy of it, binding the folder of its socket. An abstract
    // name has no folder to bind; nobody connects through that proxy, as
    // the pages are told of no bus.
    ::setenv("AT_SPI_BUS_ADDRESS", ("unix:abstract=qrv-no-accessibility-" + std::to_string(::getpid())).c_str(), 1);
    findings().emplace_back(Log::WRN, "[om] the accessibility bus " + bus.address + " cannot be reached (" + bus.why +
                                          "): the windows run without accessibility");
  } else if (bus.state == AccessibilityBus::State::Absent) {
    findings().emplace_back(Log::INF, "[om] no accessibility bus: the windows run without accessibility");
  }
  if (session) g_object_unref(session);
  if (!session && !std::getenv("GSETTINGS_BACKEND")) {
    // The desktop's settings (the file dialogs' own among them) are kept
    // through the session bus; without one every change would warn.
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    findings().emplace_back(Log::INF, "[om] no session bus: the desktop's settings are kept for this run only");
  }
  struct stat null {};
  if (::stat("/dev/null", &null) != 0 || !S_ISCHR(null.st_mode))
    findings().emplace_back(Log::FLT, "[om] /dev/null is not a device: the pages' sandbox cannot start");
  // Where the web engine runs it from.
  if (::access("/usr/bin/bwrap", X_OK) != 0)
    findings().emplace_back(Log::FLT, "[om] no bwrap: the pages' sandbox cannot start");
}

void reportPageSandbox() {
  for (const auto& [level, line] : findings()) {
    if (level == Log::WRN) LOG_WRN("%s", line.c_str());
    else if (level == Log::FLT) LOG_FLT("%s", line.c_str());
    else LOG_INF("%s", line.c_str());
  }
  findings().clear();
}

}  // namespace uie::gtk
