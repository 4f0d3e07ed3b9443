#include "remotefile/RemoteFileManager.h"

#include <gio/gio.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "application/MessageWindow.h"
#include "application/ServiceSettings.h"
#include "common/AddressPolicy.h"
#include "common/HTTPSecrets.h"
#include "common/Logger.h"
#include "common/HTTPURL.h"
#include "platform/PlatformLinux.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentMessage.h"
#include "webapi/Service.h"
#include "webapi/webdata/AccountRecords.h"

namespace RemoteFile {

namespace {

using Neighbours = RemoteFileManager::Neighbours;

// The chat of a chat key, through the team chat's client (the conference
// chats for a conference key, else the signed-in persona's); null when the
// chat or the client is gone.
Team::TeamChat* chatOfKey(const Neighbours& neighbours, const Attachment::ChatKey& key) {
  Team::TeamClient* client = neighbours.teamClient();
  if (!client) return nullptr;
  uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; ++i) {
    high |= uint64_t(key[i]) << (8 * i);
    low |= uint64_t(key[8 + i]) << (8 * i);
  }
  // The owner is the persona through which the chat is known: the
  // signed-in user's.
  const uint64_t owner = client->mainPersona() ? client->mainPersona()->uid() : 0;
  return neighbours.findChat(UCC::UserChatID(high, low, owner));
}

// The chat-library downloader of the attachment's file, through the team
// chat's client; null when the chat, the message or the client is gone.
UCC::UI::AttachmentDownloader* downloaderOf(const Neighbours& neighbours, const Attachment& attachment) {
  Team::TeamClient* client = neighbours.teamClient();
  if (!client) return nullptr;
  Team::TeamChat* chat = chatOfKey(neighbours, attachment.chatKey());
  UCC::UI::AMessage* message = chat ? chat->findMessage(attachment.messageTimestamp()) : nullptr;
  return message ? client->getDownloader(message, attachment.index()) : nullptr;
}

// Opens the file with the desktop's default program for its type, without a
// shell in between.
bool openWithDesktop(const std::filesystem::path& file) {
  GFile* handle = g_file_new_for_path(file.c_str());
  char* uri = g_file_get_uri(handle);
  GError* error = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (!opened) LOG_WRN("[attachment] Cannot open %s: %s", file.string().c_str(), error ? error->message : "");
  g_clear_error(&error);
  g_free(uri);
  g_object_unref(handle);
  return opened;
}

// The content type the desktop gives the file, from its name and its first
// bytes; empty when unknown.
std::string desktopContentType(const std::filesystem::path& file) {
  GFile* handle = g_file_new_for_path(file.c_str());
  GFileInfo* info = g_file_query_info(handle, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                      nullptr, nullptr);
  std::string type;
  if (info) {
    if (const char* found = g_file_info_get_content_type(info)) type = found;
    g_object_unref(info);
  }
  g_object_unref(handle);
  return type;
}

}  // namespace

