// The update manager: checks the configuration server at start and every
// interval, keeps a required installer downloaded and checked, caches the
// release notes, and on request hands the installer over and closes the
// program. It owns the worker "UPDATE" on which every configuration fetch
// and download runs.
//
// Thread: UI thread only; the parts' reports reach it there. Always owned by
// a shared pointer (its connections and deferred work hold references).
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "update/Changelog.h"
#include "update/Installer.h"
#include "update/WebConfig.h"

namespace async {
class cancellablePeriodicTask;
}

namespace Update {

class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
 public:
  // What the manager reads of the preferences; the application fills it.
  struct Settings {
    bool checkOnStart = true;
    uint32_t checkTimeout = 3600000;  // ms; 0: no periodic check
    std::string language;             // "lang" of the section "general"
  };
  struct InstallRequest {
    std::shared_ptr<UpdateManager> manager;
    std::vector<std::string> args;
    std::optional<WebConfig::Data> config;
  };

  ~UpdateManager();

  void init();
  void start();
  void stop();

  // Before init: where the remote configuration is fetched from and what it
  // is told of this system.
  // A later call replaces the remote configuration with a fresh one.
  void setWebConfigEnvironment(WebConfig::Environment environment);
  const WebConfig::Environment& webConfigEnvironment() const { return webConfigEnvironment_; }
  // Before init: the per-user data folder ($XDG_DATA_HOME/QRV).
  void setDataFolder(const std::filesystem::path& folder);
  // Before start: the platform installer of the program (default: the
  // updater service, then the installer itself).
  void setPlatformInstaller(std::shared_ptr<Platform::Installer> platform) { platform_ = std::move(platform); }
  // Before the parts are made: the platform installer of the add-on
  // (default: its installer run into the add-on folder).
  void setAddonPlatformInstaller(std::shared_ptr<Platform::Installer> platform) {
    addonPlatform_ = std::move(platform);
  }

  // The add-on's recorded versions (the section "vb_addon" of the
  // preferences); without a store the manager keeps them in memory.
  struct AddonRecord {
    std::function<std::string()> installedVersion;
    std::function<std::string()> downloadedVersion;
    std::function<void(const std::string&)> setInstalledVersion;   // kept until the next save
    std::function<void(const std::string&)> setDownloadedVersion;  // saved at once
  };
  // What the manager asks of the application around it; set before init.
  struct Neighbours {
    AddonRecord addonRecord;
    // The update preferences; the defaults without it.
    std::function<Settings()> settingsSource;
    // Asked once the program's installer has been handed over.
    std::function<void()> closeApplication;
  };
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }

  // The parts, made on first use on the worker "UPDATE".
  std::shared_ptr<WebConfig> webConfig();
  std::shared_ptr<Changelog> changelog();
  std::shared_ptr<Installer> programInstaller();
  std::shared_ptr<AddonInstaller> addonInstaller();
  std::shared_ptr<AddonInstaller> imagesInstaller();
  ASIO::Processor& updateWorker() { return worker_; }

  // Updates are switched off while the file "disable_update" exists in the
  // per-user data folder; asked anew each time.
  bool isDisableUpdate() const;
  void checkUpdate(const std::string& action);
  // Launches the program update with the caller's arguments followed by
  // "-u 10"; with config, the installer that record describes.
  void installUpdate(const std::vector<std::string>& args, std::optional<WebConfig::Data> config = std::nullopt);

  // What the program installer does now.
  struct InstallerProgress {
    bool downloading = false;
    bool launching = false;
    double fraction = 0;  // 0 to 1, while downloading
  };
  InstallerProgress installerState();

  // The video-effects add-on.
  // The text itself, or "0.0.0" when it is empty.
  static std::string versionOrZero(const std::string& text);
  // A dotted version; a text that is none reads 0.0.0.
  static Utils::Version parseVersion(const std::string& text);
  static std::string versionText(const Utils::Version& version);
  static bool sameVersion(const Utils::Version& a, const Utils::Version& b, bool ignoreBuild);
  // forDownload: whether a newer add-on installer must be fetched; otherwise
  // whether the installed add-on must be installed again. Mode 0 asks about
  // an add-on that is absent, any other mode about one that is present.
  bool isAddonRequired(bool forDownload, int mode);
  // Runs the add-on's installer (downloading it first when it is missing);
  // without force only when the install rule asks for it.
  bool launchAddonInstaller(int mode, bool force, const std::vector<std::string>& args);
  // No ".jpg" picture is in the default pictures folder.
  bool needsBackgroundImages() const;
  const std::filesystem::path& addonFolder() const { return addonFolder_; }
  const std::filesystem::path& picturesFolder() const { return picturesFolder_; }
  void setInstallerState(const InstallerProgress& progress);

  const std::filesystem::path& changelogPath() const { return changelogPath_; }
  const std::filesystem::path& downloadFolder() const { return downloadFolder_; }
  const std::vector<std::string> installerArgs{"-u 10"};
  bool launchPending = false;

  boost::signals2::signal<void()> checkStarted;
  boost::signals2::signal<void(bool)> checkFinished;
  boost::signals2::signal<void(bool)> changelogLoaded;
  boost::signals2::signal<void()> installerLaunching;
  boost::signals2::signal<void(bool)> installerDownloaded;
  boost::signals2::signal<void(uint64_t, uint64_t)> installerProgress;
  boost::signals2::signal<void()> addonInstallerLaunching;
  boost::signals2::signal<void(bool)> addonInstalled;
  boost::signals2::signal<void(bool)> addonDownloaded;
  boost::signals2::signal<void(uint64_t, uint64_t)> addonProgress;
  // The add-on's installer was refused before it ran: its download does not
  // match the digest, or it could not be started.
  boost::signals2::signal<void()> addonVerificationFailed;

 private:
  Neighbours neighbours_;
  void makeParts();
  void onConfigLoaded(bool ok);
  void launchInstaller(const InstallRequest& request);
  void onAddonDownloaded(bool ok);
  void onAddonInstalled(bool ok);
  void onImagesDownloaded(bool ok);
  std::string recordedInstalledVersion() const;
  std::string recordedDownloadedVersion() const;
  Settings settings() const { return neighbours_.settingsSource ? neighbours_.settingsSource() : Settings(); }
  void stopWorker();

  ASIO::Processor worker_{"UPDATE"};
  WebConfig::Environment webConfigEnvironment_;
  std::filesystem::path changelogPath_;
  std::filesystem::path downloadFolder_;
  std::filesystem::path disableUpdatePath_;
  std::filesystem::path addonFolder_;
  std::filesystem::path picturesFolder_;
  std::shared_ptr<Platform::Installer> platform_;
  std::shared_ptr<Platform::Installer> addonPlatform_;
  std::shared_ptr<AddonInstaller> addonInstaller_;
  std::shared_ptr<AddonInstaller> imagesInstaller_;
  // Without a store: the recorded versions of this run.
  std::string installedVersion_;
  std::string downloadedVersion_;
  std::shared_ptr<WebConfig> webConfig_;
  std::shared_ptr<Changelog> changelog_;
  std::shared_ptr<Installer> programInstaller_;
  std::vector<boost::signals2::scoped_connection> connections_;
  std::shared_ptr<async::cancellablePeriodicTask> periodicCheck_;
  bool workerStarted_ = false;
  bool started_ = false;
  bool initialised_ = false;
};

}  // namespace Update
