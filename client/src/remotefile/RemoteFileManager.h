// Remote files; owns the file-system worker "FSMNGR", which makes the data
// folders and clears the caches at start.
// Thread: UI thread only, except where said.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/Processor.h"
#include "remotefile/FileNames.h"
#include "remotefile/RemoteFileInterfaces.h"

namespace RemoteFile {

class RemoteFileManager : public std::enable_shared_from_this<RemoteFileManager>, public IRemoteFileContainer, public IDownloadStatus {
 public:
  void init();
  // Starts the worker, which makes the data folders, hands them to the
  // application on the UI thread and then removes expired cache entries.
  void start();
  void stop();

  std::shared_ptr<AvatarFile> avatar(uint64_t subscriptionId) override;
  std::shared_ptr<AvatarFile> getAvatar(uint64_t subscriptionId) { return avatar(subscriptionId); }

  // The folders once made (ready set); empty before.
  const DataFolders& folders() const { return folders_; }
  // Before start: the data folder (the platform's per-user folder when
  // unset) and where the made folders go on the UI thread (the
  // application's copy when unset).
  void setDataFolder(std::filesystem::path base) { base_ = std::move(base); }
  void setFoldersSink(std::function<void(const DataFolders&)> sink) { foldersSink_ = std::move(sink); }

  // The avatar picture of a subscription changed (UI thread).
  boost::signals2::signal<void(uint64_t)> avatarChanged;
  // The data folders are made and the caches cleared (UI thread).
  boost::signals2::signal<void()> foldersReady;

 private:
  void onFoldersMade(const DataFolders& folders);

  std::map<uint64_t, std::shared_ptr<AvatarFile>> avatars_;
  std::filesystem::path base_;
  std::function<void(const DataFolders&)> foldersSink_;
  DataFolders folders_;
  ASIO::Processor worker_{"FSMNGR"};
};

}  // namespace RemoteFile