RemoteFileManager::RemoteFileManager()
    : tb::HTTPRequestContainer(&worker_),
      services_(std::make_shared<AttachmentServices>()), thumbnailServices_(std::make_shared<ThumbnailServices>()) {
  for (size_t i = 1; i <= kSyncers; ++i)
    syncers_.push_back(std::make_unique<ASIO::Processor>("FSSYNC" + std::to_string(i)));
  // Attachments and thumbnails may outlive the manager in a chat's map or a
  // script object: what they ask or tell reaches it only while it lives.
  std::weak_ptr<RemoteFileManager*> alive = alive_;
  services_->startDownload = [alive](Attachment& attachment) {
    auto manager = alive.lock();
    if (!manager) return false;
    const Neighbours& neighbours = (*manager)->neighbours_;
    UCC::UI::AttachmentDownloader* downloader = downloaderOf(neighbours, attachment);
    if (!downloader) return false;
    // A downloader runs once: after a failed, cancelled or finished run the
    // file is fetched by a new one.
    if (downloader->downloadState() != UCC::UI::AttachmentDownloader::kIdle) {
      Team::TeamClient* client = neighbours.teamClient();
      if (!client) return false;
      FileStorage::FileStorageClient::instance()->forget(downloader);
      client->forgetDownloader(downloader);
      downloader = downloaderOf(neighbours, attachment);
      if (!downloader) return false;
    }
    return !FileStorage::FileStorageClient::instance()
                ->saveAttachment(downloader, attachment.filePath().string(), attachment.index(), attachment.key())
                .empty();
  };
  services_->stopDownload = [alive](Attachment& attachment) {
    auto manager = alive.lock();
    if (!manager) return;
    if (UCC::UI::AttachmentDownloader* downloader = downloaderOf((*manager)->neighbours_, attachment))
      downloader->cancel();
  };
  services_->open = openWithDesktop;
  services_->contentType = desktopContentType;
  services_->changed = [this](const std::string& key) { attachmentChanged(key); };
  services_->progress = [this](const std::string& key, double fraction) { attachmentProgress(key, fraction); };
  services_->thumbnails = thumbnailServices_;
  thumbnailServices_->onWorker = [alive](std::function<void()> task) {
    if (auto manager = alive.lock()) (*manager)->worker_.post(std::move(task));
  };
  thumbnailServices_->changed = [alive](const std::string& key) {
    if (auto manager = alive.lock()) (*manager)->onAttachmentChanged(key, true);
  };
  thumbnailServices_->handToChat = [alive](const PictureThumbnail::ChatKey& key,
                                           std::shared_ptr<PictureThumbnail> thumbnail) {
    auto manager = alive.lock();
    if (!manager) return;
    if (Team::TeamChat* chat = chatOfKey((*manager)->neighbours_, key))
      chat->keepPictureThumbnail(thumbnail->snapshot().key, thumbnail);
  };
}

RemoteFileManager::~RemoteFileManager() {
  cancelAvatarTaskStep();
  // The task list may hold the task a little longer: it finishes there
  // without asking the manager anything.
  if (avatarTask_) avatarTask_->end();
  // No request reports to a half-destroyed manager.
  dropAll();
  stopSyncers();
  // The records stop their downloads while the services still reach the
  // signals.
  attachments_.clear();
}

void RemoteFileManager::init() {
  LOG_DBG("[remotefile] RemoteFileManager::init");
  static const char* const kDefaults[] = {"avatar:default", "avatar:pstn", "avatar:headset"};
  for (int32_t kind = 0; kind < 3; ++kind)
    defaultAvatars_[kind] = std::make_shared<AvatarFile>(std::filesystem::path(kDefaults[kind]), std::string());
  if (useStorageClient_) {
    const Application::ServiceSettings& service = Application::serviceSettings();
    QRV4D::StorageSettings storage = FileStorage::FileStorageClient::instance()->storageSettings();
    storage.url = service.storageUrl;
    storage.containerSid = service.storageContainerId;
    storage.authType = QRV4D::StorageSettings::AuthBearer;
    storage.authString = service.storageToken;
    FileStorage::FileStorageClient::instance()->setStorageSettings(storage);
  }
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  for (boost::signals2::connection& connection :
       neighbours_.onMessages([weak](Team::TeamChat* chat, UCC::UI::AMessage* message) {
         if (auto self = weak.lock()) {
           self->collectAttachments(chat, message);
           self->collectLinkPreviews(chat, message);
         }
       }))
    connections_.emplace_back(std::move(connection));
}

std::shared_ptr<Attachment> RemoteFileManager::findAttachment(const std::string& key) const {
  auto found = attachments_.find(key);
  return found == attachments_.end() ? nullptr : found->second;
}

void RemoteFileManager::clearAttachments() { attachments_.clear(); }

std::shared_ptr<PictureThumbnail> RemoteFileManager::getThumbnail(const std::filesystem::path& picture) {
  auto& entry = thumbnails_[picture];
  if (!entry) {
    entry = std::make_shared<PictureThumbnail>(PictureThumbnail::ChatKey{}, thumbnailServices_);
    entry->load(std::string(), std::filesystem::path(), picture);
  }
  return entry;
}

void RemoteFileManager::onAttachmentChanged(const std::string& key, bool) { attachmentChanged(key); }

void RemoteFileManager::onAttachmentProgress(const std::string& key, double fraction) {
  attachmentProgress(key, fraction);
}

