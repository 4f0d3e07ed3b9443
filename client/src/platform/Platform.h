// The application's operating-system layer: per-user folders and files, and
// the start-up steps that read the preferences and set up the log.
#pragma once

#include <filesystem>
#include <string>

// Thread: UI thread.
class Platform {
 public:
  // "QRV" in $XDG_DATA_HOME (default ~/.local/share); not created here.
  static std::filesystem::path getAppDataFolder();
  // ".qrv" in $HOME.
  static std::filesystem::path getLogFolder();
  // The text of "QRV.json" in the data folder; empty when it cannot be read.
  static std::string readPreferences();
  // Opens "QRV.log" in the log folder with the mask that log_level selects,
  // names the calling thread "MAIN", then logs "New application instance"
  // and "Installation ID: " with the id.
  static void initLogging(const std::string& logLevel, const std::string& installationId);
  static void startCrashReporter();
  // The system proxy of the configuration server as "address:port", or empty.
  static std::string getConfigServerProxy();
};
