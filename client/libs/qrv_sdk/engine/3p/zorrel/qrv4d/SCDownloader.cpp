#include "qrv4d/SCDownloader.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Files.h"
#include "common/Format.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"

namespace QRV4D {

namespace {

constexpr uint32_t kReceiveBuffer = 0x8000;

}  // namespace

SCDownloader::SCDownloader(ASIO::EventLoop& loop, const StorageSettings& settings)
    : ASIO::HTTPLoader(loop, nullptr, 4096), m_settings(settings) {
  setStreamBody(true);
  // File contents never reach the log.
  setLogBodyReads(false);
}

SCDownloader::~SCDownloader() { closeFile(); }

void SCDownloader::onDownloadError(uint32_t, int32_t, const char*) {}
void SCDownloader::onDownloadStateChanged(DownloadState) {}
void SCDownloader::onDownloadProgress(uint64_t) {}

// ---------------------------------------------------------------------------
// Starting, on the caller's thread

void SCDownloader::downloadFile(const std::string& localPath, const std::string& fileId) {
  if (m_state.load() != Idle) Exception::raisef("SCDownloader[%p] already started", static_cast<void*>(this));
  setURL(m_settings.url + "/files/" + fileId + "/data");
  // A new plug-in each time: the settings' credentials, nothing left over.
  if (Plugin* old = setPlugin(createStorageAuth(m_settings), false)) old->release();
  start(localPath);
}

void SCDownloader::downloadURL(const std::string& localPath, const std::string& url) {
  if (m_state.load() != Idle) Exception::raisef("SCDownloader[%p] already started", static_cast<void*>(this));
  setURL(url);
  // The storage credentials are for the storage service only.
  if (getPlugin() && !sameOriginAsStorage(url)) {
    if (Plugin* old = setPlugin(nullptr, false)) old->release();
  }
  start(localPath);
}

void SCDownloader::start(const std::string& localPath) {
  DownloadState idle = Idle;
  if (!m_state.compare_exchange_strong(idle, Started))
    Exception::raisef("SCDownloader[%p] already started", static_cast<void*>(this));
  m_localPath = localPath;
  RefObj::Ptr self(this);
  getEventLoop().post([self, this] { startStep(); });
}

bool SCDownloader::sameOrigin(const std::string& a, const std::string& b) {
  try {
    const Protocols::HTTP::URL storage(a);
    const Protocols::HTTP::URL target(b);
    return storage.scheme().length() == target.scheme().length() &&
           strncasecmp(storage.scheme().data(), target.scheme().data(), storage.scheme().length()) == 0 &&
           storage.host().length() == target.host().length() &&
           strncasecmp(storage.host().data(), target.host().data(), storage.host().length()) == 0 &&
           storage.getPort() == target.getPort();
  } catch (const std::exception&) {
    return false;
  }
}

void SCDownloader::resume() {
  RefObj::Ptr self(this);
  getEventLoop().post([self, this] { resumeStep(); });
}

void SCDownloader::reset() {
  closeFile();
  m_state = Idle;
  m_expectedSize = 0;
  m_written = 0;
  m_resumeExisting = false;
  m_rangeSent = false;
  m_localPath.clear();
  ASIO::BaseHTTPLoader::reset();
}

void SCDownloader::closeFile() {
  if (!m_file) return;
  std::fclose(m_file);
  m_file = nullptr;
}

// ---------------------------------------------------------------------------
// On the loop

void SCDownloader::setState(DownloadState state) {
  const DownloadState previous = m_state.load();
  if (state == previous) return;
  m_state = state;
  onDownloadStateChanged(previous);
  // The derived class may have moved on from the failure in the call.
  if (m_state.load() == Failed) close();
}

void SCDownloader::startStep() {
  setState(Opening);
  if (!openLocalFile(m_resumeExisting)) return;
  setState(Downloading);
  if (m_state.load() != Downloading) return;
  try {
    run();
  } catch (const std::exception& e) {
    onDownloadError(ErrorLoader, 0, e.what());
    setState(Failed);
  }
}

void SCDownloader::resumeStep() {
  if (!openLocalFile(true)) return;
  setState(Downloading);
  if (m_state.load() != Downloading) return;
  restart(true);
}

bool SCDownloader::openLocalFile(bool continueExisting) {
  if (!m_file) {
    if (continueExisting) {
      m_file = Utils::fopen(m_localPath, "ab");
      if (m_file) {
        std::fseek(m_file, 0, SEEK_END);
        const off_t size = ftello(m_file);
        m_written = size > 0 ? static_cast<uint64_t>(size) : 0;
      }
    }
    if (!m_file) {
      m_file = Utils::fopen(m_localPath, "wb");
      if (!m_file) {
        const int error = errno;
        onDownloadError(ErrorOpen, error, std::strerror(error));
        setState(Failed);
        return false;
      }
      m_written = 0;
    }
  }
  const uint64_t written = m_written.load();
  if (written != 0) onDownloadProgress(written);
  const uint64_t expected = m_expectedSize.load();
  if (expected != 0 && expected == written) {
    closeFile();
    setState(Done);
    return false;
  }
  return true;
}

void SCDownloader::writeHeaderTail(std::string& out) {
  const uint64_t written = m_written.load();
  m_rangeSent = written != 0;
  if (m_rangeSent) Utils::format(out, "Range: bytes=%llu-\r\n", static_cast<unsigned long long>(written));
  ASIO::HTTPLoader::writeHeaderTail(out);
}

void SCDownloader::prepareReceiveBuffer() {
  // Pieces are written out as they arrive: the buffer never needs to hold
  // the whole body.
  Utils::Buffer& buffer = getReadBuffer();
  if (buffer.capacity() < kReceiveBuffer) buffer.reserve(kReceiveBuffer);
}

bool SCDownloader::restartLocalFile() {
  LOG_WRN("SCDownloader[%p] range ignored by the server, [%s] starts again from its first byte",
          static_cast<void*>(this), m_localPath.c_str());
  closeFile();
  m_file = Utils::fopen(m_localPath, "wb");
  m_written = 0;
  if (!m_file) {
    const int error = errno;
    onDownloadError(ErrorOpen, error, std::strerror(error));
    setState(Failed);
    return false;
  }
  return true;
}

void SCDownloader::onBodyData(uint32_t count) {
  if (count == 0) return;
  Utils::Buffer& buffer = getReadBuffer();
  count = std::min(count, buffer.size());
  // Bytes past an announced length are not part of the file.
  uint32_t bytes = count;
  const ResponseHdr* response = getResponse();
  if (response && response->hasContentLength && getBodyReceived() > response->contentLength)
    bytes -= static_cast<uint32_t>(std::min<uint64_t>(bytes, getBodyReceived() - response->contentLength));
  if (m_state.load() < Done && m_file && bytes > 0) {
    if (std::fwrite(buffer.data(), 1, bytes, m_file) == bytes) {
      m_written += bytes;
      onDownloadProgress(m_written.load());
    } else {
      const int error = errno;
      onDownloadError(ErrorWrite, error, std::strerror(error));
      buffer.lshift(count);
      setState(Failed);
      return;
    }
  }
  buffer.lshift(count);
}

void SCDownloader::onStateChanged() {
  ASIO::HTTPLoader::onStateChanged();
  if (m_state.load() >= Done) return;
  if (getState() == StateBody) {
    const ResponseHdr* response = getResponse();
    const uint64_t length = response ? response->contentLength : 0;
    if (m_rangeSent && m_written.load() != 0 && response && response->status() != 206) {
      if (!restartLocalFile()) return;
      m_expectedSize = length;
      LOG_DBG("SCDownloader set file size as %llu", static_cast<unsigned long long>(length));
    } else if (m_expectedSize.load() == 0) {
      m_expectedSize = length + m_written.load();
      LOG_DBG("SCDownloader set file size as %llu", static_cast<unsigned long long>(m_expectedSize.load()));
    }
  } else if (getState() == StateFinished) {
    Utils::Buffer& rest = getReadBuffer();
    if (m_file && rest.size() > 0) {
      if (std::fwrite(rest.data(), 1, rest.size(), m_file) == rest.size()) {
        m_written += rest.size();
        onDownloadProgress(m_written.load());
      } else {
        const int error = errno;
        rest.setSize(0);
        onDownloadError(ErrorWrite, error, std::strerror(error));
        setState(Failed);
        return;
      }
      rest.setSize(0);
    }
    // A reply with an empty body still leaves the (empty) local file.
    bool flushed = true;
    int error = 0;
    if (m_file) {
      flushed = std::fflush(m_file) == 0;
      error = errno;
    }
    closeFile();
    if (!flushed) {
      onDownloadError(ErrorWrite, error, std::strerror(error));
      setState(Failed);
      return;
    }
    setState(Done);
  }
}

void SCDownloader::onLoadFailed(uint32_t kind, int32_t code, const std::string& text) {
  ASIO::HTTPLoader::onLoadFailed(kind, code, text);
  if (m_state.load() >= Done) return;
  closeFile();
  if (m_written.load() == 0) {
    LOG_EVT("SCDownloader remove empty file [%s]", m_localPath.c_str());
    Utils::unlink(m_localPath);
  }
  const uint32_t errorKind = kind == FailureConnection ? ErrorConnection
                             : kind == FailureResponse ? ErrorReply
                                                       : ErrorLoader;
  onDownloadError(errorKind, code, text.c_str());
  if (m_state.load() == Failed) return;
  const DownloadState before = m_state.load();
  m_state = Failed;
  onDownloadStateChanged(before);
  if (m_state.load() == Failed) close();
}

}  // namespace QRV4D