void RemoteFileManager::collectAttachments(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  if (!message || message->metaKind != UCC::UI::AMetaMessage::kAttachment) return;
  const UCC::UI::AttachmentMessage meta(message);
  const Attachment::ChatKey key = chat ? Team::chatKeyOf(chat->id()) : Attachment::ChatKey{};
  for (size_t i = 0; i < meta.files.size(); ++i) {
    const UCC::UI::AttachmentMessage::File& file = meta.files[i];
    if (file.sid.empty()) continue;
    auto& record = attachments_[file.sid];
    if (record)
      record->update(file);
    else
      record = std::make_shared<Attachment>(file, message->ts.value, static_cast<int32_t>(i), folders_.attachments,
                                            key, services_);
    attachmentChanged(file.sid);
  }
}

void RemoteFileManager::onDownloadFailed(const std::string&, uint32_t kind, int32_t code,
                                         const std::string& message, const std::string& storageId) {
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  Application::runOnUIThread([weak, kind, code, message, storageId] {
    auto self = weak.lock();
    auto record = self ? self->findAttachment(storageId) : nullptr;
    if (!record) return;
    LOG_WRN("Failed to download %s sid: %s message: %s type: %u code %d", record->fileName().c_str(),
            storageId.c_str(), message.c_str(), kind, code);
    record->onDownloadFailed(kind, code);
  });
}

void RemoteFileManager::onDownloadProgress(const std::string&, uint64_t received, uint64_t total,
                                           const std::string& storageId) {
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  Application::runOnUIThread([weak, received, total, storageId] {
    auto self = weak.lock();
    if (auto record = self ? self->findAttachment(storageId) : nullptr) record->onDownloadProgress(received, total);
  });
}

void RemoteFileManager::onDownloadComplete(const std::string&, uint64_t, const std::string& storageId) {
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  Application::runOnUIThread([weak, storageId] {
    auto self = weak.lock();
    if (auto record = self ? self->findAttachment(storageId) : nullptr) record->onDownloadFinished(true);
  });
}

// ---- downloads by URL and raw requests ----

