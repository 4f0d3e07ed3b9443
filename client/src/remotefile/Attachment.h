// One file attached to one chat message: whether it is available, being
// downloaded, on disk, refused or failed, where it lies, and the user's
// actions on it (open, save a copy, cancel).
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ucc/ui/AMessage.h"

#include "ucc/ui/AttachmentMessage.h"

namespace async {
class deferTask;
}

namespace RemoteFile {

class PictureThumbnail;
struct ThumbnailServices;

enum AttachmentStatus : int32_t {
  AttachmentStatusNone = 0,
  AttachmentStatusReadyForDownload = 1,
  AttachmentStatusServerPending = 2,
  AttachmentStatusReady = 3,
  AttachmentStatusDownloading = 4,
  AttachmentStatusUnsafe = 5,
  AttachmentStatusTooBig = 6,
  AttachmentStatusFailed = 7,
};

// Why the last download of an attachment failed, as the user is told.
enum class DownloadFailure : int32_t {
  None = 0,
  DiskFull = 1,      // the folder's disk has no room left
  NotWritable = 2,   // the file cannot be made or written there
  NotAvailable = 3,  // the storage refused it or the transfer broke off
};

class Attachment;

// What an attachment needs of its surroundings.
struct AttachmentServices {
  // Hands the download of the file to the storage client; true when it was
  // accepted (the attachment then waits for onDownloadFinished).
  std::function<bool(Attachment&)> startDownload;
  // Stops the running download of the file.
  std::function<void(Attachment&)> stopDownload;
  // Opens the file with the desktop's program for its type; false when it
  // could not.
  std::function<bool(const std::filesystem::path&)> open;
  // The file's content type as the desktop sees it (empty when unknown).
  std::function<std::string(const std::filesystem::path&)> contentType;
  // The record changed.
  std::function<void(const std::string& key)> changed;
  // A download's fraction, at most once per 500 ms per attachment.
  std::function<void(const std::string& key, double fraction)> progress;
  // What the thumbnails of pictures are given.
  std::shared_ptr<const ThumbnailServices> thumbnails;
};

// The largest file that is downloaded: 300 MiB.
inline constexpr uint64_t kMaxAttachmentBytes = 314'572'800;

class Attachment {
 public:
  using Entry = UCC::UI::AttachmentMessage::File;
  using ChatKey = std::array<uint8_t, 16>;

  Attachment(const Entry& entry, uint64_t messageTimestamp, int32_t index, std::filesystem::path folder,
             ChatKey chatKey, std::shared_ptr<AttachmentServices> services);
  ~Attachment();
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  // Copies the entry and recomputes the state.
  void update(const Entry& entry);
  bool download();
  bool cancel();
  void onDownloadFinished(bool success);
  // The download ended without the file: the storage downloader's error kind
  // (1 the file cannot be made, 2 a write failed, 3 a refused reply, 4 a
  // broken connection) and code (the C library's error number for the first
  // two) tell why.
  void onDownloadFailed(uint32_t kind, int32_t code);
  // Why the last download failed; None once another starts or one succeeds.
  DownloadFailure failure() const { return failure_; }
  // The storage client's byte counts of the running download; the fraction
  // is reported at the end of a 500 ms interval that the first count opens.
  void onDownloadProgress(uint64_t received, uint64_t total);
  // The running download's fraction; 0 before its size is known, -1 when
  // no download runs.
  double progress() const;
  // The file on disk, only when ready.
  std::filesystem::path path() const;
  bool launch();
  // Copies the file to target, at once when it is on disk, else once the
  // download it starts has finished; the record changes with the outcome.
  bool saveTo(const std::filesystem::path& target);
  // Where the last copy went (empty while none was made or after one
  // failed), and why the last copy failed (None after one succeeded).
  const std::filesystem::path& savedTo() const { return savedTo_; }
  DownloadFailure saveFailure() const { return saveFailure_; }
  // The thumbnail of a picture on disk, made and loaded on the first call;
  // null for other files and while the picture is not on disk.
  std::shared_ptr<PictureThumbnail> thumbnail();

  int32_t state() const { return state_; }
  const Entry& entry() const { return entry_; }
  const std::string& key() const { return entry_.sid; }
  const std::string& fileName() const { return fileName_; }
  int32_t index() const { return index_; }
  uint64_t messageTimestamp() const { return messageTimestamp_; }
  const ChatKey& chatKey() const { return chatKey_; }
  bool launchPending() const { return launchPending_; }
  const std::filesystem::path& savePath() const { return savePath_; }

  std::filesystem::path folderPath() const;
  std::filesystem::path filePath() const;
  std::filesystem::path pathFilePath() const;

  // Refused types: programs and scripts this system or others run.
  static bool isBlockedName(const std::string& fileName);
  static bool isImageName(const std::string& fileName);
  bool isBlockedType() const;
  bool isImage() const { return isImageName(fileName_); }

 private:
  bool ensureFolder() const;
  // The copy itself, recording its outcome.
  bool copyTo(const std::filesystem::path& target);
  void stopProgressReports();
  bool onDisk();

  int32_t state_ = AttachmentStatusServerPending;
  bool launchPending_ = false;
  std::filesystem::path savePath_;
  std::filesystem::path savedTo_;
  DownloadFailure saveFailure_ = DownloadFailure::None;
  Entry entry_;
  std::string fileName_;
  int32_t index_;
  ChatKey chatKey_;
  uint64_t messageTimestamp_;
  std::filesystem::path folder_;
  bool downloading_ = false;
  DownloadFailure failure_ = DownloadFailure::None;
  uint64_t received_ = 0;
  uint64_t total_ = 0;
  std::shared_ptr<AttachmentServices> services_;
  std::shared_ptr<async::deferTask> progressReport_;
  std::shared_ptr<PictureThumbnail> thumbnail_;
};

}  // namespace RemoteFile
