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
#include <vector>

#include "common/Processor.h"
#include "remotefile/Attachment.h"
#include "remotefile/FileNames.h"
#include "remotefile/PictureThumbnail.h"
#include "teamchat/FileStorageClient.h"
#include "remotefile/RemoteFileInterfaces.h"

namespace Team {
class TeamChat;
}

namespace RemoteFile {

class RemoteFileManager : public std::enable_shared_from_this<RemoteFileManager>,
                          public IRemoteFileContainer,
                          public IDownloadStatus,
                          public FileStorage::FileStorageNotifications {
 public:
  RemoteFileManager();
  ~RemoteFileManager() override;

  // Follows the team-chat controller's arriving and changed messages.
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
  // Before start: whether start registers with the process's file-storage
  // client (true unless a test says otherwise).
  void setUseStorageClient(bool use) { useStorageClient_ = use; }

  // The attachment records, keyed by storage id.
  std::shared_ptr<Attachment> findAttachment(const std::string& key) const override;
  void clearAttachments() override;
  std::shared_ptr<PictureThumbnail> getThumbnail(const std::filesystem::path& picture) override;

  void onAttachmentChanged(const std::string& key, bool finished) override;
  void onAttachmentProgress(const std::string& key, double fraction) override;
  // Makes or updates a record for every file of an attachment message; the
  // chat may be null (the null chat key).
  void collectAttachments(Team::TeamChat* chat, UCC::UI::AMessage* message);
  // What the records are given; tests replace the desktop's and the chat
  // client's parts before the first record is made.
  AttachmentServices& attachmentServices() { return *services_; }
  // What the thumbnails are given (the same before the first one is made).
  ThumbnailServices& thumbnailServices() { return *thumbnailServices_; }

  // The storage client's reports of attachment downloads, from any thread;
  // they reach the records on the UI thread.
  void onDownloadFailed(const std::string& requestId, uint32_t kind, int32_t code, const std::string& message,
                        const std::string& storageId) override;
  void onDownloadProgress(const std::string& requestId, uint64_t received, uint64_t total,
                          const std::string& storageId) override;
  void onDownloadComplete(const std::string& requestId, uint64_t size, const std::string& storageId) override;

  // The data folders are made and the caches cleared (UI thread).
  boost::signals2::signal<void()> foldersReady;

 private:
  void onFoldersMade(const DataFolders& folders);
  void onDownloadEnded(const std::string& storageId, bool success);

  // Expires with the manager: what outlives it (thumbnails) asks this.
  std::shared_ptr<RemoteFileManager*> alive_ = std::make_shared<RemoteFileManager*>(this);
  bool useStorageClient_ = true;
  bool observing_ = false;
  std::shared_ptr<AttachmentServices> services_;
  std::shared_ptr<ThumbnailServices> thumbnailServices_;
  std::map<std::string, std::shared_ptr<Attachment>> attachments_;
  std::map<std::filesystem::path, std::shared_ptr<PictureThumbnail>> thumbnails_;
  std::vector<boost::signals2::scoped_connection> connections_;

  std::map<uint64_t, std::shared_ptr<AvatarFile>> avatars_;
  std::filesystem::path base_;
  std::function<void(const DataFolders&)> foldersSink_;
  DataFolders folders_;
  ASIO::Processor worker_{"FSMNGR"};
};

}  // namespace RemoteFile