namespace {

// The URL as it may be logged: secrets in its query masked.
std::string loggable(const std::string& url) { return Protocols::HTTP::maskSecrets(Utils::StrRef(url)); }

// The host of a URL, for log lines; the URL's start when it has none.
std::string hostOf(const std::string& url) {
  try {
    return Protocols::HTTP::URL(url).host().str();
  } catch (const std::exception&) {
    return url.substr(0, std::min<size_t>(url.size(), 64));
  }
}

bool isWebUrl(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return url.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

}  // namespace

std::filesystem::path RemoteFileManager::localPathOf(const std::string& url) const {
  if (folders_.linkPreviewCache.empty()) return {};
  return folders_.linkPreviewCache / sanitizeUrlName(url);
}

std::shared_ptr<const ASIO::AddressPolicy> RemoteFileManager::addressPolicy() const {
  if (policy_) return policy_;
  Team::TeamClient* client = neighbours_.teamClient();
  if (client && client->net()) return client->net()->addressPolicy();
  return std::make_shared<ASIO::AddressPolicy>();
}

bool RemoteFileManager::downloadByUrl(RemoteFileRecord& record) {
  // URLs come from other users' messages: only web addresses, and only
  // those the address policy lets through (checked at connection time).
  if (!isWebUrl(record.url)) {
    LOG_FLT("[rfm] Refused to download from host [%s]: not an http or https URL", hostOf(record.url).c_str());
    record.state = RemoteFileRecord::StatePending;
    return false;
  }
  const std::filesystem::path local = localPathOf(record.url);
  if (local.empty()) {
    LOG_WRN("[rfm] No link-preview cache folder for %s", loggable(record.url).c_str());
    record.state = RemoteFileRecord::StatePending;
    return false;
  }
  tb::HTTPRequest::Params params;
  params.url = record.url;
  params.outputFile = local.string();
  params.resultType = tb::HTTPRequest::File;
  // The manager never reads a file reply's digest: it is not made.
  params.bodyDigest = false;
  params.addressPolicy = addressPolicy();
  record.setLocalPath(local);
  if (!tb::HTTPRequestContainer::start(params)) {
    record.state = RemoteFileRecord::StatePending;
    return false;
  }
  record.state = RemoteFileRecord::StateLoading;
  return true;
}

std::shared_ptr<LinkPreviewImage> RemoteFileManager::findLinkPreviewImage(const std::string& url) const {
  auto found = linkPreviews_.find(localPathOf(url).string());
  return found == linkPreviews_.end() ? nullptr : found->second;
}

std::shared_ptr<DownloadFile> RemoteFileManager::getDownloadFile(const std::string& url) {
  const std::string key = localPathOf(url).string();
  if (key.empty()) return nullptr;
  auto& record = downloads_[key];
  if (record) return record;
  record = std::make_shared<DownloadFile>(std::filesystem::path(), url);
  // A download that cannot start ends at once: the caller waits for the
  // signal, which follows its return.
  if (!downloadByUrl(*record)) {
    std::weak_ptr<RemoteFileManager> weak = weak_from_this();
    Application::runOnUIThread([weak, url] {
      if (auto self = weak.lock()) self->downloadFileChanged(url);
    });
  }
  return nullptr;
}

void RemoteFileManager::collectLinkPreviews(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  if (!message || message->appMeta.empty()) return;
  UCC::UI::AppMetaMgr meta;
  meta.parse(Utils::StrRef(message->appMeta));
  const Attachment::ChatKey key = chat ? Team::chatKeyOf(chat->id()) : Attachment::ChatKey{};
  for (const UCC::UI::AppMetaMgr::Link& link : meta.urls) {
    if (link.img.empty() || findLinkPreviewImage(link.img)) continue;
    const std::string path = localPathOf(link.img).string();
    if (path.empty()) continue;
    auto record = std::make_shared<LinkPreviewImage>(std::filesystem::path(), link.img);
    record->chatKey = key;
    record->messageTimestamp = message->ts.value;
    linkPreviews_[path] = record;
    // A download that cannot start ends at once, told after this call.
    if (!downloadByUrl(*record)) {
      std::weak_ptr<RemoteFileManager> weak = weak_from_this();
      Application::runOnUIThread([weak, url = link.img] {
        if (auto self = weak.lock()) self->linkPreviewImageChanged(url);
      });
    }
  }
}

bool RemoteFileManager::startRawRequest(std::shared_ptr<RawRequest> request) {
  if (!request || rawRequests_.count(request->url)) return false;
  rawRequests_[request->url] = request;
  tb::HTTPRequest::Params params;
  params.url = request->url;
  if (!request->filePath.empty()) {
    params.outputFile = request->filePath.string();
    params.resultType = tb::HTTPRequest::File;
    params.bodyDigest = false;
    params.syncFile = request->syncFile;
  } else {
    params.resultType = tb::HTTPRequest::Text;
  }
  request->state = RawRequest::StateLoading;
  if (tb::HTTPRequestContainer::start(params)) return true;
  // Not started: it ends at once, so that its URL can be asked for again.
  rawRequests_.erase(request->url);
  request->state = RawRequest::StateFailed;
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  Application::runOnUIThread([weak, request] {
    if (auto self = weak.lock()) self->rawRequestDone(request);
  });
  return false;
}

void RemoteFileManager::onRequestDone(const tb::HTTPRequest::Ptr& request) {
  tb::HTTPRequestContainer::onRequestDone(request);
  LOG_INF("[rfm] URL loaded OK: %s", loggable(request->params().url).c_str());
  const bool file = !request->params().outputFile.empty();
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  // The response is built off the UI thread: a file is synced beside its
  // target and renamed over it once whole.
  // The queues, not the manager, are held here: the manager's last holder
  // lets go of it on the UI thread only.
  if (!file) {
    request->getResponse(tb::HTTPRequest::Text);
    handOver(ended_, weak, request, true);
    return;
  }
  // Syncs wait for the disk: on threads of their own the downloads still
  // running go on meanwhile, and the files that finished while the syncers
  // were busy go to the disk together.
  bool first;
  {
    std::lock_guard<std::mutex> guard(toSync_->lock);
    first = toSync_->waiting.empty();
    toSync_->waiting.push_back(request);
  }
  if (!first) return;
  std::vector<ASIO::Processor*> helpers;
  for (size_t i = 1; i < syncers_.size(); ++i) helpers.push_back(syncers_[i].get());
  syncers_.front()->post([weak, ended = ended_, batch = toSync_, helpers] {
    std::vector<tb::HTTPRequest::Ptr> files;
    {
      std::lock_guard<std::mutex> guard(batch->lock);
      files.swap(batch->waiting);
    }
    tb::HTTPRequest::startFileWrites(files);
    // In even shares, this thread's last.
    const size_t shares = std::min(files.size(), helpers.size() + 1);
    auto deliver = [weak, ended](std::vector<tb::HTTPRequest::Ptr> share) {
      for (const tb::HTTPRequest::Ptr& done : share) {
        done->getResponse(tb::HTTPRequest::File);
        handOver(ended, weak, done, true);
      }
    };
    for (size_t i = 0, at = 0; i < shares; ++i) {
      const size_t end = at + (files.size() - at) / (shares - i);
      std::vector<tb::HTTPRequest::Ptr> share(files.begin() + at, files.begin() + end);
      at = end;
      if (i + 1 < shares)
        helpers[i]->post([deliver, share = std::move(share)] { deliver(share); });
      else
        deliver(std::move(share));
    }
  });
}

void RemoteFileManager::onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error,
                                        int32_t code) {
  tb::HTTPRequestContainer::onRequestFailed(request, error, code);
  LOG_INF("[rfm] URL load faield: %s, status=%d", loggable(request->params().url).c_str(), code);
  handOver(ended_, weak_from_this(), request, false);
}

