#include "teamchat/FileStorageClient.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "common/Logger.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/NetClient.h"

namespace FileStorage {

namespace {
// Removes every entry under the key of the id map and every entry of the
// object from the reverse map.
template <class Object>
void forgetIn(std::multimap<std::string, Object*>& ids, std::multimap<Object*, std::string>& reverse, Object* object) {
  auto found = reverse.find(object);
  if (found == reverse.end()) return;
  ids.erase(found->second);
  reverse.erase(object);
}

// The storage id of the file entry the downloader works on; empty when its
// index lies outside the entries.
std::string storageIdOf(const UCC::UI::AttachmentDownloader* downloader) {
  const auto& files = downloader->attachment().files;
  const int64_t item = downloader->currentItem();
  return item >= 0 && static_cast<size_t>(item) < files.size() ? files[static_cast<size_t>(item)].sid : std::string();
}
}  // namespace

// --- FileDownloader --------------------------------------------------------

FileDownloader::FileDownloader(ASIO::EventLoop& loop, const QRV4D::StorageSettings& settings)
    : QRV4D::SCDownloader(loop, settings) {}

FileDownloader::~FileDownloader() {
  if (state() == Done) return;
  // An unfinished download leaves no partial file behind.
  closeFile();
  if (!localPath().empty()) std::remove(localPath().c_str());
}

void FileDownloader::onDownloadError(uint32_t kind, int32_t code, const char* message) {
  if (!client) return;
  const std::string text = message ? message : "";
  LOG_FLT(">>>>>>>>>>>>>>>>>>>>>> Download error(%u, %i, %s)", kind, code, text.c_str());
  client->onDownloadFailed(requestId, kind, code, text, storageId);
}

void FileDownloader::onDownloadStateChanged(DownloadState previous) {
  if (!client) return;
  const DownloadState now = state();
  LOG_INF(">>>>>>>>>>>>>>>>>>>>>> Download state changed to: %u (from %u)", static_cast<uint32_t>(now),
          static_cast<uint32_t>(previous));
  client->onDownloadStateChanged(requestId, previous, now, storageId);
  if (now == Done) client->onDownloadComplete(requestId, totalSize, storageId);
}

void FileDownloader::onDownloadProgress(uint64_t received) {
  if (!client) return;
  totalSize = expectedSize();
  LOG_DBG("Downloaded %llu of %llu bytes", static_cast<unsigned long long>(received),
          static_cast<unsigned long long>(totalSize));
  client->onDownloadProgress(requestId, received, totalSize, storageId);
}

// --- FileStorageClient -----------------------------------------------------

FileStorageClient* FileStorageClient::instance() {
  // Never destroyed: stored-file downloads and the chat model's reports may
  // still reach it while the process ends.
  static FileStorageClient* client = new FileStorageClient();
  return client;
}

FileStorageClient::FileStorageClient() : ASIO::Processor("asio") {
  settings_.ttl = 31536000;  // 365 days
  LOG_INF("FileStorageClient::FileStorageClient");
}

FileStorageClient::~FileStorageClient() { LOG_INF("FileStorageClient::~FileStorageClient"); }

void FileStorageClient::setStorageSettings(const QRV4D::StorageSettings& settings) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  settings_ = settings;
}

QRV4D::StorageSettings FileStorageClient::storageSettings() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return settings_;
}

void FileStorageClient::setProxy(const std::string& host, int32_t port) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  proxyHost_ = host;
  proxyPort_ = port;
}

std::string FileStorageClient::saveAttachment(UCC::UI::AttachmentDownloader* downloader, const std::string& path,
                                              int32_t index, const std::string& requestId) {
  std::string result;
  try {
    if (!downloader || downloader->downloadState() != 0) {
      LOG_FLT("FileStorageClient download error: downloader with status %d",
              downloader ? static_cast<int>(downloader->downloadState()) : -1);
      return std::string();
    }
    const std::string id = requestId.empty() ? UCC::UI::NetClient::newUUID() : requestId;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      attachmentIds_.emplace(id, downloader);
      attachmentDownloaders_.emplace(downloader, id);
      downloader->saveAs(path, static_cast<uint32_t>(index));
    }
    result = id;
  } catch (const std::exception& e) {
    result.clear();
    LOG_FLT("FileStorageClient download error: %s", e.what());
  }
  return result;
}

std::string FileStorageClient::downloadStoredFile(const std::string& requestId, const std::string& localPath,
                                                  const std::string& storageId, const std::string& url) {
  try {
    const std::string id = requestId.empty() ? UCC::UI::NetClient::newUUID() : requestId;
    QRV4D::StorageSettings settings;
    std::string proxy;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      settings = settings_;
      if (!proxyHost_.empty() && proxyPort_ > 0) proxy = proxyHost_ + ":" + std::to_string(proxyPort_);
    }
    RefObj::Ptr held = RefObj::Ptr::adopt(new FileDownloader(*this, settings));
    auto* loader = held.as<FileDownloader>();
    loader->client = this;
    loader->requestId = id;
    loader->storageId = storageId;
    if (!proxy.empty()) loader->setProxy(proxy);
    if (!url.empty())
      loader->downloadURL(localPath, url);
    else
      loader->downloadFile(localPath, storageId);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    loaders_.emplace(id, held);
    return id;
  } catch (const std::exception& e) {
    LOG_FLT("FileStorageClient download error: %s", e.what());
    return std::string();
  }
}

void FileStorageClient::startRequest(const DownloadRequest& request) {
  if (request.requestId.empty()) return;
  if (request.downloader)
    saveAttachment(request.downloader, request.localPath, request.fileIndex, request.requestId);
  else
    downloadStoredFile(request.requestId, request.localPath, request.storageId, request.url);
}

