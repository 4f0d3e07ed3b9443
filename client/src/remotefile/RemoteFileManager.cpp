#include "remotefile/RemoteFileManager.h"

#include <gio/gio.h>

#include "application/AppRegistry.h"
#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "platform/PlatformLinux.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentMessage.h"

namespace RemoteFile {

namespace {

Application::App::DataFolders toApplication(const DataFolders& f) {
  Application::App::DataFolders out;
  out.downloads = f.downloads;
  out.avatars = f.avatars;
  out.voicemails = f.voicemail;
  out.attachments = f.attachments;
  out.addons = f.addons;
  out.linkPreviews = f.linkPreviewCache;
  out.videoEffects = f.videoEffects;
  out.virtualBackgrounds = f.virtualBackgrounds;
  out.ready = f.ready;
  return out;
}

// The chat of a chat key, through the team-chat controller's client (the
// conference chats for a conference key, else the signed-in persona's);
// null when the chat or the client is gone.
Team::TeamChat* chatOfKey(const Attachment::ChatKey& key) {
  auto controller = Application::App::getTeamChatController();
  Team::TeamClient* client = controller ? controller->teamClient() : nullptr;
  if (!client) return nullptr;
  uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; ++i) {
    high |= uint64_t(key[i]) << (8 * i);
    low |= uint64_t(key[8 + i]) << (8 * i);
  }
  // The owner is the persona through which the chat is known: the
  // signed-in user's.
  const uint64_t owner = client->mainPersona() ? client->mainPersona()->uid() : 0;
  return controller->findChat(UCC::UserChatID(high, low, owner));
}

// The chat-library downloader of the attachment's file, through the
// team-chat controller's client; null when the chat, the message or the
// client is gone.
UCC::UI::AttachmentDownloader* downloaderOf(const Attachment& attachment) {
  auto controller = Application::App::getTeamChatController();
  Team::TeamClient* client = controller ? controller->teamClient() : nullptr;
  if (!client) return nullptr;
  Team::TeamChat* chat = chatOfKey(attachment.chatKey());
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
    : services_(std::make_shared<AttachmentServices>()), thumbnailServices_(std::make_shared<ThumbnailServices>()) {
  services_->startDownload = [](Attachment& attachment) {
    UCC::UI::AttachmentDownloader* downloader = downloaderOf(attachment);
    if (!downloader) return false;
    return !FileStorage::FileStorageClient::instance()
                ->saveAttachment(downloader, attachment.filePath().string(), attachment.index(), attachment.key())
                .empty();
  };
  services_->stopDownload = [](Attachment& attachment) {
    if (UCC::UI::AttachmentDownloader* downloader = downloaderOf(attachment)) downloader->cancel();
  };
  services_->open = openWithDesktop;
  services_->contentType = desktopContentType;
  services_->changed = [this](const std::string& key) { attachmentChanged(key); };
  services_->progress = [this](const std::string& key, double fraction) { attachmentProgress(key, fraction); };
  services_->thumbnails = thumbnailServices_;
  // Thumbnails may outlive the manager in a chat's map or a script object:
  // what they tell reaches it only while it lives.
  std::weak_ptr<RemoteFileManager*> alive = alive_;
  thumbnailServices_->onWorker = [alive](std::function<void()> task) {
    if (auto manager = alive.lock()) (*manager)->worker_.post(std::move(task));
  };
  thumbnailServices_->changed = [alive](const std::string& key) {
    if (auto manager = alive.lock()) (*manager)->onAttachmentChanged(key, true);
  };
  thumbnailServices_->handToChat = [](const PictureThumbnail::ChatKey& key,
                                      std::shared_ptr<PictureThumbnail> thumbnail) {
    if (Team::TeamChat* chat = chatOfKey(key)) chat->keepPictureThumbnail(thumbnail->snapshot().key, thumbnail);
  };
}

RemoteFileManager::~RemoteFileManager() {
  // The records stop their downloads while the services still reach the
  // signals.
  attachments_.clear();
}

void RemoteFileManager::init() {
  LOG_DBG("[remotefile] RemoteFileManager::init");
  auto controller = Application::App::getTeamChatController();
  if (!controller) return;
  std::weak_ptr<RemoteFileManager> weak = weak_from_this();
  connections_.emplace_back(controller->messageReceived.connect(
      [weak](Team::TeamChat* chat, UCC::UI::AMessage* message, bool) {
        if (auto self = weak.lock()) self->collectAttachments(chat, message);
      }));
  connections_.emplace_back(
      controller->messageChanged.connect([weak](Team::TeamChat* chat, UCC::UI::AMessage* message) {
        if (auto self = weak.lock()) self->collectAttachments(chat, message);
      }));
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
    record->onDownloadFinished(false);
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

void RemoteFileManager::start() {
  LOG_DBG("[remotefile] RemoteFileManager::start");
  worker_.start();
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
  if (foldersSink_)
    foldersSink_(made);
  else
    Application::App::instance().setDataFolders(toApplication(made));
  foldersReady();
}

void RemoteFileManager::stop() {
  LOG_DBG("[remotefile] RemoteFileManager::stop");
  worker_.stop(true);
  if (observing_) FileStorage::FileStorageClient::instance()->removeObserver(this);
  observing_ = false;
}

std::shared_ptr<AvatarFile> RemoteFileManager::avatar(uint64_t subscriptionId) {
  auto& entry = avatars_[subscriptionId];
  if (!entry) {
    entry = std::make_shared<AvatarFile>();
    entry->subscriptionId = subscriptionId;
  }
  return entry;
}

}  // namespace RemoteFile