void RemoteFileManager::handOver(const std::shared_ptr<EndedQueue>& queue, const std::weak_ptr<RemoteFileManager>& weak,
                                 const tb::HTTPRequest::Ptr& request, bool success) {
  bool first;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    first = queue->ended.empty();
    queue->ended.push_back({request, success});
  }
  // Downloads that end while the UI thread is busy go over in one message.
  if (!first) return;
  Application::runOnUIThread([weak, queue] {
    std::vector<EndedQueue::Ended> ended;
    {
      std::lock_guard<std::mutex> guard(queue->lock);
      ended.swap(queue->ended);
    }
    if (auto self = weak.lock())
      for (const EndedQueue::Ended& end : ended) self->onDownloadDone(end.request, end.success);
  });
}

void RemoteFileManager::onDownloadDone(const tb::HTTPRequest::Ptr& request, bool success) {
  const std::string& url = request->params().url;
  // Built by the worker on success; a failure's reply is not written.
  auto response = success ? request->getResponse(tb::HTTPRequest::Auto) : nullptr;
  // A file that could not be written is a failed download.
  if (success && response && response->type == tb::HTTPRequest::Error) success = false;
  auto raw = rawRequests_.find(url);
  if (raw != rawRequests_.end()) {
    LOG_EVT("[rfm] Download complete: %s success: %d", loggable(url).c_str(), success ? 1 : 0);
    std::shared_ptr<RawRequest> done = raw->second;
    rawRequests_.erase(raw);
    done->state = success ? RawRequest::StateDone : RawRequest::StateFailed;
    if (success && done->filePath.empty() && response) done->body = response->text;
    rawRequestDone(done);
    return;
  }
  const std::filesystem::path file(request->params().outputFile);
  const int32_t state = success ? RemoteFileRecord::StateReady : RemoteFileRecord::StatePending;
  bool claimed = false;
  for (auto& [id, avatar] : avatars_) {
    if (avatar->localPath != file || file.empty()) continue;
    avatar->state = state;
    avatarChanged(id);
    claimed = true;
  }
  if (claimed) {
    if (success) avatarImageFiles_.emplace(file.filename().string(), file);
    return;
  }
  auto image = linkPreviews_.find(file.string());
  if (image != linkPreviews_.end() && image->second->url == url) {
    image->second->state = state;
    linkPreviewImageChanged(url);
    return;
  }
  auto download = downloads_.find(file.string());
  if (download != downloads_.end() && download->second->url == url) {
    download->second->state = state;
    downloadFileChanged(url);
    return;
  }
  LOG_WRN("[rfm] No avatar for URL: %s", loggable(url).c_str());
}

