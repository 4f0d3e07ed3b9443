#include "ucc/ui/AttachmentDownloader.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/AddressPolicy.h"
#include "common/Files.h"
#include "common/HTTPSecrets.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "common/UTF8.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/UITimer.h"

namespace UCC::UI {

namespace {

// The refusal of the address policy, as the connection reports it.
bool isAddressRefusal(const std::string& text) {
  return text.rfind("Address refused", 0) == 0 || text.find("] refused") != std::string::npos;
}

bool isHTTPS(const std::string& url) {
  try {
    const Protocols::HTTP::URL parsed(url);
    const std::string scheme = parsed.scheme().str();
    return strcasecmp(scheme.c_str(), "https") == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

class AttachmentDownloader::Timer : public UITimer {
 public:
  Timer(NetClient* client, AttachmentDownloader* owner) : UITimer(client, 0), downloader(owner) { m_once = true; }
  bool onTimer() override {
    if (!downloader || downloader->m_dlState != kWaiting)
      return false;
    downloader->m_dlState = kDownloading;
    downloader->resume();
    return false;
  }
  AttachmentDownloader* downloader;  // cleared by the downloader's destructor
  uint32_t retries = 0;
};

AttachmentDownloader::AttachmentDownloader(NetClient* client, AMessage* message, int32_t tag,
                                           const StorageInfo& storage)
    : SCDownloader(client->worker(), AttachmentUploader::settingsOf(storage)),
      m_client(client),
      m_message(message),
      m_messageTs(message->ts.value),
      m_tag(tag),
      m_attachment(message),
      m_storage(storage) {
  QRV_LOG(Log::MA1, "UCC::UI::AttachmentDownloader[%p]::AttachmentDownloader(%llu, %i)", static_cast<void*>(this),
          static_cast<unsigned long long>(m_messageTs), m_tag);
  m_retryTimer = RefObj::Ptr::adopt(new Timer(client, this));
}

AttachmentDownloader::~AttachmentDownloader() {
  auto* timer = m_retryTimer.as<Timer>();
  timer->downloader = nullptr;
  timer->stop();
  QRV_LOG(Log::MA1, "UCC::UI::AttachmentDownloader[%p]::~AttachmentDownloader(%llu, %i)", static_cast<void*>(this),
          static_cast<unsigned long long>(m_messageTs), m_tag);
}

uint32_t AttachmentDownloader::retries() const { return m_retryTimer.as<Timer>()->retries; }

std::string AttachmentDownloader::safeName(const std::string& name) {
  std::string last = name;
  const size_t slash = last.find_last_of("/\\");
  if (slash != std::string::npos)
    last = last.substr(slash + 1);
  // Controls, escape sequences and direction characters go the way they go
  // for every name that is shown or saved.
  std::string out = Utils::neutralizeText(last);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  while (!out.empty() && out.front() == ' ')
    out.erase(0, 1);
  if (out.empty() || out == "." || out == "..")
    return "attachment";
  return out;
}

bool AttachmentDownloader::usePublishURI(const std::string& uri, const std::string& storageURL) {
  return !uri.empty() && (isHTTPS(uri) || (!storageURL.empty() && sameOrigin(storageURL, uri)));
}

std::string AttachmentDownloader::targetPath(uint32_t index) const {
  if (!m_path.empty())
    return m_path;
  const std::string name = index < m_attachment.files.size() ? m_attachment.files[index].name : std::string();
  std::string folder = m_folder;
  if (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  return folder + "/" + safeName(name);
}

void AttachmentDownloader::saveAs(const std::string& path, uint32_t index) {
  LOG_INF("UCC::UI::AttachmentDownloader[%p]::saveAS(%s, %u) ...", static_cast<void*>(this), path.c_str(), index);
  if (m_dlState != kIdle) {
    LOG_PNC("Attachmet [%s] downloader already in state %i", path.c_str(), static_cast<int>(m_dlState.load()));
    return;
  }
  m_path = path;
  m_queue.push_back(index);
  m_currentItem = index;
  m_totalSize = 0;
  for (uint32_t i : m_queue)
    m_totalSize += i < m_attachment.files.size() ? m_attachment.files[i].size : 0;
  m_dlState = kDownloading;
  m_ioRaised = true;
  m_client.as<NetClient>()->ui_onIO(true);
  RefObj::Ptr self(this);
  const std::string target = targetPath(index);
  m_client.as<NetClient>()->postIO([self, target] {
    auto* d = self.as<AttachmentDownloader>();
    d->m_finalPath = target;
    d->saveFile();
  });
}

void AttachmentDownloader::fail(uint32_t kind, int32_t code, const std::string& text) {
  toUI([kind, code, text](AttachmentDownloader* d) { d->ui_onError(kind, code, text); });
}

void AttachmentDownloader::saveFile() {
  if (m_dlState == kCancelled)
    return;
  const uint32_t index = m_queue.empty() ? 0 : m_queue.front();
  if (index >= m_attachment.files.size()) {
    fail(ErrorReply, 0, "No such attachment item");
    return;
  }
  const AttachmentMessage::File& item = m_attachment.files[index];
  const std::string part = m_finalPath + ".part";
  SCDownloader::reset();
  // The expected size is the storage downloader's to learn from the reply.
  const bool byURL = usePublishURI(item.publishURI, m_storage.url);
  try {
    if (byURL) {
      LOG_EVT("UCC::UI::AttachmentDownloader[%p] try save file [%s] from URL [%s]", static_cast<void*>(this),
              m_finalPath.c_str(), Protocols::HTTP::maskSecrets(item.publishURI).c_str());
      // The address came from the sender's message.
      setAddressPolicy(m_client.as<NetClient>()->addressPolicy());
      downloadURL(part, item.publishURI);
    } else if (!item.sid.empty()) {
      if (!item.publishURI.empty())
        LOG_WRN("UCC::UI::AttachmentDownloader[%p] publish URI [%s] not fetched: neither https nor the storage",
                static_cast<void*>(this), Protocols::HTTP::maskSecrets(item.publishURI).c_str());
      LOG_EVT("UCC::UI::AttachmentDownloader[%p] try save file [%s] by SID [%s]", static_cast<void*>(this),
              m_finalPath.c_str(), item.sid.c_str());
      setAddressPolicy(nullptr);
      downloadFile(part, item.sid);
    } else {
      fail(ErrorReply, 0, "No storage id and no usable publish URI for the file");
    }
  } catch (const std::exception& e) {
    fail(ErrorReply, 0, e.what());
  }
}

void AttachmentDownloader::toUI(std::function<void(AttachmentDownloader*)> fn) {
  NetClient* net = m_client.as<NetClient>();
  if (!net->uiClient())
    return;
  RefObj::Ptr self(this);
  net->post(0, [self, fn] { fn(self.as<AttachmentDownloader>()); });
}

void AttachmentDownloader::onDownloadError(uint32_t kind, int32_t code, const char* message) {
  const std::string text = message ? message : "";
  // A refused address is final, never a break to wait out.
  const uint32_t reported = kind == ErrorConnection && isAddressRefusal(text) ? ErrorReply : kind;
  toUI([reported, code, text](AttachmentDownloader* d) { d->ui_onError(reported, code, text); });
}

void AttachmentDownloader::onDownloadStateChanged(DownloadState previous) {
  uint32_t now = static_cast<uint32_t>(state());
  if (now == Done) {
    // The whole file is in the closed part file.
    if (std::rename(localPath().c_str(), m_finalPath.c_str()) != 0) {
      const int error = errno;
      fail(ErrorWrite, error, std::string("Can't rename the downloaded file: ") + std::strerror(error));
      now = Failed;
    }
  }
  toUI([now, previous](AttachmentDownloader* d) { d->ui_onStateChanged(now, static_cast<uint32_t>(previous)); });
}

void AttachmentDownloader::onDownloadProgress(uint64_t written) {
  toUI([written](AttachmentDownloader* d) { d->ui_onProgress(written); });
}

void AttachmentDownloader::endIO() {
  if (!m_ioRaised)
    return;
  m_ioRaised = false;
  m_client.as<NetClient>()->ui_onIO(false);
}

void AttachmentDownloader::ui_onError(uint32_t kind, int32_t code, const std::string& text) {
  NetClient* net = m_client.as<NetClient>();
  if (!net->uiClient() || m_dlState == kCancelled || m_dlState >= kDone)
    return;
  LOG_FLT("UCC::UI::AttachmentDownloader[%p] [%s] error %u, %i: %s", static_cast<void*>(this), m_path.c_str(), kind,
          code, text.c_str());
  auto* timer = m_retryTimer.as<Timer>();
  if (kind == ErrorConnection) {
    m_dlState = kWaiting;
    const uint32_t delay = timer->retries == 0 ? kFirstRetryMs : kRetryMs;
    ++timer->retries;
    m_sizeAtBreak = m_currentSize;
    timer->start(delay);
  } else {
    m_dlState = kFailed;
    endIO();
    // A failure that is no break to wait out leaves nothing behind: the part
    // written so far (a full disk's, say) would only be in the way.
    RefObj::Ptr self(this);
    net->postIO([self] {
      auto* d = self.as<AttachmentDownloader>();
      d->closeFile();
      if (!d->localPath().empty())
        std::remove(d->localPath().c_str());
    });
  }
  if (AClient* root = net->uiClient())
    root->onDownloadFailed(this, kind, code, text);
}

void AttachmentDownloader::ui_onProgress(uint64_t bytes) {
  if (!m_client.as<NetClient>()->uiClient() || m_dlState == kCancelled)
    return;
  m_currentSize = bytes;
  // Data arrive again: the next break is waited out for 5 s again.
  if (bytes > m_sizeAtBreak)
    m_retryTimer.as<Timer>()->retries = 0;
  if (AClient* root = m_client.as<NetClient>()->uiClient())
    root->onDownloadProgress(this, m_doneSize + bytes);
}

void AttachmentDownloader::ui_onStateChanged(uint32_t now, uint32_t) {
  NetClient* net = m_client.as<NetClient>();
  if (!net->uiClient() || m_dlState == kCancelled || m_dlState >= kDone)
    return;
  if (now != Done)
    return;
  m_doneSize += m_currentSize;
  m_currentSize = 0;
  m_sizeAtBreak = 0;
  if (!m_queue.empty())
    m_queue.pop_front();
  if (!m_queue.empty()) {
    RefObj::Ptr self(this);
    const std::string target = targetPath(m_queue.front());
    net->postIO([self, target] {
      auto* d = self.as<AttachmentDownloader>();
      d->m_finalPath = target;
      d->saveFile();
    });
    return;
  }
  m_dlState = kDone;
  endIO();
  if (AClient* root = net->uiClient())
    root->onDownloadFinished(this);
}

void AttachmentDownloader::cancel() {
  if (m_dlState == kWaiting || m_dlState == kDownloading) {
    m_dlState = kCancelled;
    closeAsync();
    endIO();
    RefObj::Ptr self(this);
    m_client.as<NetClient>()->postIO([self] {
      auto* d = self.as<AttachmentDownloader>();
      d->closeFile();
      if (!d->localPath().empty())
        std::remove(d->localPath().c_str());
    });
  }
  m_retryTimer.as<Timer>()->stop();
}

void AttachmentDownloader::cancelAndForget() {
  cancel();
  if (AClient* root = m_client.as<NetClient>()->uiClient())
    root->forgetDownloader(this);
}

}  // namespace UCC::UI
