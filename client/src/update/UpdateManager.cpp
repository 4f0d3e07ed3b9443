#include "update/UpdateManager.h"

#include "common/Logger.h"

namespace Update {

void UpdateManager::init() {
  LOG_DBG("[update] UpdateManager::init");
}

void UpdateManager::start() {
  LOG_DBG("[update] UpdateManager::start");
}

void UpdateManager::stop() {
  LOG_DBG("[update] UpdateManager::stop");
  worker_.stop(true);
}

void UpdateManager::installUpdate(const std::vector<std::string>& arguments) {
  LOG_DBG("[update] installUpdate");
  installRequests.push_back(arguments);
}

}  // namespace Update