void RemoteFileManager::pictureDamaged(const std::filesystem::path& reported) {
  if (reported.empty() || folders_.avatars.empty()) return;
  // Readers name the file by its real path, which may reach the avatars
  // folder through other links than the folder's own path.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(folders_.avatars, error);
  if (error) return;
  const std::filesystem::path real = std::filesystem::weakly_canonical(reported.parent_path(), error);
  if (error || real != folder) return;
  const std::filesystem::path file = folders_.avatars / reported.filename();
  std::vector<std::shared_ptr<AvatarFile>> showing;
  for (auto& [id, avatar] : avatars_)
    if (avatar->localPath == file && avatar->state == RemoteFileRecord::StateReady) showing.push_back(avatar);
  if (showing.empty()) return;
  avatarImageFiles_.erase(file.filename().string());
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  const bool again = !refetchedAvatarFiles_.insert(file).second;
  if (again)
    LOG_WRN("[rfm] Avatar picture damaged again, left without a picture: %s", loggable(showing.front()->url).c_str());
  else
    LOG_WRN("[rfm] Avatar picture damaged, downloading it again: %s", loggable(showing.front()->url).c_str());
  for (const std::shared_ptr<AvatarFile>& avatar : showing) {
    if (again) {
      avatar->state = RemoteFileRecord::StateNoAvatar;
      avatarChanged(avatar->subscriptionId);
      continue;
    }
    // The first starts the download, the others share it; one that cannot
    // start was told already.
    downloadAvatar(*avatar, avatar->url, file);
    if (avatar->state == RemoteFileRecord::StateLoading) avatarChanged(avatar->subscriptionId);
  }
}

std::shared_ptr<AvatarFile> RemoteFileManager::getDefaultAvatar(int32_t kind) {
  // An unknown kind leaves an empty entry, as a look-up of the map does.
  return defaultAvatars_[kind];
}

int RemoteFileManager::uploadReports(const std::vector<UCC::UI::AttachmentMessage::File>& files, uint64_t done) {
  int reports = 0;
  uint64_t before = 0;
  for (const UCC::UI::AttachmentMessage::File& file : files) {
    before += file.previewSize;
    const uint64_t size = file.size;
    const uint64_t sent = done <= before ? 0 : std::min(done - before, size);
    before += size;
    if (size >= 20 && sent % (size / 20) > size / 21) ++reports;
  }
  return reports;
}

void RemoteFileManager::onUploadProgress(UCC::UI::AttachmentUploader* uploader) {
  // Reported on the UI thread, while the uploader runs.
  if (!uploader) return;
  const int reports = uploadReports(uploader->attachment().files, uploader->uploadedSize() + uploader->currentSent());
  for (int i = 0; i < reports; ++i) uploadProgress(uploader);
}

void RemoteFileManager::start() {
  LOG_DBG("[remotefile] RemoteFileManager::start");
  worker_.start();
  for (auto& syncer : syncers_) syncer->start();
  avatarTask_ = std::make_shared<TaskGetSubscriptionAvatars>(this);
  if (avatarsPending_) avatarTask_->wake();
  avatarTask_->step();
  async::task_list::add(avatarTask_);
  if (useStorageClient_) {
    FileStorage::FileStorageClient::instance()->addObserver(this);
    observing_ = true;
  }
  const std::filesystem::path base = base_.empty() ? PlatformLinux::getAppDataFolder() : base_;
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  worker_.post([weak, base] {
    const DataFolders made = setUpFolders(base);
    const auto now = std::filesystem::file_time_type::clock::now();
    int removed = removeExpiredFiles(made.attachments, now);
    removed += removeExpiredFiles(made.linkPreviewCache, now);
    if (removed > 0) LOG_INF("[rfm] %d expired cache entries removed", removed);
    Application::runOnUIThread([weak, made] {
      if (auto self = weak.lock()) self->onFoldersMade(made);
    });
  });
}

void RemoteFileManager::onFoldersMade(const DataFolders& made) {
  folders_ = made;
  neighbours_.foldersMade(made);
  foldersReady();
}

void RemoteFileManager::stop() {
  LOG_DBG("[remotefile] RemoteFileManager::stop");
  cancelAll();
  worker_.stop(true);
  stopSyncers();
  {
    // What the stopped syncer did not take is never delivered; a later
    // start begins with an empty queue.
    std::lock_guard<std::mutex> guard(toSync_->lock);
    toSync_->waiting.clear();
  }
  cancelAvatarTaskStep();
  if (avatarTask_) {
    avatarTask_->end();
    avatarTask_->step();
    avatarTask_.reset();
  }
  if (observing_) FileStorage::FileStorageClient::instance()->removeObserver(this);
  observing_ = false;
}

void RemoteFileManager::stopSyncers() {
  // The first before the others it hands shares to.
  for (auto& syncer : syncers_) syncer->stop(true);
}