size_t FileStorageClient::loaderCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return loaders_.size();
}

std::string FileStorageClient::requestIdOf(UCC::UI::AttachmentDownloader* downloader) const {
  auto found = attachmentDownloaders_.find(downloader);
  return found == attachmentDownloaders_.end() ? std::string() : found->second;
}

std::string FileStorageClient::uploadIdOf(UCC::UI::AttachmentUploader* uploader) const {
  auto found = uploaders_.find(uploader);
  return found == uploaders_.end() ? std::string() : found->second;
}

void FileStorageClient::forget(UCC::UI::AttachmentUploader* uploader) { forgetIn(uploadIds_, uploaders_, uploader); }

void FileStorageClient::forget(UCC::UI::AttachmentDownloader* downloader) {
  forgetIn(attachmentIds_, attachmentDownloaders_, downloader);
}

// --- Report translation ----------------------------------------------------

void FileStorageClient::onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t sent) {
  if (uploaders_.count(uploader)) onUploadBytes(uploadIdOf(uploader), sent, uploader->totalSize());
  onUploadProgress(uploader);
}

void FileStorageClient::onUploadFailed(UCC::UI::AttachmentUploader* uploader, uint32_t value, int32_t code,
                                       const std::string& message) {
  if (!uploaders_.count(uploader)) return;
  onUploadFailed(uploadIdOf(uploader), value, code, message);
  forget(uploader);
}

void FileStorageClient::onUploadFinished(UCC::UI::AttachmentUploader* uploader) {
  if (!uploaders_.count(uploader)) return;
  const auto& files = uploader->attachment().files;
  const bool any = !files.empty();
  onUploadComplete(uploadIdOf(uploader), any ? files.front().sid : std::string(),
                   any ? files.front().name : std::string(), any ? files.front().publishURI : std::string(),
                   uploader->totalSize());
  forget(uploader);
}

void FileStorageClient::onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t received) {
  if (!attachmentDownloaders_.count(downloader)) return;
  onDownloadProgress(requestIdOf(downloader), received, downloader->totalSize(), storageIdOf(downloader));
}

void FileStorageClient::onDownloadFailed(UCC::UI::AttachmentDownloader* downloader, uint32_t value, int32_t code,
                                         const std::string& message) {
  if (!attachmentDownloaders_.count(downloader)) return;
  // A broken connection that the downloader waits to resume is no end: the
  // save stays tracked and reports on.
  if (downloader->downloadState() == UCC::UI::AttachmentDownloader::kWaiting) return;
  onDownloadFailed(requestIdOf(downloader), value, code, message, storageIdOf(downloader));
  forget(downloader);
}

void FileStorageClient::onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) {
  if (!attachmentDownloaders_.count(downloader)) return;
  onDownloadComplete(requestIdOf(downloader), downloader->totalSize(), storageIdOf(downloader));
  forget(downloader);
}

// --- Relay -----------------------------------------------------------------

void FileStorageClient::ended(const std::string& requestId, bool download) {
  std::optional<DownloadRequest> next;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    loaders_.erase(requestId);
    if (download && !queue_.empty()) {
      queue_.pop_front();
      if (!queue_.empty()) next = queue_.front();
    }
  }
  if (next) startRequest(*next);
}

void FileStorageClient::onUploadFailed(const std::string& requestId, uint32_t value, int32_t code,
                                       const std::string& message) {
  notify([=](IFileStorageClient* o) { o->onUploadFailed(requestId, value, code, message); });
  ended(requestId, false);
}

void FileStorageClient::onUploadStateChanged(const std::string& requestId, QRV4D::SCUploader::UploadState previous,
                                             QRV4D::SCUploader::UploadState state) {
  notify([=](IFileStorageClient* o) { o->onUploadStateChanged(requestId, previous, state); });
}

void FileStorageClient::onUploadProgress(UCC::UI::AttachmentUploader* uploader) {
  notify([=](IFileStorageClient* o) { o->onUploadProgress(uploader); });
}

void FileStorageClient::onUploadBytes(const std::string& requestId, uint64_t sent, uint64_t total) {
  notify([=](IFileStorageClient* o) { o->onUploadBytes(requestId, sent, total); });
}

void FileStorageClient::onUploadComplete(const std::string& requestId, const std::string& storageId,
                                         const std::string& fileName, const std::string& publishUri, uint64_t size) {
  LOG_INF("FileStorageClient uploaded file SID is [%s]", storageId.c_str());
  notify([=](IFileStorageClient* o) { o->onUploadComplete(requestId, storageId, fileName, publishUri, size); });
  ended(requestId, false);
}

void FileStorageClient::onDownloadFailed(const std::string& requestId, uint32_t kind, int32_t code,
                                         const std::string& message, const std::string& storageId) {
  notify([=](IFileStorageClient* o) { o->onDownloadFailed(requestId, kind, code, message, storageId); });
  ended(requestId, true);
}

void FileStorageClient::onDownloadStateChanged(const std::string& requestId,
                                               QRV4D::SCDownloader::DownloadState previous,
                                               QRV4D::SCDownloader::DownloadState state,
                                               const std::string& storageId) {
  notify([=](IFileStorageClient* o) { o->onDownloadStateChanged(requestId, previous, state, storageId); });
}

void FileStorageClient::onDownloadProgress(const std::string& requestId, uint64_t received, uint64_t total,
                                           const std::string& storageId) {
  notify([=](IFileStorageClient* o) { o->onDownloadProgress(requestId, received, total, storageId); });
}

void FileStorageClient::onDownloadComplete(const std::string& requestId, uint64_t size,
                                           const std::string& storageId) {
  notify([=](IFileStorageClient* o) { o->onDownloadComplete(requestId, size, storageId); });
  ended(requestId, true);
}

}  // namespace FileStorage
