// The one tracker of file-storage transfers: it saves chat attachments under
// a request id, turns the chat model's transfer reports into notifications
// keyed by request id for its observers, and holds the storage settings and
// proxy its own stored-file downloads use.
//
// Thread: instance, saveAttachment and the transfer reports on the UI
// thread; the stored-file downloads' hooks on the client's own "asio" loop,
// which runs only once something starts it. The settings, the proxy, the
// loaders, the queue and the entering of a save are guarded by lock_; no
// observer is called while it is held.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/Observable.h"
#include "common/Processor.h"
#include "qrv4d/SCDownloader.h"
#include "qrv4d/SCUploader.h"
#include "qrv4d/StorageSettings.h"
#include "teamchat/TeamNotifications.h"

namespace FileStorage {

class FileStorageClient;

// What the observers hear, keyed by request id.
class IFileStorageClient {
 public:
  virtual ~IFileStorageClient() = default;
  virtual void onUploadFailed(const std::string& requestId, uint32_t value, int32_t code,
                              const std::string& message) = 0;
  virtual void onUploadStateChanged(const std::string& requestId, QRV4D::SCUploader::UploadState previous,
                                    QRV4D::SCUploader::UploadState state) = 0;
  virtual void onUploadProgress(UCC::UI::AttachmentUploader* uploader) = 0;
  virtual void onUploadBytes(const std::string& requestId, uint64_t sent, uint64_t total) = 0;
  virtual void onUploadComplete(const std::string& requestId, const std::string& storageId,
                                const std::string& fileName, const std::string& publishUri, uint64_t size) = 0;
  virtual void onDownloadFailed(const std::string& requestId, uint32_t kind, int32_t code, const std::string& message,
                                const std::string& storageId) = 0;
  virtual void onDownloadStateChanged(const std::string& requestId, QRV4D::SCDownloader::DownloadState previous,
                                      QRV4D::SCDownloader::DownloadState state, const std::string& storageId) = 0;
  virtual void onDownloadProgress(const std::string& requestId, uint64_t received, uint64_t total,
                                  const std::string& storageId) = 0;
  virtual void onDownloadComplete(const std::string& requestId, uint64_t size, const std::string& storageId) = 0;
};

// Every notification with an empty body; observers override what they use.
class FileStorageNotifications : public IFileStorageClient {
 public:
  void onUploadFailed(const std::string&, uint32_t, int32_t, const std::string&) override {}
  void onUploadStateChanged(const std::string&, QRV4D::SCUploader::UploadState,
                            QRV4D::SCUploader::UploadState) override {}
  void onUploadProgress(UCC::UI::AttachmentUploader*) override {}
  void onUploadBytes(const std::string&, uint64_t, uint64_t) override {}
  void onUploadComplete(const std::string&, const std::string&, const std::string&, const std::string&,
                        uint64_t) override {}
  void onDownloadFailed(const std::string&, uint32_t, int32_t, const std::string&, const std::string&) override {}
  void onDownloadStateChanged(const std::string&, QRV4D::SCDownloader::DownloadState,
                              QRV4D::SCDownloader::DownloadState, const std::string&) override {}
  void onDownloadProgress(const std::string&, uint64_t, uint64_t, const std::string&) override {}
  void onDownloadComplete(const std::string&, uint64_t, const std::string&) override {}
};

struct DownloadRequest {
  std::string requestId;  // empty: ignored
  std::string localPath;
  std::string reserved;
  std::string storageId;
  std::string url;  // used instead of the storage id when set
  int32_t fileIndex = 0;
  int32_t reservedNumber = 0;
  UCC::UI::AttachmentDownloader* downloader = nullptr;  // set: an attachment save
};

// Ties a loader to the client; a loader without a client reports nothing.
struct FileLoader {
  FileStorageClient* client = nullptr;
  std::string requestId;
};

// One stored-file download of the client; an unfinished one deletes its
// local file when it goes.
class FileDownloader : public QRV4D::SCDownloader, public FileLoader {
 public:
  FileDownloader(ASIO::EventLoop& loop, const QRV4D::StorageSettings& settings);

  uint64_t totalSize = 0;
  std::string storageId;

