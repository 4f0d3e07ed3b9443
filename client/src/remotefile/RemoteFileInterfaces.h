// What other components see of the remote-file manager.
#pragma once

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

namespace UCC::UI {
class AttachmentUploader;
}

namespace RemoteFile {

class Attachment;

// A link preview's picture, downloaded into the link-preview cache for the
// message that showed it.
struct LinkPreviewImage {
  std::string localPath;  // UTF-8
  std::string url;
  int32_t state = 1;
  std::array<uint8_t, 16> chatKey{};
  uint64_t messageTimestamp = 0;
};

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
  // The attachment record of a storage id, or empty. UI thread only.
  virtual std::shared_ptr<Attachment> findAttachment(const std::string& key) const {
    (void)key;
    return {};
  }
  // The link-preview picture of an image URL, or empty. UI thread only.
  virtual std::shared_ptr<LinkPreviewImage> findLinkPreviewImage(const std::string& url) const {
    (void)url;
    return {};
  }

  // Emitted on the UI thread.
  // The avatar picture of a subscription changed.
  boost::signals2::signal<void(uint64_t)> avatarChanged;
  // An attachment was made, updated, finished or failed.
  boost::signals2::signal<void(const std::string&)> attachmentChanged;
  // A download's throttled fraction.
  boost::signals2::signal<void(const std::string&, double)> attachmentProgress;
  // An upload moved on by a noticeable part of one of its files.
  boost::signals2::signal<void(UCC::UI::AttachmentUploader*)> uploadProgress;
  // A link-preview picture's download ended (its image URL).
  boost::signals2::signal<void(const std::string&)> linkPreviewImageChanged;
};

class IDownloadStatus {
 public:
  virtual ~IDownloadStatus() = default;
};

}  // namespace RemoteFile
