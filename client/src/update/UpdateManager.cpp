#include "update/UpdateManager.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "async/DeferTask.h"
#include "async/CancellablePeriodicTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "update/PlatformInstallerLinux.h"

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
}

void UpdateManager::setWebConfigEnvironment(WebConfig::Environment environment) {
  webConfigEnvironment_ = std::move(environment);
  if (!webConfig_) return;
  webConfig_->dropAll();
  webConfig_ = WebConfig::create(&worker_, webConfigEnvironment_);
  programInstaller_->trustedHost = hostOf(webConfigEnvironment_.configServerUrl);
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
  programInstaller_->trustedHost = hostOf(webConfigEnvironment_.configServerUrl);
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
  programInstaller_->closeApplication = [weak] {
    if (auto self = weak.lock())
      if (self->closeApplication) self->closeApplication();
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
  }
  checkFinished(ok);
}

void UpdateManager::installUpdate(const std::vector<std::string>& args, std::optional<WebConfig::Data> config) {
  LOG_DBG("[update] installUpdate");
  makeParts();
  InstallRequest request{shared_from_this(), args, std::move(config)};
  launchPending = true;
  installerLaunching();
  async::defer([request] { request.manager->launchInstaller(request); }, 0);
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
