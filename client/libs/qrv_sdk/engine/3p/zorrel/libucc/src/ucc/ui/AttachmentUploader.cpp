/*
 * Sends a message's attachments one transfer at a time and reports the result to the action and
 * the UI client. attachFiles builds the attachment record and hands its texts to the action, then
 * uploadNext starts a transfer: the preview if there is one, then the file itself. Transfer
 * callbacks pass through toUI to the ui_ methods, which count bytes, store the returned ids and
 * call uploadNext again until commit closes the batch. m_index points into both m_uploads and
 * m_attachment.files, so the two lists must stay parallel.
 */
#include "ucc/ui/AttachmentUploader.h"

#include <memory>

#include <cstdio>

#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

namespace {

// Storage announced by the server wins once it has a url; until then the default one is used. The
// result is a reference, which is why the empty fallback is a static and not a local.
const StorageInfo& storageOf(NetClient* client) {
  static const StorageInfo none;
  AClient* root = client->uiClient();
  if (!root)
    return none;
  return root->serverStorage().url.empty() ? root->defaultStorage() : root->serverStorage();
}

// The size by seeking to the end of the file opened for reading; -1 when it
// cannot be read.
int64_t sizeOfFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return -1;
  int64_t size = -1;
  // ftell also returns -1 when it fails, so a failed seek and a failed tell end in the same
  // result.
  if (std::fseek(f, 0, SEEK_END) == 0)
    size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Turns an unreadable file into size 0. Casting the -1 straight to unsigned would give a huge
// number and ruin m_totalSize.
uint64_t readSize(const std::string& path) {
  const int64_t size = sizeOfFile(path);
  if (size < 0) {
    LOG_FLT("UCC::UI:: fail get size for file [%s]", path.c_str());
    return 0;
  }
  return static_cast<uint64_t>(size);
}

}  // namespace

// Runs while the base class is still being initialised, so it may use nothing but its argument.
QRV4D::StorageSettings AttachmentUploader::settingsOf(const StorageInfo& info) {
  QRV4D::StorageSettings s;
  s.url = info.url;
  s.containerSid = info.container;
  s.authType = static_cast<int32_t>(info.number);
  s.authString = info.third;
  s.ttl = info.lifetimeSec;
  return s;
}

AttachmentUploader::AttachmentUploader(NetClient* client, Transaction* action)
    : SCUploader(client->worker(), settingsOf(storageOf(client))),
      m_client(client),
      m_actionRef(action->object()),
      m_action(action) {
  QRV_LOG(Log::MA1, "UCC::UI::AttachmentUploader[%p]::AttachmentUploader()", static_cast<void*>(this));
  if (AMessage* message = action->message())
    m_messageTs = message->ts.value;
}

AttachmentUploader::~AttachmentUploader() {
  QRV_LOG(Log::MA1, "UCC::UI::AttachmentUploader[%p]::~AttachmentUploader()", static_cast<void*>(this));
}

// The first file's kind becomes the type of the whole attachment. With an empty list no transfer
// starts, and uploadNext goes straight to commit, which then reports no success.
void AttachmentUploader::attachFiles(const std::vector<FileDescription>& files) {
  m_attachment.attachmentType = files.empty() ? 0 : files.front().kind;
  if (AClient* root = m_client.as<NetClient>()->uiClient())
    m_attachment.device = root->deviceId();
  UploaderAppData::Files appData;
  std::string altText;
  for (const FileDescription& d : files) {
    const uint64_t size = readSize(d.path);
    const uint64_t previewSize = d.previewPath.empty() ? 0 : readSize(d.previewPath);
    m_uploads.push_back({d.path, d.previewPath, d.name, d.kind});
    appData.emplace_back(d.path, d.previewPath);
    AttachmentMessage::File item;
    item.status = AttachmentMessage::kPending;
    item.name = d.name;
    item.size = size;
    item.width = d.width;
    item.height = d.height;
    item.duration = d.duration;
    item.previewSize = previewSize;
    item.previewWidth = d.previewWidth;
    item.previewHeight = d.previewHeight;
    m_attachment.files.push_back(item);
    if (!altText.empty())
      altText += ", ";
    altText += d.name;
    LOG_DBG("UCC::UI file [%s] [%s] size %llu + %llu", d.name.c_str(), d.path.c_str(),
            static_cast<unsigned long long>(size), static_cast<unsigned long long>(previewSize));
    m_totalSize += size + previewSize;
  }
  // The same record is written twice, once with the files pending and once with them failed, so
  // the action holds both texts from the start. The statuses are then put back to pending for the
  // upload itself.
  std::string pending, failed;
  m_attachment.write(pending);
  for (auto& item : m_attachment.files)
    item.status = AttachmentMessage::kFailed;
  m_attachment.write(failed);
  for (auto& item : m_attachment.files)
    item.status = AttachmentMessage::kPending;
  if (AMessage* message = m_action->message()) {
    auto made = std::make_unique<UploaderAppData>(std::move(appData));
    if (message->appData)
      LOG_PNC("UCC::UI Replace APP data for message %p from %p to %p", static_cast<void*>(message),
              static_cast<void*>(message->appData.get()), static_cast<void*>(made.get()));
    message->appData = std::move(made);
  }
  // Must come before uploadNext, which can commit at once; commit in the action clears the text
  // that setUploadInfo stores there.
  m_action->setUploadInfo(altText, pending, failed);
  uploadNext();
}

