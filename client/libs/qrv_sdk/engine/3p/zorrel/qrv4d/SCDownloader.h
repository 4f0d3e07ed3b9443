// Downloads one stored file of the file-storage service (the storage URL +
// "/files/" + id + "/data"), or any URL, into a local file. Each piece of the
// body is written as it arrives, a partly downloaded file is continued with
// a "Range" request, and a download that fails before its first byte removes
// the local file. Derived classes hear about errors, state changes and
// progress.
//
// Threads: downloadFile, downloadURL and resume may be called from any
// thread and only post their work; reset and everything else, every
// notification included, run on the event loop given at construction.
// Lifetime: reference-counted (RefObj); each posted step holds a reference.
// The file is never held in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/HTTPLoader.h"
#include "qrv4d/StorageSettings.h"

namespace QRV4D {

class SCDownloader : public ASIO::HTTPLoader {
 public:
  enum DownloadState : int32_t {
    Idle = 0,
    Started = 1,
    Opening = 2,  // the start step opens the local file
    Downloading = 3,
    Done = 200,  // the whole body is in the local file, which is closed
    Failed = 500,
  };

  // Error kinds of onDownloadError.
  enum ErrorKind : uint32_t {
    ErrorLoader = 0,
    ErrorOpen = 1,
    ErrorWrite = 2,
    ErrorReply = 3,
    ErrorConnection = 4,
  };

  SCDownloader(ASIO::EventLoop& loop, const StorageSettings& settings);

  // Both throw Exception "SCDownloader[%p] already started" unless idle, and
  // the URL parser's Exception for a malformed URL.
  void downloadFile(const std::string& localPath, const std::string& fileId);
  // Without credentials of its own: the storage credentials installed by an
  // earlier downloadFile go only to the storage service's own scheme, host
  // and port.
  void downloadURL(const std::string& localPath, const std::string& url);
  // Continues a failed or interrupted download from the end of the local
  // file.
  void resume();
  // Back to idle, on the loop; the settings and the plug-in stay.
  void reset() override;
  void closeFile();

  // A derived class sets this before a download to continue an existing
  // local file instead of replacing it.
  void setResumeExisting(bool on) { m_resumeExisting = on; }

  DownloadState state() const { return m_state.load(); }
  uint64_t written() const { return m_written.load(); }
  uint64_t expectedSize() const { return m_expectedSize.load(); }
  const std::string& localPath() const { return m_localPath; }
  // The URL has the storage service's scheme, host and port.
  bool sameOriginAsStorage(const std::string& url) const { return sameOrigin(m_settings.url, url); }
  // Both URLs have the same scheme, host and port; false for a malformed one.
  static bool sameOrigin(const std::string& a, const std::string& b);

 protected:
  ~SCDownloader() override;

  virtual void onDownloadError(uint32_t kind, int32_t code, const char* message);
  // The new state is state().
  virtual void onDownloadStateChanged(DownloadState previous);
  virtual void onDownloadProgress(uint64_t written);

  void writeHeaderTail(std::string& out) override;
  void prepareReceiveBuffer() override;
  void onBodyData(uint32_t count) override;
  void onStateChanged() override;
  void onLoadFailed(uint32_t kind, int32_t code, const std::string& text) override;

  // Opens (or continues) the local file; false when no request is to be
  // sent: the file cannot be opened, or it is complete already.
  bool openLocalFile(bool continueExisting);
  void setState(DownloadState state);

 private:
  void start(const std::string& localPath);
  void startStep();
  void resumeStep();
  // The reply is the whole file although a range was asked for: the local
  // file starts again from its first byte.
  bool restartLocalFile();

  std::atomic<DownloadState> m_state{Idle};
  const StorageSettings m_settings;
  std::string m_localPath;
  std::FILE* m_file = nullptr;
  bool m_resumeExisting = false;
  bool m_rangeSent = false;  // the request being answered carried "Range"
  std::atomic<uint64_t> m_expectedSize{0};
  std::atomic<uint64_t> m_written{0};
};

}  // namespace QRV4D