std::shared_ptr<AvatarFile> RemoteFileManager::avatar(uint64_t subscriptionId) {
  if (subscriptionId == 0) return nullptr;
  auto& entry = avatars_[subscriptionId];
  if (!entry) {
    entry = std::make_shared<AvatarFile>();
    entry->subscriptionId = subscriptionId;
    entry->accountHeartBadge = neighbours_.accountHeartBadge;
    avatarsPending_ = true;
    if (avatarTask_) {
      avatarTask_->wake();
      stepAvatarTaskSoon();
    }
  }
  return entry;
}

void RemoteFileManager::stepAvatarTaskSoon() {
  if (avatarTaskStep_ != 0 || !avatarTask_) return;
  // Below the default priority: every message already waiting (a page's
  // burst of avatar requests) is handled first and joins the same request;
  // above redrawing and the default idle work, which would only delay it.
  avatarTaskStep_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        RemoteFileManager* self = static_cast<RemoteFileManager*>(data);
        self->avatarTaskStep_ = 0;
        // The task list steps the same task; a step between its passes
        // only does earlier what a pass would do.
        if (std::shared_ptr<TaskGetSubscriptionAvatars> task = self->avatarTask_) task->step();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void RemoteFileManager::cancelAvatarTaskStep() {
  if (avatarTaskStep_ != 0) g_source_remove(avatarTaskStep_);
  avatarTaskStep_ = 0;
}

bool AvatarFile::hasHeartBadge() const {
  if (!badgeFromAccount) return showHeartBadge;
  return accountHeartBadge && accountHeartBadge();
}

void TaskGetSubscriptionAvatars::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    while (running_) {
      waiting_ = Waiting::Wake;
      while (!wake_) {
        BOOST_ASIO_CORO_YIELD return;
        if (!running_) return;
      }
      wake_ = false;
      owner_->startQuery();
      waiting_ = Waiting::Idle;
      while (!owner_->isIdle()) {
        BOOST_ASIO_CORO_YIELD return;
        if (!running_) return;
      }
      deadline_ = async::now() + kIntervalMs;
      waiting_ = Waiting::Deadline;
      while (async::now() < deadline_) {
        BOOST_ASIO_CORO_YIELD return;
        if (!running_) return;
      }
    }
  }
}

async::TickMs TaskGetSubscriptionAvatars::dueAtWhileRunning() const {
  if (!running_) return kDueNow;
  switch (waiting_) {
    case Waiting::Wake:
      return wake_ ? kDueNow : kDueNever;
    case Waiting::Idle:
      // The reply reaches the UI thread as a message of its own.
      return owner_->isIdle() ? kDueNow : kDueNever;
    case Waiting::Deadline:
      return deadline_;
  }
  return kDueNow;
}

void RemoteFileManager::startQuery() {
  constexpr size_t kMaxIds = 49;
  std::vector<std::string> ids;
  bool more = false;
  for (auto& [id, record] : avatars_) {
    if (record->state != RemoteFileRecord::StatePending) continue;
    if (ids.size() == kMaxIds) {
      more = true;
      break;
    }
    record->state = RemoteFileRecord::StateLoading;
    ids.push_back(std::to_string(id));
  }
  if (ids.empty()) {
    LOG_WRN("No requests");
    avatarsPending_ = false;
    return;
  }
  avatarsPending_ = more;
  queryInFlight_ = true;
  std::shared_ptr<RemoteFileManager> self = shared_from_this();
  AvatarsReply reply = [self, ids](int32_t status, std::shared_ptr<web::SubscriptionsAvatars> avatars) {
    self->onAvatarsReply(status, avatars, ids);
  };
  if (avatarsQuery_) {
    avatarsQuery_(ids, std::move(reply));
    return;
  }
  auto service = neighbours_.webService();
  if (!service) {
    reply(WebAPI::Failed, nullptr);
    return;
  }
  // Kept until the call ends: the service reads them when it sends.
  auto params = std::make_shared<tb::web::SubscriptionsAvatarsParameters>();
  params->subscriptionIds = ids;
  service->getSubscriptionAvatars(*params, [params, reply](WebAPI::ValueStatus<web::SubscriptionsAvatars> result) {
    reply(result.status, result.value);
  });
}

