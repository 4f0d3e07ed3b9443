#include "update/UpdateManager.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "async/DeferTask.h"
#include "async/CancellablePeriodicTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "update/PlatformInstallerLinux.h"
#include "utils/ZipLib.h"

namespace Update {

namespace {

// The configuration server's host, lower case: the one host a file without
// a digest may come from.
std::string hostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  const size_t begin = scheme + 3;
  std::string host = url.substr(begin, url.find_first_of("/?#:", begin) - begin);
  if (host.find('@') != std::string::npos) return std::string();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

}  // namespace

UpdateManager::~UpdateManager() { stopWorker(); }

void UpdateManager::setDataFolder(const std::filesystem::path& folder) {
  changelogPath_ = folder / "changelog.txt";
  downloadFolder_ = folder / "downloaded";
  disableUpdatePath_ = folder / "disable_update";
  addonFolder_ = folder / "addons" / "video_effects";
  picturesFolder_ = folder / "virtual_backgrounds" / "default";
}

void UpdateManager::setWebConfigEnvironment(WebConfig::Environment environment) {
  webConfigEnvironment_ = std::move(environment);
  if (!webConfig_) return;
  webConfig_->dropAll();
  webConfig_ = WebConfig::create(&worker_, webConfigEnvironment_);
  const std::string host = hostOf(webConfigEnvironment_.configServerUrl);
  programInstaller_->trustedHost = host;
  addonInstaller_->trustedHost = host;
  imagesInstaller_->trustedHost = host;
  if (initialised_) init();
}

void UpdateManager::makeParts() {
  if (webConfig_) return;
  // The fetches and downloads run on this worker, started with the first part.
  if (!workerStarted_) {
    worker_.start();
    worker_.waitStarted();
    workerStarted_ = true;
  }
  webConfig_ = WebConfig::create(&worker_, webConfigEnvironment_);
  changelog_ = std::make_shared<Changelog>(&worker_);
  if (!platform_) platform_ = std::make_shared<Platform::InstallerLinux>();
  programInstaller_ = std::make_shared<Installer>(&worker_, platform_);
  if (!addonPlatform_) {
    auto linux = std::make_shared<Platform::AddonInstallerLinux>();
    linux->addonFolder = addonFolder_;
    addonPlatform_ = linux;
  }
  std::weak_ptr<UpdateManager> weak = weak_from_this();
  auto installedVersion = [weak] {
    auto self = weak.lock();
    return self ? self->recordedInstalledVersion() : std::string();
  };
  addonInstaller_ = std::make_shared<AddonInstaller>(&worker_, addonPlatform_);
  // The picture archive is only downloaded, never run.
  imagesInstaller_ = std::make_shared<AddonInstaller>(&worker_, nullptr);
  for (const auto& addon : {addonInstaller_, imagesInstaller_}) {
    addon->installedVersion = installedVersion;
    addon->addonFolder = addonFolder_;
  }
  const std::string host = hostOf(webConfigEnvironment_.configServerUrl);
  programInstaller_->trustedHost = host;
  addonInstaller_->trustedHost = host;
  imagesInstaller_->trustedHost = host;
}

std::shared_ptr<WebConfig> UpdateManager::webConfig() {
  makeParts();
  return webConfig_;
}

std::shared_ptr<Changelog> UpdateManager::changelog() {
  makeParts();
  return changelog_;
}

std::shared_ptr<Installer> UpdateManager::programInstaller() {
  makeParts();
  return programInstaller_;
}

std::shared_ptr<AddonInstaller> UpdateManager::addonInstaller() {
  makeParts();
  return addonInstaller_;
}

std::shared_ptr<AddonInstaller> UpdateManager::imagesInstaller() {
  makeParts();
  return imagesInstaller_;
}

void UpdateManager::init() {
  LOG_DBG("[update] UpdateManager::init");
  makeParts();
  initialised_ = true;
  connections_.clear();
  std::weak_ptr<UpdateManager> weak = weak_from_this();
  auto bind = [weak](auto f) {
    return [weak, f](auto... values) {
      if (auto self = weak.lock()) f(*self, values...);
    };
  };
  connections_.emplace_back(webConfig_->requestStarted.connect(bind([](UpdateManager& m) { m.checkStarted(); })));
  connections_.emplace_back(
      webConfig_->requestFinished.connect(bind([](UpdateManager& m, bool ok) { m.onConfigLoaded(ok); })));
  connections_.emplace_back(
      changelog_->loaded.connect(bind([](UpdateManager& m, bool ok) { m.changelogLoaded(ok); })));
  connections_.emplace_back(
      programInstaller_->launchStarting.connect(bind([](UpdateManager& m) { m.installerLaunching(); })));
  connections_.emplace_back(programInstaller_->downloadFinished.connect(bind([](UpdateManager& m, bool ok) {
    m.launchPending = false;
    m.installerDownloaded(ok);
  })));
  connections_.emplace_back(programInstaller_->progress.connect(
      bind([](UpdateManager& m, uint64_t done, uint64_t total) { m.installerProgress(done, total); })));
  connections_.emplace_back(
      addonInstaller_->launchStarting.connect(bind([](UpdateManager& m) { m.addonInstallerLaunching(); })));
  connections_.emplace_back(
      addonInstaller_->downloadFinished.connect(bind([](UpdateManager& m, bool ok) { m.onAddonDownloaded(ok); })));
  // Reaches the UI thread first: the installer posts it there.
  connections_.emplace_back(
      addonInstaller_->installFinished.connect(bind([](UpdateManager& m, bool ok) { m.onAddonInstalled(ok); })));
  connections_.emplace_back(addonInstaller_->progress.connect(
      bind([](UpdateManager& m, uint64_t done, uint64_t total) { m.addonProgress(done, total); })));
  connections_.emplace_back(
      addonInstaller_->launchFailed.connect(bind([](UpdateManager& m) { m.addonVerificationFailed(); })));
  connections_.emplace_back(
      imagesInstaller_->launchStarting.connect(bind([](UpdateManager& m) { m.addonInstallerLaunching(); })));
  connections_.emplace_back(
      imagesInstaller_->downloadFinished.connect(bind([](UpdateManager& m, bool ok) { m.onImagesDownloaded(ok); })));
  connections_.emplace_back(
      imagesInstaller_->installFinished.connect(bind([](UpdateManager& m, bool ok) { m.addonInstalled(ok); })));
  programInstaller_->closeApplication = [weak] {
    if (auto self = weak.lock())
      if (self->neighbours_.closeApplication) self->neighbours_.closeApplication();
  };
  changelog_->preferredLanguage = [weak] {
    auto self = weak.lock();
    return self ? self->settings().language : std::string();
  };
}

void UpdateManager::start() {
  LOG_DBG("[update] UpdateManager::start");
  makeParts();
  if (started_) return;
  started_ = true;
  {
    std::ifstream in(changelogPath_, std::ios::binary);
    if (in) {
      changelog_->filePath = changelogPath_;
      changelog_->changelogText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  const Settings s = settings();
  if (s.checkOnStart) checkUpdate("check_update");
  if (s.checkTimeout == 0) return;  // no periodic check
  std::weak_ptr<UpdateManager> weak = weak_from_this();
  // Ended at stop, so that the drain of the task list at exit finds nothing.
  periodicCheck_ = std::make_shared<async::cancellablePeriodicTask>(s.checkTimeout, [weak] {
    if (auto self = weak.lock()) self->checkUpdate("check_update");
  });
  async::task_list::add(periodicCheck_);
}

void UpdateManager::stop() {
  LOG_DBG("[update] UpdateManager::stop");
  if (periodicCheck_) periodicCheck_->cancel();
  stopWorker();
}

void UpdateManager::stopWorker() {
  // A task may still hold a part after this manager is gone; its requests
  // run on this worker, so they end before it does.
  if (webConfig_) webConfig_->dropAll();
  if (changelog_) changelog_->dropAll();
  if (programInstaller_) programInstaller_->dropAll();
  if (addonInstaller_) addonInstaller_->dropAll();
  if (imagesInstaller_) imagesInstaller_->dropAll();
  worker_.stop(true);
}

bool UpdateManager::isDisableUpdate() const {
  if (disableUpdatePath_.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(disableUpdatePath_, error);
}

void UpdateManager::checkUpdate(const std::string& action) {
  webConfig()->request(action, isDisableUpdate(), "");
}

void UpdateManager::onConfigLoaded(bool ok) {
  if (ok) {
    const WebConfig::Data& data = webConfig_->data;
    std::error_code error;
    const bool offered = data.action == "update_available" || data.action == "update";
    if (offered || !std::filesystem::exists(changelogPath_, error))
      changelog_->load(data.changelog_dir, settings().language, changelogPath_);
    if (data.action == "update" && !data.package.installer.empty()) {
      const std::filesystem::path target = downloadFolder_ / data.package.installer;
      const bool current = std::filesystem::exists(target, error) && !data.package.hash.empty() &&
                           md5OfFile(target) == data.package.hash;
      if (!current) programInstaller_->load(data.package.installer_url, downloadFolder_, data.package.installer);
    }
    // The add-on: whatever the verdict, only from its own entry and state.
    const WebConfig::Addon addon = webConfig_->videoEffectsAddon();
    if (!addon.id.empty() && !addon.images.empty() && needsBackgroundImages())
      imagesInstaller_->load(addon.images, downloadFolder_, "vb_images.zip");
    if (isAddonRequired(true, 2) && !addon.installer.empty())
      addonInstaller_->load(addon.installer_url, downloadFolder_, addon.installer);
  }
  checkFinished(ok);
}

void UpdateManager::installUpdate(const std::vector<std::string>& args, std::optional<WebConfig::Data> config) {
  LOG_DBG("[update] installUpdate");
  makeParts();
  InstallRequest request{shared_from_this(), args, std::move(config)};
  auto proceed = [](const InstallRequest& request) {
    request.manager->launchPending = true;
    request.manager->installerLaunching();
    async::defer([request] { request.manager->launchInstaller(request); }, 0);
  };
  if (!isAddonRequired(false, 2)) {
    proceed(request);
    return;
  }
  // The add-on is brought up to date first; the program's update follows its
  // end, whatever its outcome. A launch that is refused ends the wait (a
  // later request tries again), so that two waits never pile up.
  auto finished = std::make_shared<boost::signals2::scoped_connection>();
  auto refused = std::make_shared<boost::signals2::scoped_connection>();
  *finished = addonInstaller_->installFinished.connect([finished, refused, request, proceed](bool) {
    finished->disconnect();
    refused->disconnect();
    proceed(request);
  });
  *refused = addonInstaller_->launchFailed.connect([finished, refused] {
    LOG_WRN("[update] The add-on installer did not start; the update waits for the next request");
    finished->disconnect();
    refused->disconnect();
  });
  launchAddonInstaller(2, false, {});
}

void UpdateManager::launchInstaller(const InstallRequest& request) {
  std::vector<std::string> args = request.args;
  args.insert(args.end(), installerArgs.begin(), installerArgs.end());
  const WebConfig::Package& package = request.config ? request.config->package : webConfig_->data.package;
  Platform::Installer::LaunchParameters parameters;
  parameters.url = package.installer_url;
  parameters.folder = downloadFolder_;
  parameters.fileName = package.installer;
  parameters.args = std::move(args);
  parameters.md5 = package.hash;
  parameters.async = false;
  programInstaller_->launch(parameters);
}

std::string UpdateManager::recordedInstalledVersion() const {
  return neighbours_.addonRecord.installedVersion ? neighbours_.addonRecord.installedVersion() : installedVersion_;
}

std::string UpdateManager::recordedDownloadedVersion() const {
  return neighbours_.addonRecord.downloadedVersion ? neighbours_.addonRecord.downloadedVersion() : downloadedVersion_;
}

std::string UpdateManager::versionOrZero(const std::string& text) { return text.empty() ? "0.0.0" : text; }

Utils::Version UpdateManager::parseVersion(const std::string& text) {
  Utils::Version version;
  try {
    version.parse(versionOrZero(text));
  } catch (const std::exception&) {
    // A text edited by hand or sent by a server: nothing installed of it.
    return Utils::Version();
  }
  return version;
}

std::string UpdateManager::versionText(const Utils::Version& version) {
  char text[48];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu", static_cast<unsigned long>(version.major),
                static_cast<unsigned long>(version.minor), static_cast<unsigned long>(version.build));
  return text;
}

bool UpdateManager::sameVersion(const Utils::Version& a, const Utils::Version& b, bool ignoreBuild) {
  return a.major == b.major && a.minor == b.minor && (ignoreBuild || a.build == b.build);
}

bool UpdateManager::isAddonRequired(bool forDownload, int mode) {
  makeParts();
  const WebConfig::Addon addon = webConfig_->videoEffectsAddon();
  if (addon.id.empty()) {
    LOG_DBG("[addon][update] no addon data in config");
    return false;
  }
  const bool installed = addonInstaller_->isInstalled();
  const Utils::Version available = parseVersion(addon.version_value);
  const bool ignoreBuild = addon.version_force != "true";
  if (forDownload) {
    const bool present = addonInstaller_->isDownloaded() || installed;
    const Utils::Version downloaded = parseVersion(recordedDownloadedVersion());
    const bool required = mode == 0 ? !present : present && !sameVersion(downloaded, available, ignoreBuild);
    LOG_DBG("[addon][load] required=%d, downloaded_version=%s, update_available=%s, installed=%d", required ? 1 : 0,
            versionText(downloaded).c_str(), versionText(available).c_str(), present ? 1 : 0);
    return required;
  }
  const std::string installedText = versionOrZero(recordedInstalledVersion());
  const bool differs = !sameVersion(parseVersion(installedText), available, false);
  const bool required = mode == 0 ? !installed : installed && differs;
  LOG_DBG("[addon][update] required=%d (origi=%d, installed=%d, installed_version=%s, update_available=%s)",
          required ? 1 : 0, mode, installed ? 1 : 0, installedText.c_str(), versionText(available).c_str());
  return required;
}

bool UpdateManager::needsBackgroundImages() const {
  static const std::regex kPicture(".*\\.jpg");
  std::error_code error;
  // A folder that is missing or cannot be listed holds no picture.
  for (std::filesystem::directory_iterator it(picturesFolder_, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (std::regex_match(it->path().filename().string(), kPicture)) return false;
  }
  return true;
}

bool UpdateManager::launchAddonInstaller(int mode, bool force, const std::vector<std::string>& args) {
  makeParts();
  if (!force && !isAddonRequired(false, mode)) return false;
  std::vector<std::string> all = args;
  all.insert(all.end(), installerArgs.begin(), installerArgs.end());
  const WebConfig::Addon addon = webConfig_->videoEffectsAddon();
  Platform::Installer::LaunchParameters parameters;
  parameters.url = addon.installer_url;
  parameters.folder = downloadFolder_;
  parameters.fileName = addon.installer;
  parameters.args = std::move(all);
  // Checked against the digest the server sends; without one only a file
  // fetched over https from the update host is run.
  parameters.md5 = addon.hash;
  parameters.async = true;
  return addonInstaller_->launch(parameters);
}

void UpdateManager::onAddonDownloaded(bool ok) {
  if (ok) {
    const std::string version = webConfig_->videoEffectsAddon().version_value;
    if (neighbours_.addonRecord.setDownloadedVersion) neighbours_.addonRecord.setDownloadedVersion(version);
    else downloadedVersion_ = version;
    LOG_DBG("[addon][installer] updated downloaded_version=%s", version.c_str());
  }
  addonDownloaded(ok);
}

void UpdateManager::onAddonInstalled(bool ok) {
  if (ok) {
    const WebConfig::Addon addon = webConfig_->videoEffectsAddon();
    if (neighbours_.addonRecord.setInstalledVersion) neighbours_.addonRecord.setInstalledVersion(addon.version_value);
    else installedVersion_ = addon.version_value;
    LOG_DBG("[addon][installer] updated installed_version=%s", addon.version_value.c_str());
    if (isPlainFileName(addon.installer)) {
      std::error_code error;
      std::filesystem::remove(downloadFolder_ / addon.installer, error);
    }
  }
  addonInstalled(ok);
}

void UpdateManager::onImagesDownloaded(bool ok) {
  if (!ok) return;
  const std::filesystem::path archive = downloadFolder_ / "vb_images.zip";
  const std::string given = webConfig_->videoEffectsAddon().images_hash;
  // Nothing is unpacked unchecked: the digest the server sends, or without
  // one a download over https from the update host.
  bool checked = false;
  if (!given.empty()) {
    const std::string actual = md5OfFile(archive);
    checked = actual == given;
    if (!checked) LOG_FLT("[installer] Invalid MD5 hash - given: %s actual: %s", given.c_str(), actual.c_str());
  } else {
    checked = imagesInstaller_->isTrustedDownload();
    if (!checked) LOG_FLT("[installer] Refused \"vb_images.zip\": no MD5 given and not downloaded over https from the update host");
  }
  if (checked) {
    std::error_code error;
    std::filesystem::create_directories(picturesFolder_, error);
    ZipLib::extract(archive, picturesFolder_);
  }
  std::error_code error;
  std::filesystem::remove(archive, error);
}

UpdateManager::InstallerProgress UpdateManager::installerState() {
  makeParts();
  return {programInstaller_->loading, programInstaller_->launching,
          programInstaller_->progressFraction};
}

void UpdateManager::setInstallerState(const InstallerProgress& progress) {
  makeParts();
  programInstaller_->loading = progress.downloading;
  programInstaller_->launching = progress.launching;
  programInstaller_->progressFraction = progress.fraction;
}

}  // namespace Update
