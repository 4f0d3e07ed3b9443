#include "remotefile/RemoteFileManager.h"

#include "application/AppRegistry.h"
#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "platform/PlatformLinux.h"

namespace RemoteFile {

namespace {

Application::App::DataFolders toApplication(const DataFolders& f) {
  Application::App::DataFolders out;
  out.downloads = f.downloads;
  out.avatars = f.avatars;
  out.voicemails = f.voicemail;
  out.attachments = f.attachments;
  out.addons = f.addons;
  out.linkPreviews = f.linkPreviewCache;
  out.videoEffects = f.videoEffects;
  out.virtualBackgrounds = f.virtualBackgrounds;
  out.ready = f.ready;
  return out;
}

}  // namespace

void RemoteFileManager::init() {
  LOG_DBG("[remotefile] RemoteFileManager::init");
}

void RemoteFileManager::start() {
  LOG_DBG("[remotefile] RemoteFileManager::start");
  worker_.start();
  const std::filesystem::path base = base_.empty() ? PlatformLinux::getAppDataFolder() : base_;
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  worker_.post([weak, base] {
    const DataFolders made = setUpFolders(base);
    const auto now = std::filesystem::file_time_type::clock::now();
    int removed = removeExpiredFiles(made.attachments, now);
    removed += removeExpiredFiles(made.linkPreviewCache, now);
    if (removed > 0) LOG_INF("[rfm] %d expired cache entries removed", removed);
    Application::runOnUIThread([weak, made] {
      if (auto self = weak.lock()) self->onFoldersMade(made);
    });
  });
}

void RemoteFileManager::onFoldersMade(const DataFolders& made) {
  folders_ = made;
  if (foldersSink_)
    foldersSink_(made);
  else
    Application::App::instance().setDataFolders(toApplication(made));
  foldersReady();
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
