// What other components see of the remote-file manager.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace UCC::UI {
class AttachmentUploader;
}

namespace RemoteFile {

class Attachment;
class PictureThumbnail;

// The avatar picture of one subscription.
struct AvatarFile {
  uint64_t subscriptionId = 0;
  // The signed-in account's own avatar.
  bool ownAccount = false;
};

class IRemoteFileContainer {
 public:
  virtual ~IRemoteFileContainer() = default;

  // The entry of the subscription, made when there is none. UI thread only.
  virtual std::shared_ptr<AvatarFile> avatar(uint64_t subscriptionId) = 0;
  // The attachment record of a storage id; null when none was made.
  virtual std::shared_ptr<Attachment> findAttachment(const std::string& key) const = 0;
  std::shared_ptr<Attachment> getAttachment(const std::string& key) const { return findAttachment(key); }
  // Forgets every attachment record.
  virtual void clearAttachments() = 0;
  // The thumbnail of a local picture, made in memory on the first call.
  virtual std::shared_ptr<PictureThumbnail> getThumbnail(const std::filesystem::path& picture) = 0;

  // Emitted on the UI thread.
  // The avatar picture of a subscription changed.
  boost::signals2::signal<void(uint64_t)> avatarChanged;
  // An attachment was made, updated, finished or failed, or its thumbnail
  // changed.
  boost::signals2::signal<void(const std::string&)> attachmentChanged;
  // A download's throttled fraction.
  boost::signals2::signal<void(const std::string&, double)> attachmentProgress;
};

// How attachments and thumbnails reach the signals.
class IDownloadStatus {
 public:
  virtual ~IDownloadStatus() = default;
  virtual void onAttachmentChanged(const std::string& key, bool finished) = 0;
  virtual void onAttachmentProgress(const std::string& key, double fraction) = 0;
};

}  // namespace RemoteFile
