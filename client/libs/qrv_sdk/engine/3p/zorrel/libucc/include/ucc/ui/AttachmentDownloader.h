// Saves one file of a message's attachment to a local path, by its storage
// id or by its publish address, through the storage downloader. The data go
// to "<path>.part", renamed to the path once whole; a transfer that breaks
// on the network is resumed after 5 s, then every 30 s, until data arrive
// again (which brings the 5 s back) or the application cancels, which
// deletes the part file. A publish address is only fetched over https under
// the network client's address policy, or on the storage service itself;
// otherwise the storage id is used, and without one the item fails.
//
// Threads: saveAs, cancel and the notifications to the client root on the
// chat client's loop; the transfer, saveFile and the file deletion on the
// network worker. Reference counted: the client root holds it until the
// application drops it; posted calls and the retry timer hold their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "common/RefObj.h"
#include "qrv4d/SCDownloader.h"
#include "ucc/Client.h"
#include "ucc/ui/AttachmentMessage.h"

namespace UCC::UI {

class AMessage;
class NetClient;

class AttachmentDownloader : public QRV4D::SCDownloader {
 public:
  enum State : uint32_t { kIdle = 0, kWaiting = 1, kDownloading = 2, kDone = 3, kFailed = 4, kCancelled = 5 };
  static constexpr uint32_t kFirstRetryMs = 5000;
  static constexpr uint32_t kRetryMs = 30000;

  // storage: the settings to download with (the server's when their URL is
  // set, else the configured ones).
  AttachmentDownloader(NetClient* client, AMessage* message, int32_t tag, const StorageInfo& storage);

  // Starts the download of one item; a downloader runs once.
  void saveAs(const std::string& path, uint32_t index);
  // Stops a download in progress and deletes the partial file.
  void cancel();
  // cancel, then the client root forgets the downloader.
  void cancelAndForget();
  // The folder of downloads without an explicit path.
  void setFolder(const std::string& folder) { m_folder = folder; }

  // The sender's item name as a plain file name: the last part of the
  // name, without control characters; "attachment" when nothing is left.
  static std::string safeName(const std::string& name);
  // Whether an item's publish address is fetched: over https (under the
  // address policy) or on the storage service itself.
  static bool usePublishURI(const std::string& uri, const std::string& storageURL);
  // Where the item goes: the explicit path, else the folder joined with
  // the item's safe name.
  std::string targetPath(uint32_t index) const;

  uint64_t messageTs() const { return m_messageTs; }
  int32_t index() const { return m_tag; }
  int32_t tag() const { return m_tag; }
  uint32_t downloadState() const { return m_dlState; }
  // The file entry saveAs works on, -1 before it; and the bytes of the
  // entries it saves. Chat loop only.
  int64_t currentItem() const { return m_currentItem; }
  uint64_t totalSize() const { return m_totalSize; }
  uint32_t retries() const;
  const AttachmentMessage& attachment() const { return m_attachment; }
  const StorageInfo& storage() const { return m_storage; }

 protected:
  ~AttachmentDownloader() override;

  void onDownloadError(uint32_t kind, int32_t code, const char* message) override;
  void onDownloadStateChanged(DownloadState previous) override;
  void onDownloadProgress(uint64_t written) override;

 private:
  class Timer;

  void saveFile();
  void fail(uint32_t kind, int32_t code, const std::string& text);
  void ui_onError(uint32_t kind, int32_t code, const std::string& text);
  void ui_onStateChanged(uint32_t state, uint32_t previous);
  void ui_onProgress(uint64_t bytes);
  void toUI(std::function<void(AttachmentDownloader*)> fn);
  void endIO();

  RefObj::Ptr m_client;
  RefObj::Ptr m_message;
  uint64_t m_messageTs;
  int32_t m_tag;
  AttachmentMessage m_attachment;
  StorageInfo m_storage;
  std::string m_folder;
  std::string m_path;
  std::deque<uint32_t> m_queue;
  std::atomic<uint32_t> m_dlState{kIdle};  // written on the chat loop, read by saveFile
  RefObj::Ptr m_retryTimer;
  uint64_t m_totalSize = 0;
  int64_t m_currentItem = -1;
  uint64_t m_doneSize = 0;
  uint64_t m_currentSize = 0;
  uint64_t m_sizeAtBreak = 0;  // bytes of the current item when it last broke
  bool m_ioRaised = false;
  // Worker side: the item's final path, the part file being written.
  std::string m_finalPath;
};

}  // namespace UCC::UI
