#include "update/UpdateManager.h"

#include <filesystem>
#include <system_error>

#include "common/Logger.h"

namespace Update {

void UpdateManager::init() {
  LOG_DBG("[update] UpdateManager::init");
}

void UpdateManager::start() {
  LOG_DBG("[update] UpdateManager::start");
}

UpdateManager::~UpdateManager() { stopWorker(); }

void UpdateManager::stop() {
  LOG_DBG("[update] UpdateManager::stop");
  stopWorker();
}

void UpdateManager::stopWorker() {
  // A task may still hold the remote configuration after this manager is
  // gone; its fetches run on this worker, so they end before it does.
  if (webConfig_) webConfig_->dropAll();
  worker_.stop(true);
}

std::shared_ptr<WebConfig> UpdateManager::webConfig() {
  if (!webConfig_) {
    // The fetches run on this manager's worker, started with the first one.
    if (!workerStarted_) {
      worker_.start();
      worker_.waitStarted();
      workerStarted_ = true;
    }
    webConfig_ = WebConfig::create(&worker_, webConfigEnvironment_);
  }
  return webConfig_;
}

bool UpdateManager::disableUpdate() const {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  return std::filesystem::exists(program.parent_path() / "disable_update", error);
}

void UpdateManager::installUpdate(const std::vector<std::string>& arguments) {
  LOG_DBG("[update] installUpdate");
  installRequests.push_back(arguments);
}

}  // namespace Update
