#include "remotefile/RemoteFileManager.h"

#include "common/Logger.h"

namespace RemoteFile {

void RemoteFileManager::init() {
  LOG_DBG("[remotefile] RemoteFileManager::init");
}

void RemoteFileManager::start() {
  LOG_DBG("[remotefile] RemoteFileManager::start");
  worker_.start();
}

void RemoteFileManager::stop() {
  LOG_DBG("[remotefile] RemoteFileManager::stop");
  worker_.stop(true);
}

std::shared_ptr<AvatarFile> RemoteFileManager::avatar(uint64_t subscriptionId) {
  auto& entry = avatars_[subscriptionId];
  if (!entry) {
    entry = std::make_shared<AvatarFile>();
    entry->subscriptionId = subscriptionId;
  }
  return entry;
}

}  // namespace RemoteFile
