// The Linux form of the platform layer: the per-user folders (XDG data
// folder, profile folder), the system's name, version and language, opening
// URLs, and the two start-up steps that read the preferences and set up the
// log file.
//
// Threads: the UI thread; only the instance's construction may race (it is a
// function-local static).
#pragma once

#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "common/Version.h"

class PlatformLinux : public Platform {
 public:
  // The one instance, built on first use and kept until exit.
  static PlatformLinux& instance();

  // The count on the dock's launcher entry: the session bus's
  // "com.canonical.Unity.LauncherEntry" "Update" signal for the installed
  // desktop file, with "count" and "count-visible" (false for 0). False,
  // with an INF line, without a session bus.
  bool setBadge(int count) override;
  // The main window's urgency hint (the window with the role "main"): set
  // for a kind other than 0, cleared for 0.
  void flashWindow(int kind) override;
  // The unread count: the dock's badge, and the main window's urgency hint
  // while there is any and the window does not have the focus (cleared at
  // 0 or once it has).
  void showUnreadCount(int count);
  // The share windows on the X display (ShareWindowsX11.cpp).
  void arrangeShareWindows(const ShareWindowHandles& windows, bool reset) override;
  void setClickThrough(uintptr_t window, bool clickThrough) override;
  void focusWindow(uintptr_t window) override;
  void keepAbove(uintptr_t window) override;

  // $XDG_DATA_HOME/QRV ($HOME/.local/share/QRV when unset); not created.
  static std::filesystem::path getAppDataFolder();
  // Creates the data folder (and missing parents) and answers the path of
  // "QRV.json" in it; false with a WRN line when the folder cannot be made.
  static bool getPreferencesPath(std::filesystem::path& path);
  // The preferences file's bytes; empty, with a WRN line, when there is no
  // folder or no readable file (the line gives the reason, except for a
  // file that does not exist yet).
  static std::string readPreferences();
  // Reads the whole of a regular file, without ever blocking on what the
  // path names: a FIFO, a device or a folder there is refused unread.
  // `error` says why when the answer is not ok.
  enum class FileRead { ok, missing, failed };
  static FileRead readRegularFile(const std::filesystem::path& path, std::string& content, std::string& error);
  // $XDG_CACHE_HOME/QRV ($HOME/.cache/QRV when unset); not created.
  static std::filesystem::path getCacheFolder();
  // $HOME/.qrv and the log file in it.
  static std::filesystem::path getLogFolder();
  static std::filesystem::path getLogFilePath();

  // The kernel release as major.minor.build (uname), read once.
  const Utils::Version& getOSVersion() const { return m_osVersion; }
  // The distribution's PRETTY_NAME from /etc/os-release, else uname's name.
  static std::string getOSName();
  // The two-letter language of LC_ALL, LC_MESSAGES or LANG (the first one
  // set); "en" for the C and POSIX locales and for values without one.
  static std::string getOSLanguage();

  // Hands the URL (or file) to xdg-open as one argument, without a shell,
  // and does not wait for it.
  static void openUrl(const std::string& url);
  // Sets the CLIPBOARD selection; UI thread. Without an open display (before
  // the window layer, or headless) a log line, nothing placed.
  static void copyToClipboard(const std::string& text);

  // Sets up the log file in getLogFolder() with the preference log_level,
  // then logs "New application instance" and the installation id.
  static void initLogging(const std::string& logLevel, const std::string& installationId);

 private:
  PlatformLinux();

  Utils::Version m_osVersion;
};