void RemoteFileManager::onAvatarsReply(int32_t status, const std::shared_ptr<web::SubscriptionsAvatars>& reply,
                                       const std::vector<std::string>& ids) {
  queryInFlight_ = false;
  // The wait before the next request counts from now, not from the next
  // pass of the task list.
  stepAvatarTaskSoon();
  if (status == WebAPI::Ok && reply) {
    processAvatars(*reply);
  } else {
    LOG_WRN("Failed to load avatars. Will be re-scheduled");
    for (const std::string& text : ids) {
      auto found = avatars_.find(Team::toId(text));
      if (found != avatars_.end()) found->second->state = RemoteFileRecord::StatePending;
    }
  }
  if (avatarsPending_) {
    std::weak_ptr<TaskGetSubscriptionAvatars> task = avatarTask_;
    async::defer([task] {
      if (auto t = task.lock()) t->wake();
    });
  }
}

void RemoteFileManager::processAvatars(const web::SubscriptionsAvatars& reply) {
  for (const web::SubscriptionAvatar& item : reply.subscriptions) {
    auto found = avatars_.find(Team::toId(item.id));
    if (found == avatars_.end()) {
      LOG_WRN("Not found pending avatar for subscription_id: %s", item.id.c_str());
      continue;
    }
    AvatarFile& record = *found->second;
    record.showHeartBadge = item.show_heart_badge;
    if (item.avatar.empty()) {
      record.state = RemoteFileRecord::StateNoAvatar;
      avatarChanged(found->first);
      continue;
    }
    const std::filesystem::path path = avatarPathOf(item.avatar);
    if (path.empty()) {
      // The avatars folder is not made yet: asked for again with the next
      // request.
      record.state = RemoteFileRecord::StatePending;
      avatarsPending_ = true;
      continue;
    }
    auto known = avatarImageFiles_.find(path.filename().string());
    if (known != avatarImageFiles_.end()) {
      record.url = item.avatar;
      record.setLocalPath(known->second);
      record.state = RemoteFileRecord::StateReady;
      avatarChanged(found->first);
      continue;
    }
    downloadAvatar(record, item.avatar, path);
  }
}

std::filesystem::path RemoteFileManager::avatarPathOf(const std::string& url) const {
  if (folders_.avatars.empty()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(url.data(), url.size(), digest, &size, EVP_sha256(), nullptr)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < size; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 15]);
  }
  // The extension of the URL's file name, when it is a short run of letters
  // and digits (the pages tell pictures by it).
  const std::string path = url.substr(0, url.find_first_of("?#"));
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos) {
    const std::string extension = file.substr(dot + 1);
    const bool plain = !extension.empty() && extension.size() <= 8 &&
                       std::all_of(extension.begin(), extension.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0; });
    if (plain) name += "." + extension;
  }
  return folders_.avatars / name;
}

void RemoteFileManager::downloadAvatar(AvatarFile& record, const std::string& url, const std::filesystem::path& path) {
  record.url = url;
  record.setLocalPath(path);
  for (auto& [id, other] : avatars_) {
    if (other.get() != &record && other->localPath == path && other->state == RemoteFileRecord::StateLoading) {
      // That download's end serves this record too.
      record.state = RemoteFileRecord::StateLoading;
      return;
    }
  }
  // The tag only makes the address differ from the ones caches saw before.
  static const char kCacheTag[] = "QRV7AV1";
  tb::HTTPRequest::Params params;
  params.url = url + (url.find('?') == std::string::npos ? "?cache=" : "&cache=") + kCacheTag;
  params.outputFile = path.string();
  params.resultType = tb::HTTPRequest::File;
  params.bodyDigest = false;
  // A cache of pictures that can be fetched again: never synced. The file
  // still takes its name only whole; one a crash left damaged is never given
  // out before a download of this run replaced it, and a reader that finds
  // one damaged has it fetched again (pictureDamaged).
  params.syncFile = false;
  record.state = RemoteFileRecord::StateLoading;
  if (!isWebUrl(url) || !tb::HTTPRequestContainer::start(params)) {
    LOG_WRN("[rfm] Avatar download did not start: %s", loggable(url).c_str());
    record.state = RemoteFileRecord::StatePending;
    avatarChanged(record.subscriptionId);
  }
}

}  // namespace RemoteFile
