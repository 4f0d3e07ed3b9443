#include "platform/PlatformLinux.h"

#include <gtk/gtk.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/Logger.h"
#include "utils/LoggingSystem.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kDataFolderName = "QRV";
const char* const kPreferencesFileName = "QRV.json";
const char* const kLogFolderName = ".qrv";
const char* const kLogFileName = "QRV.log";

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

fs::path homeFolder() {
  const std::string home = envValue("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return "/";
}

Utils::Version kernelVersion() {
  Utils::Version version;
  utsname names{};
  if (::uname(&names) == 0)
    std::sscanf(names.release, "%d.%d.%d", &version.major, &version.minor, &version.build);
  return version;
}

// One KEY=value line of os-release, with the shell quoting removed.
std::string osReleaseValue(const std::string& key) {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in.is_open()) continue;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(key + "=", 0) != 0) continue;
      std::string value = line.substr(key.size() + 1);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      std::string unescaped;
      for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        unescaped += value[i];
      }
      return unescaped;
    }
    return {};
  }
  return {};
}

}  // namespace

PlatformLinux& PlatformLinux::instance() {
  static PlatformLinux platform;
  return platform;
}

PlatformLinux::PlatformLinux() : m_osVersion(kernelVersion()) {}

bool PlatformLinux::setBadge(int count) {
  // The dock's launcher entry of the desktop file the package installs.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    LOG_INF("[platform] setBadge(%d): no session bus (%s)", count, error ? error->message : "");
    if (error) g_error_free(error);
    return false;
  }
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count > 0 ? count : 0));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  const gboolean sent = g_dbus_connection_emit_signal(
      bus, nullptr, "/com/quorvane/Quorvane", "com.canonical.Unity.LauncherEntry", "Update",
      g_variant_new("(sa{sv})", "application://com.quorvane.Quorvane.desktop", &properties), &error);
  if (sent) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  if (!sent) {
    LOG_INF("[platform] setBadge(%d): %s", count, error ? error->message : "not sent");
    if (error) g_error_free(error);
  }
  g_object_unref(bus);
  return sent;
}

void PlatformLinux::flashWindow(int kind) {
  // The main window's urgency hint: kind 1 sets it, 0 clears it.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* role = gtk_window_get_role(window);
    if (role && std::strcmp(role, "main") == 0) gtk_window_set_urgency_hint(window, kind != 0);
  }
  g_list_free(windows);
}

void PlatformLinux::showUnreadCount(int count) {
  setBadge(count);
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* role = gtk_window_get_role(window);
    if (role && std::strcmp(role, "main") == 0)
      gtk_window_set_urgency_hint(window, count > 0 && !gtk_window_is_active(window));
  }
  g_list_free(windows);
}

fs::path PlatformLinux::getAppDataFolder() {
  // XDG base directories ignore relative values.
  fs::path base = envValue("XDG_DATA_HOME");
  if (base.empty() || base.is_relative()) base = homeFolder() / ".local" / "share";
  return base / kDataFolderName;
}

fs::path PlatformLinux::getCacheFolder() {
  fs::path base = envValue("XDG_CACHE_HOME");
  if (base.empty() || base.is_relative()) base = homeFolder() / ".cache";
  return base / kDataFolderName;
}

bool PlatformLinux::getPreferencesPath(fs::path& path) {
  const fs::path folder = getAppDataFolder();
  // ~/.local/share may not exist yet on a fresh account, so the parents are
  // made as well.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec && ec != std::errc::file_exists) {
      LOG_WRN("Error creating folder %s", folder.c_str());
      return false;
    }
    // It holds the preferences, their key and the pages' storage.
    ::chmod(folder.c_str(), 0700);
  }
  path = folder / kPreferencesFileName;
  return true;
}

PlatformLinux::FileRead PlatformLinux::readRegularFile(const fs::path& path, std::string& content,
                                                       std::string& error) {
  content.clear();
  // Non-blocking, so that opening a FIFO does not wait for a writer; what
  // is not a regular file is refused before anything is read from it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    error = std::strerror(code);
    return code == ENOENT ? FileRead::missing : FileRead::failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return FileRead::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode)    ? "a folder, not a file"
            : S_ISFIFO(st.st_mode) ? "a FIFO, not a regular file"
                                   : "not a regular file";
    ::close(fd);
    return FileRead::failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      content.clear();
      return FileRead::failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileRead::ok;
}

std::string PlatformLinux::readPreferences() {
  fs::path path;
  if (!getPreferencesPath(path)) return {};
  LOG_EVT("Reading preferences file %s", path.c_str());
  std::string content, error;
  switch (readRegularFile(path, content, error)) {
    case FileRead::ok:
      return content;
    case FileRead::missing:
      LOG_WRN("Error opening preferences file %s", path.c_str());
      return {};
    case FileRead::failed:
      break;
  }
  LOG_WRN("Error opening preferences file %s: %s", path.c_str(), error.c_str());
  return {};
}

fs::path PlatformLinux::getLogFolder() {
  // Where the log went once it was set up: the cache folder when the home
  // folder's could not be written.
  const fs::path& configured = LoggingSystem::instance().folder();
  return configured.empty() ? homeFolder() / kLogFolderName : configured;
}

fs::path PlatformLinux::getLogFilePath() { return getLogFolder() / kLogFileName; }

std::string PlatformLinux::getOSName() {
  const std::string pretty = osReleaseValue("PRETTY_NAME");
  if (!pretty.empty()) return pretty;
  utsname names{};
  if (::uname(&names) != 0) return "Linux";
  return std::string(names.sysname) + " " + names.release;
}

std::string PlatformLinux::getOSLanguage() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = envValue(name);
    if (!locale.empty()) break;
  }
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
    return "en";
  // language[_territory][.codeset][@modifier]
  size_t n = 0;
  while (n < locale.size() && std::islower(static_cast<unsigned char>(locale[n]))) ++n;
  const bool ends = n == locale.size() || locale[n] == '_' || locale[n] == '.' || locale[n] == '@';
  if (n < 2 || n > 3 || !ends) {
    LOG_WRN("Error returning OS language: %s", locale.c_str());
    return "en";
  }
  return locale.substr(0, n);
}

void PlatformLinux::openUrl(const std::string& url) {
  // The shell only puts xdg-open in the background so that nothing here
  // waits for the browser; the URL is its positional argument, never parsed
  // as shell text.
  const char* argv[] = {"sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh", url.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv),
                               environ);
  if (rc != 0) {
    LOG_WRN("[platform] cannot start xdg-open: %s", std::strerror(rc));
    return;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void PlatformLinux::copyToClipboard(const std::string& text) {
  // GTK owns the CLIPBOARD selection once its display is open; before the
  // window layer has opened one there is nothing to put the text on.
  if (!gdk_display_get_default()) {
    LOG_INF("[platform] copyToClipboard: no display; nothing copied");
    return;
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Kept by a clipboard manager, where one runs, after the program exits.
  gtk_clipboard_store(clipboard);
}

void PlatformLinux::initLogging(const std::string& logLevel, const std::string& installationId) {
  instance();
  LoggingSystem::instance().configure(homeFolder() / kLogFolderName, kLogFileName, logLevel, getCacheFolder());
  LOG_INF("New application instance");
  LOG_INF("Installation ID: %s", installationId.c_str());
}
