// What other components see of the remote-file manager.
#pragma once

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace UCC::UI {
class AttachmentUploader;
}

namespace RemoteFile {

class Attachment;
class PictureThumbnail;

// The common head of the files the manager downloads by URL.
struct RemoteFileRecord {
  enum State : int32_t { StateReady = 0, StatePending = 1, StateLoading = 2, StateNoAvatar = 3 };

  RemoteFileRecord() = default;
  // Ready when the local path is given, else pending.
  RemoteFileRecord(std::filesystem::path local, std::string from)
      : state(local.empty() ? StatePending : StateReady), url(std::move(from)) {
    setLocalPath(std::move(local));
  }
  void setLocalPath(std::filesystem::path local) {
    localPath = std::move(local);
    localPathUtf8 = localPath.string();
  }

  int32_t state = StatePending;
  std::filesystem::path localPath;
  std::string url;
  std::string localPathUtf8;
};

// The avatar picture of one subscription, or a built-in one.
struct AvatarFile : RemoteFileRecord {
  using RemoteFileRecord::RemoteFileRecord;
  uint64_t subscriptionId = 0;
  // From the avatars call's reply.
  bool showHeartBadge = false;
  // Set by the account controller on the signed-in user's own avatar: its
  // badge is then the account's, which accountHeartBadge answers (the
  // manager that made the record gives it; none: no badge).
  bool badgeFromAccount = false;
  std::function<bool()> accountHeartBadge;
  // Whether the pages draw the heart badge on this avatar.
  bool hasHeartBadge() const;
};

// The avatar key of a subscription id: its decimal prefix (0 for none).
inline uint64_t avatarKeyOf(const std::string& subscriptionId) {
  uint64_t key = 0;
  for (char c : subscriptionId) {
    if (c < '0' || c > '9') break;
    key = key * 10 + static_cast<uint64_t>(c - '0');
  }
  return key;
}

// A file another part of the client asked for by URL.
struct DownloadFile : RemoteFileRecord {
  using RemoteFileRecord::RemoteFileRecord;
};

// The picture of a link preview in a chat message.
struct LinkPreviewImage : RemoteFileRecord {
  using RemoteFileRecord::RemoteFileRecord;
  std::array<uint8_t, 16> chatKey{};
  uint64_t messageTimestamp = 0;
};

// A download another subsystem hands over whole (voicemail and recordings
// playback): the response goes to filePath, or into body without one.
struct RawRequest {
  enum State : int32_t { StateNew = 0, StateLoading = 1, StateDone = 2, StateFailed = 3 };
  int32_t state = StateNew;
  std::string url;
  std::string body;
  std::filesystem::path filePath;
  // The file is synced before it takes its name; one that is read once and
  // removed needs no sync.
  bool syncFile = true;
};

class IRemoteFileContainer {
 public:
  virtual ~IRemoteFileContainer() = default;

  // The entry of the subscription, whatever its state; an unknown id gets a
  // pending entry, asked for with the next avatars request; id 0 gives null.
  // UI thread only.
  virtual std::shared_ptr<AvatarFile> avatar(uint64_t subscriptionId) = 0;
  // The attachment record of a storage id; null when none was made.
  virtual std::shared_ptr<Attachment> findAttachment(const std::string& key) const = 0;
  std::shared_ptr<Attachment> getAttachment(const std::string& key) const { return findAttachment(key); }
  // Forgets every attachment record.
  virtual void clearAttachments() = 0;
  // The thumbnail of a local picture, made in memory on the first call.
  virtual std::shared_ptr<PictureThumbnail> getThumbnail(const std::filesystem::path& picture) = 0;
  // The built-in avatar of a kind (0 default, 1 telephone, 2 headset); null
  // for another kind.
  virtual std::shared_ptr<AvatarFile> getDefaultAvatar(int32_t kind) { (void)kind; return nullptr; }
  // The record of a link preview's picture; null when none was made.
  virtual std::shared_ptr<LinkPreviewImage> findLinkPreviewImage(const std::string& url) const {
    (void)url;
    return nullptr;
  }
  // The record of a file by URL; the first call starts its download and
  // answers null (ask again after downloadFileChanged).
  virtual std::shared_ptr<DownloadFile> getDownloadFile(const std::string& url) { (void)url; return nullptr; }
  // Starts the request; false when one for the same URL runs, or when it
  // could not start (rawRequestDone then follows with state 3).
  virtual bool startRawRequest(std::shared_ptr<RawRequest> request) { (void)request; return false; }
  // A file given out was found unreadable as a picture (empty, cut short):
  // an avatar's picture is removed and fetched again. UI thread only.
  virtual void pictureDamaged(const std::filesystem::path& file) { (void)file; }

  // Emitted on the UI thread.
  // The avatar picture of a subscription changed.
  boost::signals2::signal<void(uint64_t)> avatarChanged;
  // An attachment was made, updated, finished or failed, or its thumbnail
  // changed.
  boost::signals2::signal<void(const std::string&)> attachmentChanged;
  // A download's throttled fraction.
  boost::signals2::signal<void(const std::string&, double)> attachmentProgress;
  // An upload advanced (at most twenty times per file).
  boost::signals2::signal<void(UCC::UI::AttachmentUploader*)> uploadProgress;
  // A raw request ended, well (state 2) or not (3).
  boost::signals2::signal<void(std::shared_ptr<RawRequest>)> rawRequestDone;
  // The download of a link preview's picture ended; the picture's URL.
  boost::signals2::signal<void(const std::string&)> linkPreviewImageChanged;
  // The download of a file by URL ended; its URL.
  boost::signals2::signal<void(const std::string&)> downloadFileChanged;
};

// How attachments and thumbnails reach the signals.
class IDownloadStatus {
 public:
  virtual ~IDownloadStatus() = default;
  virtual void onAttachmentChanged(const std::string& key, bool finished) = 0;
  virtual void onAttachmentProgress(const std::string& key, double fraction) = 0;
};

}  // namespace RemoteFile