// Starts the transfer that m_index and m_previewPhase point at, or commits when the list is used
// up. The same uploader object serves each transfer, hence the reset first.
void AttachmentUploader::uploadNext() {
  if (m_index >= m_uploads.size()) {
    LOG_DBG("UCC::UI::AttachmentUploader[%p] commit as OK", static_cast<void*>(this));
    for (auto& item : m_attachment.files)
      item.status = AttachmentMessage::kReady;
    commit();
    return;
  }
  SCUploader::reset();
  const Upload& entry = m_uploads[m_index];
  // An entry without a preview skips directly to the file.
  if (m_previewPhase && entry.previewPath.empty())
    m_previewPhase = false;
  // Raised once for the whole batch, not per transfer; commit lowers it again only if it was
  // raised here.
  if (!m_ioRaised) {
    m_ioRaised = true;
    m_client.as<NetClient>()->ui_onIO(true);
  }
  try {
    if (m_previewPhase) {
      LOG_INF("UCC:: start upload preview [%s] [%s]", entry.name.c_str(), entry.previewPath.c_str());
      upload(entry.previewPath, entry.name);
    } else {
      LOG_INF("UCC:: start upload attachment [%s] [%s]", entry.name.c_str(), entry.path.c_str());
      upload(entry.path, entry.name);
    }
  } catch (const std::exception& e) {
    // Reported like a failed transfer: the whole upload ends.
    ui_onError(ErrorLoader, -1, e.what());
    ui_onStateChanged(Failed, Idle);
  }
}

void AttachmentUploader::abort() { closeAsync(); }

// Posts the call to the client. The captured reference keeps the uploader alive until the closure
// runs; without a UI client the event is dropped.
void AttachmentUploader::toUI(std::function<void(AttachmentUploader*)> fn) {
  NetClient* net = m_client.as<NetClient>();
  if (!net->uiClient())
    return;
  RefObj::Ptr self(this);
  net->post(0, [self, fn] { fn(self.as<AttachmentUploader>()); });
}

void AttachmentUploader::onUploadError(uint32_t kind, int32_t code, const char* message) {
  const Utils::Buffer& body = getReadBuffer();
  // The logged body is cut to 2048 bytes, and the explicit length means it needs no terminating
  // zero.
  const int shown = static_cast<int>(std::min<uint32_t>(body.size(), 2048));
  LOG_FLT("UCC::UI::AttachmentUploader[%p] fail %u, %i: %s. Data: [%.*s]", static_cast<void*>(this), kind, code,
          message ? message : "", shown, reinterpret_cast<const char*>(body.data()));
  // Copied into a string because the closure runs later, when the caller's pointer may no longer
  // be valid.
  const std::string text = message ? message : "";
  toUI([kind, code, text](AttachmentUploader* u) { u->ui_onError(kind, code, text); });
}

void AttachmentUploader::onUploadStateChanged(UploadState previous) {
  // Read now and not in the closure, as the state may have moved on by the time that runs.
  const uint32_t now = static_cast<uint32_t>(state());
  toUI([now, previous](AttachmentUploader* u) { u->ui_onStateChanged(now, static_cast<uint32_t>(previous)); });
}

