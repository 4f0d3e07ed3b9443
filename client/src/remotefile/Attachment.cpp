/*
 * Tracks one chat attachment from the server's entry to a file on disk and drives its download
 * through the callbacks in services_. update() takes the entry and looks on disk first, so the
 * entry's status decides the state only when no file is found. download() hands the transfer out,
 * and onDownloadFinished or onDownloadFailed must later end it, with byte counts coming in
 * between. launch() and saveTo() act at once on a file that is present, and otherwise leave a
 * request that the end of the download carries out.
 */
#include "remotefile/Attachment.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "remotefile/FileNames.h"
#include "remotefile/PictureThumbnail.h"

namespace fs = std::filesystem;

namespace RemoteFile {

namespace {

// Returns the last extension with its dot: "a.tar.GZ" gives ".gz", and "README" gives an empty
// string.
std::string lowerExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold in non-ASCII names.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The error_code overload keeps an unreadable path from throwing; it simply counts as no regular
// file.
bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

Attachment::Attachment(const Entry& entry, uint64_t messageTimestamp, int32_t index, fs::path folder,
                       ChatKey chatKey, std::shared_ptr<AttachmentServices> services)
    : fileName_(sanitizeFileName(entry.name)),
      index_(index),
      chatKey_(chatKey),
      messageTimestamp_(messageTimestamp),
      folder_(std::move(folder)),
      services_(std::move(services)) {
  update(entry);
}

// The delayed progress report holds a raw this, so it must be cancelled before the object goes. A
// running transfer is stopped for the same reason: startDownload was given a reference to this
// object.
Attachment::~Attachment() {
  stopProgressReports();
  if (state_ == AttachmentStatusDownloading && downloading_ && services_ && services_->stopDownload)
    services_->stopDownload(*this);
}

fs::path Attachment::folderPath() const {
  if (entry_.sid.empty() || folder_.empty()) return {};
  return folder_ / sanitizeFileName(entry_.sid);
}

fs::path Attachment::filePath() const {
  const fs::path folder = folderPath();
  return folder.empty() ? fs::path() : folder / fileName_;
}

// The path file is a small text file holding the location of a copy kept elsewhere. It lies beside
// the download: with sid "a1" and name "x.pdf", both unchanged by sanitizing, they are a1/a1 and
// a1/x.pdf under folder_.
fs::path Attachment::pathFilePath() const {
  const fs::path folder = folderPath();
  return folder.empty() ? fs::path() : folder / sanitizeFileName(entry_.sid);
}

bool Attachment::isBlockedName(const std::string& fileName) {
  static const char* const blocked[] = {".exe", ".dmg", ".so",  ".dll",      ".ocx", ".bat", ".sys", ".desktop",
                                        ".sh",  ".run", ".appimage", ".jar", ".py"};
  const std::string ext = lowerExtension(fileName);
  if (ext.empty()) return false;
  return std::any_of(std::begin(blocked), std::end(blocked), [&](const char* b) { return ext == b; });
}

bool Attachment::isImageName(const std::string& fileName) {
  static const char* const images[] = {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".webp", ".gif"};
  const std::string ext = lowerExtension(fileName);
  return std::any_of(std::begin(images), std::end(images), [&](const char* i) { return ext == i; });
}

// Checks the name first, which needs no file, then the content type once a file exists. path() is
// empty unless the state is Ready, hence the fallback to filePath(). Before a download the answer
// therefore usually rests on the name alone, and launch() asks again afterwards.
bool Attachment::isBlockedType() const {
  if (isBlockedName(fileName_)) return true;
  // What the desktop would run, whatever the name says.
  if (!services_ || !services_->contentType) return false;
  const fs::path file = path().empty() ? filePath() : path();
  if (!isRegularFile(file)) return false;
  const std::string type = services_->contentType(file);
  static const char* const runnable[] = {"application/x-executable", "application/x-sharedlib",
                                         "application/x-pie-executable", "application/x-shellscript",
                                         "application/x-desktop", "application/x-msdownload",
                                         "application/vnd.microsoft.portable-executable"};
  // The substring test also catches types outside the list, such as "application/javascript".
  return std::any_of(std::begin(runnable), std::end(runnable), [&](const char* r) { return type == r; }) ||
         type.find("script") != std::string::npos;
}

bool Attachment::ensureFolder() const {
  const fs::path folder = folderPath();
  if (folder.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  // Asks the disk again instead of reading ec, so a folder that something else made in the
  // meantime counts as success.
  return fs::is_directory(folder, ec);
}

// Not a pure query: the second case writes the path file, so a later entry without localPath still
// leads to the sender's copy through the first case.
bool Attachment::onDisk() {
  const fs::path pathFile = pathFilePath();
  // a. a path file naming a file that exists
  if (!pathFile.empty() && isFileReady(pathFile)) {
    const std::string stored = readWhole(pathFile);
    if (!stored.empty() && isFileReady(fs::path(stored))) return true;
  }
  // b. the sender's own copy, remembered in the path file
  if (!entry_.sid.empty() && !entry_.localPath.empty() && isFileReady(fs::path(entry_.localPath)) &&
      ensureFolder()) {
    std::ofstream out(pathFile, std::ios::binary | std::ios::trunc);
    if (out) {
      out << entry_.localPath;
      return true;
    }
  }
  // c. the downloaded file
  const fs::path file = filePath();
  return !file.empty() && isFileReady(file);
}

void Attachment::update(const Entry& entry) {
  entry_ = entry;
  // A download in progress goes on; its end decides the state.
  if (downloading_ && state_ == AttachmentStatusDownloading) return;
  if (onDisk()) {
    if (state_ != AttachmentStatusDownloading) state_ = AttachmentStatusReady;
    return;
  }
  const fs::path pathFile = pathFilePath();
  std::error_code ec;
  // No usable file was found, so a leftover path file is dropped; path() would otherwise prefer it
  // to a later download.
  if (!pathFile.empty()) fs::remove(pathFile, ec);
  switch (entry_.status) {
    case UCC::UI::AttachmentMessage::kReady:
      if (isBlockedType()) {
        state_ = AttachmentStatusUnsafe;
      } else if (entry_.size > kMaxAttachmentBytes) {
        state_ = AttachmentStatusTooBig;
      } else {
        // Must be set before download(), which refuses while the state is still the initial
        // ServerPending. If the download is not accepted, this state stays.
        state_ = AttachmentStatusReadyForDownload;
        if (isImage()) download();
      }
      break;
    case UCC::UI::AttachmentMessage::kPending:
      state_ = AttachmentStatusServerPending;
      break;
    case UCC::UI::AttachmentMessage::kFailed:
      state_ = AttachmentStatusFailed;
      break;
    default:
      state_ = AttachmentStatusNone;
      break;
  }
}

bool Attachment::download() {
  if (state_ == AttachmentStatusServerPending || state_ == AttachmentStatusDownloading) return false;
  if (!ensureFolder()) return false;
  if (!services_ || !services_->startDownload) return false;
  // The name is taken anew only here, not in update(), and before startDownload, which may read it
  // from this object.
  fileName_ = sanitizeFileName(entry_.name);
  received_ = total_ = 0;
  if (!services_->startDownload(*this)) return false;
  // Reached only once the new download is accepted; a refused one keeps the earlier failure and
  // state.
  stopProgressReports();
  failure_ = DownloadFailure::None;
  downloading_ = true;
  state_ = AttachmentStatusDownloading;
  return true;
}

bool Attachment::cancel() {
  if (state_ != AttachmentStatusDownloading || !downloading_) return false;
  if (services_ && services_->stopDownload) services_->stopDownload(*this);
  stopProgressReports();
  downloading_ = false;
  state_ = AttachmentStatusReadyForDownload;
  // Cancelling also drops a waiting open or save, so a later download does not carry them out.
  launchPending_ = false;
  savePath_.clear();
  return true;
}

void Attachment::onDownloadProgress(uint64_t received, uint64_t total) {
  received_ = received;
  total_ = total;
  if (!downloading_ || progressReport_) return;
  // The first count starts the timer and later ones only update the numbers, so the report carries
  // the latest values. Resetting the pointer in the task lets the next count start another.
  progressReport_ = std::make_shared<async::deferTask>(500, [this] {
    progressReport_.reset();
    if (services_ && services_->progress) services_->progress(key(), progress());
  });
  async::task_list::add(progressReport_);
}

void Attachment::stopProgressReports() {
  if (progressReport_) progressReport_->cancel();
  progressReport_.reset();
}

void Attachment::onDownloadFinished(bool success) {
  stopProgressReports();
  downloading_ = false;
  state_ = success ? AttachmentStatusReady : AttachmentStatusFailed;
  // Both requests are copied and cleared before they are acted on, so each is carried out at most
  // once, and a failed download drops them.
  const bool launchNow = launchPending_;
  const fs::path saveTarget = savePath_;
  launchPending_ = false;
  savePath_.clear();
  if (success) {
    // With state_ already Ready, this makes path() return the new file, which launch() and
    // copyTo() rely on.
    entry_.localPath = filePath().string();
    if (launchNow) launch();
    if (!saveTarget.empty()) copyTo(saveTarget);
  }
  if (services_ && services_->changed) services_->changed(key());
}

void Attachment::onDownloadFailed(uint32_t kind, int32_t code) {
  // The storage downloader's kinds: 1 the file cannot be opened, 2 a write
  // to it failed.
  if ((kind == 1 || kind == 2) && (code == ENOSPC || code == EDQUOT))
    failure_ = DownloadFailure::DiskFull;
  else if (kind == 1 || kind == 2)
    failure_ = DownloadFailure::NotWritable;
  else
    failure_ = DownloadFailure::NotAvailable;
  // failure_ is set first because this call notifies changed, whose listener may read it.
  onDownloadFinished(false);
}

double Attachment::progress() const {
  if (state_ != AttachmentStatusDownloading || !downloading_) return -1;
  if (total_ == 0) return 0;
  // For example, 50 of 200 bytes gives 0.25.
  return double(received_) / double(total_);
}

// The entry's localPath wins, then the location stored in the path file, then the download's own
// place.
fs::path Attachment::path() const {
  if (state_ != AttachmentStatusReady) return {};
  if (!entry_.localPath.empty()) return fs::path(entry_.localPath);
  if (entry_.sid.empty()) return {};
  const std::string stored = readWhole(pathFilePath());
  return stored.empty() ? filePath() : fs::path(stored);
}

bool Attachment::launch() {
  if (isBlockedType()) return false;
  const fs::path file = path();
  if (isRegularFile(file)) return services_ && services_->open && services_->open(file);
  if (!launchPending_) {
    download();
    // Tests the state, not download()'s result, which is also false when a transfer was already
    // running; that one then serves the request. The false returned below can thus mean "opens
    // later".
    if (state_ == AttachmentStatusDownloading) launchPending_ = true;
  }
  return false;
}

std::shared_ptr<PictureThumbnail> Attachment::thumbnail() {
  if (state_ != AttachmentStatusReady || !isImage()) return nullptr;
  if (!thumbnail_) {
    thumbnail_ = std::make_shared<PictureThumbnail>(chatKey_, services_ ? services_->thumbnails : nullptr);
    thumbnail_->load(key(), folderPath(), path());
  }
  return thumbnail_;
}

// Needs the Ready state, since path() is otherwise empty and the copy fails. An existing target is
// overwritten.
bool Attachment::copyTo(const fs::path& target) {
  std::error_code ec;
  fs::copy_file(path(), target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    LOG_FLT("Attachment saveTo %s failed: %s", target.string().c_str(), ec.message().c_str());
    savedTo_.clear();
    saveFailure_ = ec.value() == ENOSPC || ec.value() == EDQUOT ? DownloadFailure::DiskFull
                                                                 : DownloadFailure::NotWritable;
    return false;
  }
  savedTo_ = target;
  saveFailure_ = DownloadFailure::None;
  return true;
}

bool Attachment::saveTo(const fs::path& target) {
  if (isRegularFile(path())) {
    const bool saved = copyTo(target);
    // The conversation tells where the copy went, or why it did not.
    if (services_ && services_->changed) services_->changed(key());
    return saved;
  }
  // The first target wins: while one is waiting, another saveTo() changes nothing and returns
  // false.
  if (savePath_.empty()) {
    download();
    if (state_ == AttachmentStatusDownloading) {
      savePath_ = target;
      // What an earlier copy did is no longer the news.
      savedTo_.clear();
      saveFailure_ = DownloadFailure::None;
    }
  }
  return false;
}

}  // namespace RemoteFile
