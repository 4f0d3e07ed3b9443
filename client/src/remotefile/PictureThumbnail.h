// The thumbnail of one picture: at most 1000 x 800 pixels, kept as
// "thumbnail.jpg" with its sizes in "thumbnail.info" beside an attachment,
// and decoded in memory while a page shows it.
// Thread: load, requestImage and releaseImage on the UI thread; decoding,
// scaling and saving on the manager's worker (a thumbnail of no chat is made
// on the calling thread). snapshot from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "remotefile/ThumbnailInfo.h"

namespace uie {
class Image;
}

namespace RemoteFile {

class PictureThumbnail;

// Where thumbnails do their slow work and what they tell their
// surroundings; changed and handToChat run on the UI thread.
struct ThumbnailServices {
  // Runs the task on the manager's worker (not at all once it is gone).
  std::function<void(std::function<void()> task)> onWorker;
  // The thumbnail of the attachment with this storage id changed.
  std::function<void(const std::string& key)> changed;
  // A decoded picture is kept by the chat of the key until the chat's
  // pages release their thumbnails.
  std::function<void(const std::array<uint8_t, 16>& chatKey, std::shared_ptr<PictureThumbnail>)> handToChat;
};

// Paints a picture scaled into the whole of an opaque picture of the given
// size (transparent parts over white). Null when the size is not allowed.
class ImagePainter {
 public:
  static std::shared_ptr<uie::Image> paint(const uie::Image& source, uint32_t width, uint32_t height);
};

// Writes encoded bytes to a file, replacing it whole (a temporary file
// beside it renamed over it); logs and reports failure.
class ImageWriter {
 public:
  static bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
  // Files that depend on the ones before them: each is written beside its
  // place and synced (all at once), then they are put in place in order,
  // so that none is in place before those before it are on disk. Answers
  // how many are in place (the first failure stops the rest).
  static size_t writeInOrder(const std::vector<std::pair<std::filesystem::path, std::vector<uint8_t>>>& files);
};

class PictureThumbnail : public std::enable_shared_from_this<PictureThumbnail> {
 public:
  using ChatKey = std::array<uint8_t, 16>;
  enum State : int32_t { StateNone = 0, StateProcessing = 1, StateReady = 2 };

  struct Snapshot {
    int32_t state = StateNone;
    std::string key;
    ThumbnailInfo info;
    std::shared_ptr<uie::Image> picture;
  };

  // The null chat key marks a picture of no chat, made on the calling
  // thread; the others are made on the services' worker.
  PictureThumbnail(ChatKey chatKey, std::shared_ptr<const ThumbnailServices> services);
  PictureThumbnail(const PictureThumbnail&) = delete;
  PictureThumbnail& operator=(const PictureThumbnail&) = delete;

  // Starts the thumbnail once; later calls do nothing.
  void load(const std::string& key, const std::filesystem::path& folder, const std::filesystem::path& source);
  // Asks for the decoded picture again after a release.
  void requestImage();
  // Drops the decoded picture.
  void releaseImage();
  Snapshot snapshot() const;

  const ChatKey& chatKey() const { return chatKey_; }
  bool hasChat() const { return chatKey_ != ChatKey{}; }

  static constexpr const char* kPictureName = "thumbnail.jpg";
  static constexpr const char* kInfoName = "thumbnail.info";

 private:
  void makeThumbnail();
  void useOriginal(uint32_t width, uint32_t height, bool keepInfo, std::shared_ptr<uie::Image> picture);
  void fail();
  bool readInfo();
  void writeInfo();
  void reloadImage();
  void notifyChanged(const std::string& key);
  void handToChat();
  // The file's picture, logged under path when it cannot be read or decoded.
  // With width and height, they receive the picture's own size, and a
  // large JPEG may be decoded smaller, down to what its thumbnail needs.
  static std::shared_ptr<uie::Image> decodeFile(const std::filesystem::path& path, uint32_t* width = nullptr,
                                                uint32_t* height = nullptr);

  mutable std::mutex lock_;
  const ChatKey chatKey_;
  bool loadStarted_ = false;
  bool reloading_ = false;
  bool releasePending_ = false;
  int32_t state_ = StateNone;
  std::string key_;
  ThumbnailInfo info_;
  std::shared_ptr<uie::Image> picture_;
  std::filesystem::path folder_;
  std::filesystem::path source_;
  const std::shared_ptr<const ThumbnailServices> services_;
};

}  // namespace RemoteFile