 protected:
  ~FileDownloader() override;
  void onDownloadError(uint32_t kind, int32_t code, const char* message) override;
  void onDownloadStateChanged(DownloadState previous) override;
  void onDownloadProgress(uint64_t received) override;
};

class FileStorageClient : public IFileStorageClient,
                          public gn::Observable<IFileStorageClient>,
                          public ASIO::Processor,
                          public Team::AttachmentLoaderListener {
 public:
  // Made on first use, on the UI thread; lives until the process ends.
  static FileStorageClient* instance();

  FileStorageClient();
  ~FileStorageClient() override;

  // Starts saving file entry index of the downloader's message to the path;
  // the request id it is tracked under (the given one, or a new random
  // UUID when empty), or empty when the downloader is missing or busy.
  std::string saveAttachment(UCC::UI::AttachmentDownloader* downloader, const std::string& path, int32_t index,
                             const std::string& requestId);
  // Downloads a stored file (by its URL when given, else by its storage id)
  // on the client's loop; the request id, or empty when it could not start.
  std::string downloadStoredFile(const std::string& requestId, const std::string& localPath,
                                 const std::string& storageId, const std::string& url);
  void startRequest(const DownloadRequest& request);

  void setStorageSettings(const QRV4D::StorageSettings& settings);
  QRV4D::StorageSettings storageSettings() const;
  void setProxy(const std::string& host, int32_t port);

  // --- Relay to the observers ---
  void onUploadFailed(const std::string& requestId, uint32_t value, int32_t code, const std::string& message) override;
  void onUploadStateChanged(const std::string& requestId, QRV4D::SCUploader::UploadState previous,
                            QRV4D::SCUploader::UploadState state) override;
  void onUploadProgress(UCC::UI::AttachmentUploader* uploader) override;
  void onUploadBytes(const std::string& requestId, uint64_t sent, uint64_t total) override;
  void onUploadComplete(const std::string& requestId, const std::string& storageId, const std::string& fileName,
                        const std::string& publishUri, uint64_t size) override;
  void onDownloadFailed(const std::string& requestId, uint32_t kind, int32_t code, const std::string& message,
                        const std::string& storageId) override;
  void onDownloadStateChanged(const std::string& requestId, QRV4D::SCDownloader::DownloadState previous,
                              QRV4D::SCDownloader::DownloadState state, const std::string& storageId) override;
  void onDownloadProgress(const std::string& requestId, uint64_t received, uint64_t total,
                          const std::string& storageId) override;
  void onDownloadComplete(const std::string& requestId, uint64_t size, const std::string& storageId) override;

  // --- The chat model's transfer reports ---
  void onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t sent) override;
  void onUploadFailed(UCC::UI::AttachmentUploader* uploader, uint32_t value, int32_t code,
                      const std::string& message) override;
  void onUploadFinished(UCC::UI::AttachmentUploader* uploader) override;
  void onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t received) override;
  void onDownloadFailed(UCC::UI::AttachmentDownloader* downloader, uint32_t value, int32_t code,
                        const std::string& message) override;
  void onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) override;

  // The request id a downloader's save is tracked under; empty when none.
  std::string requestIdOf(UCC::UI::AttachmentDownloader* downloader) const;
  size_t loaderCount() const;
  // Stops tracking the downloader's save (before the chat model drops it).
  void forget(UCC::UI::AttachmentDownloader* downloader);

 private:
  std::string uploadIdOf(UCC::UI::AttachmentUploader* uploader) const;
  void forget(UCC::UI::AttachmentUploader* uploader);
  // The loaders map loses the id; for an ended download the queue moves on.
  void ended(const std::string& requestId, bool download);

  mutable std::recursive_mutex lock_;
  QRV4D::StorageSettings settings_;
  std::string proxyHost_;
  int32_t proxyPort_ = 0;
  std::multimap<std::string, RefObj::Ptr> loaders_;  // FileDownloader
  std::multimap<std::string, UCC::UI::AttachmentUploader*> uploadIds_;
  std::multimap<UCC::UI::AttachmentUploader*, std::string> uploaders_;
  std::multimap<std::string, UCC::UI::AttachmentDownloader*> attachmentIds_;
  std::multimap<UCC::UI::AttachmentDownloader*, std::string> attachmentDownloaders_;
  std::deque<DownloadRequest> queue_;
};

}  // namespace FileStorage