void AttachmentUploader::onUploadProgress(uint64_t sent) {
  toUI([sent](AttachmentUploader* u) { u->ui_onProgress(sent); });
}

void AttachmentUploader::ui_onError(uint32_t kind, int32_t code, const std::string& text) {
  LOG_FLT("UCC::UI::AttachmentUploader[%p] fail %u, %i: %s", static_cast<void*>(this), kind, code, text.c_str());
  if (AClient* root = m_client.as<NetClient>()->uiClient())
    root->onUploadFailed(this, kind, code, text);
}

// Removes protocol overhead from the sent count. With a 1000-byte file and a content length of
// 1200 the overhead is 200, so 700 sent counts as 500, and 150 sent counts as 0. The result never
// exceeds the part's own size.
void AttachmentUploader::ui_onProgress(uint64_t sent) {
  uint64_t part = 0;
  if (m_index < m_uploads.size())
    part = m_previewPhase ? m_attachment.files[m_index].previewSize : m_attachment.files[m_index].size;
  const int64_t length = contentLength();
  const uint64_t overhead = length > 0 && static_cast<uint64_t>(length) > part ? static_cast<uint64_t>(length) - part : 0;
  m_currentSent = sent > overhead ? sent - overhead : 0;
  if (m_currentSent > part)
    m_currentSent = part;
  const uint64_t done = m_uploadedSize + m_currentSent;
  if (AClient* root = m_client.as<NetClient>()->uiClient())
    root->onUploadProgress(this, done);
  m_action->onUploadProgress(done, m_totalSize);
}

// Moves the batch forward on Done and closes it on Failed. Once committed, late events are
// ignored.
void AttachmentUploader::ui_onStateChanged(uint32_t now, uint32_t previous) {
  LOG_DBG("UCC::UI::AttachmentUploader[%p] state changed %u => %u", static_cast<void*>(this), previous, now);
  if (!m_client.as<NetClient>()->uiClient() || m_committed)
    return;
  if (now == Failed) {
    LOG_DBG("UCC::UI::AttachmentUploader[%p] commit as fail", static_cast<void*>(this));
    // Files that were already uploaded keep their ready status and ids; the rest are marked
    // failed.
    for (auto& item : m_attachment.files)
      if (item.status != AttachmentMessage::kReady)
        item.status = AttachmentMessage::kFailed;
    commit();
    return;
  }
  if (now != Done || m_index >= m_uploads.size())
    return;
  AttachmentMessage::File& item = m_attachment.files[m_index];
  // The ids are read before uploadNext resets the uploader. A finished preview keeps m_index, so
  // the file of the same entry comes next.
  if (m_previewPhase) {
    item.previewSid = fileSid();
    item.previewPublishURI = publishUri();
    m_uploadedSize += item.previewSize;
    m_previewPhase = false;
  } else {
    item.status = AttachmentMessage::kReady;
    item.sid = fileSid();
    item.publishURI = publishUri();
    m_uploadedSize += item.size;
    ++m_index;
    m_previewPhase = true;
  }
  // These bytes are now part of m_uploadedSize and would otherwise be counted twice.
  m_currentSent = 0;
  uploadNext();
}

void AttachmentUploader::commit() {
  m_committed = true;
  std::string meta;
  m_attachment.write(meta);
  // Success needs at least one file and each of them ready.
  bool allReady = !m_attachment.files.empty();
  for (const auto& item : m_attachment.files)
    allReady &= item.status == AttachmentMessage::kReady;
  // Keeps the uploader alive through the callbacks below, which may drop other references to it.
  RefObj::Ptr hold(this);
  m_action->commit(meta, allReady);
  NetClient* net = m_client.as<NetClient>();
  if (AClient* root = net->uiClient())
    root->onUploaderFinished(this);
  if (m_ioRaised) {
    m_ioRaised = false;
    net->ui_onIO(false);
  }
}

// Earlier entries count in full, later ones as 0. For the current one, a 100-byte preview already
// sent plus 300 bytes of the file gives 400.
uint64_t AttachmentUploader::uploadedBytes(uint32_t index) const {
  if (index >= m_attachment.files.size()) return 0;
  const AttachmentMessage::File& file = m_attachment.files[index];
  if (index < m_index) return file.size + file.previewSize;
  if (index > m_index) return 0;
  return m_previewPhase ? m_currentSent : file.previewSize + m_currentSent;
}

}  // namespace UCC::UI
