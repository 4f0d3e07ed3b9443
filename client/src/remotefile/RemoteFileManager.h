// Remote files; owns the file-system worker "FSMNGR", which makes the data
// folders and clears the caches at start.
// Thread: UI thread only, except where said.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "async/Job.h"
#include "webservices/HTTPRequestContainer.h"
#include "remotefile/Attachment.h"
#include "remotefile/FileNames.h"
#include "remotefile/PictureThumbnail.h"
#include "teamchat/FileStorageClient.h"
#include "remotefile/RemoteFileInterfaces.h"

namespace Team {
class TeamChat;
class TeamClient;
}  // namespace Team
namespace UCC {
struct UserChatID;
}
namespace UCC::UI {
class AMessage;
}
namespace WebAPI {
class Service;
}
namespace ASIO {
class AddressPolicy;
}

namespace web {
struct SubscriptionsAvatars;
}

namespace RemoteFile {

// What the avatar task drives: one avatars request at a time.
class IQueryStarter {
 public:
  virtual ~IQueryStarter() = default;
  // Sends the next avatars request, when subscriptions wait for one.
  virtual void startQuery() = 0;
  // No avatars request runs.
  virtual bool isIdle() = 0;
};

// Waits for subscriptions to ask for, sends one request, waits for its reply
// and then kIntervalMs on the task clock before the next, so requests never
// overlap and start at least kIntervalMs apart.
class TaskGetSubscriptionAvatars : public async::task<TaskGetSubscriptionAvatars> {
 public:
  static constexpr async::TickMs kIntervalMs = 1000;
  explicit TaskGetSubscriptionAvatars(IQueryStarter* owner) : owner_(owner) {}
  // Subscriptions wait for a request.
  void wake() { wake_ = true; }
  // The task finishes at its next step.
  void end() { running_ = false; }

 protected:
  void run() override;
  async::TickMs dueAtWhileRunning() const override;

 private:
  enum class Waiting { Wake, Idle, Deadline };
  async::TickMs deadline_ = 0;
  bool running_ = true;
  bool wake_ = false;
  Waiting waiting_ = Waiting::Wake;
  IQueryStarter* owner_;
};

class RemoteFileManager : public IQueryStarter,
                          public tb::HTTPRequestContainer,
                          public std::enable_shared_from_this<RemoteFileManager>,
                          public IRemoteFileContainer,
                          public IDownloadStatus,
                          public FileStorage::FileStorageNotifications {
 public:
  // What the manager asks of its neighbours: the application's wiring fills
  // it from the controller registry before init; a test's own manager keeps
  // these answers of nobody around (none, false, nothing done). Each is
  // asked when it is needed.
  struct Neighbours {
    // The team chat's client, and its chat of an id (a conference chat's or
    // one its signed-in persona knows); null without a team chat, before its
    // client, or when the chat is gone.
    std::function<Team::TeamClient*()> teamClient = [] { return nullptr; };
    std::function<Team::TeamChat*(const UCC::UserChatID&)> findChat = [](const UCC::UserChatID&) {
      return nullptr;
    };
    // Follows the team chat's arriving and changed messages; no connection
    // without a team chat.
    using MessageSlot = std::function<void(Team::TeamChat* chat, UCC::UI::AMessage* message)>;
    std::function<std::vector<boost::signals2::connection>(MessageSlot)> onMessages = [](MessageSlot) {
      return std::vector<boost::signals2::connection>();
    };
    // The signed-in account's heart badge, which its own avatar shows.
    std::function<bool()> accountHeartBadge = [] { return false; };
    // The web service the avatars call goes to; none before it exists.
    std::function<std::shared_ptr<WebAPI::Service>()> webService = [] {
      return std::shared_ptr<WebAPI::Service>();
    };
    // Where the made folders go on the UI thread: the application's copy.
    std::function<void(const DataFolders&)> foldersMade = [](const DataFolders&) {};
  };

  RemoteFileManager();
  ~RemoteFileManager() override;

  // Before init.
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }

  // Makes the built-in avatars, hands the storage settings to the
  // file-storage client and follows the team-chat controller's arriving
  // and changed messages.
  void init();
  // Starts the worker, which makes the data folders, hands them to the
  // application on the UI thread and then removes expired cache entries.
  void start();
  void stop();

  std::shared_ptr<AvatarFile> avatar(uint64_t subscriptionId) override;
  std::shared_ptr<AvatarFile> getAvatar(uint64_t subscriptionId) { return avatar(subscriptionId); }

  // The avatars web call: the ids as decimal texts and where its reply goes
  // on the UI thread (the status, and the reply when it is 0).
  using AvatarsReply = std::function<void(int32_t status, std::shared_ptr<web::SubscriptionsAvatars> reply)>;
  using AvatarsQuery = std::function<void(const std::vector<std::string>& ids, AvatarsReply reply)>;
  // Before start: replaces the application's web service for the avatars
  // call.
  void setAvatarsQuery(AvatarsQuery query) { avatarsQuery_ = std::move(query); }
  // The task start made; null before start and after stop.
  const std::shared_ptr<TaskGetSubscriptionAvatars>& avatarTask() const { return avatarTask_; }
  void startQuery() override;
  bool isIdle() override { return !queryInFlight_; }
  // Where an avatar picture's URL is kept: a digest of the whole URL with
  // the extension of its file name; empty without an avatars folder.
  std::filesystem::path avatarPathOf(const std::string& url) const;

  // The folders once made (ready set); empty before.
  const DataFolders& folders() const { return folders_; }
  // Before start: the data folder (the platform's per-user folder when
  // unset) and where the made folders go on the UI thread (in place of the
  // neighbours' foldersMade).
  void setDataFolder(std::filesystem::path base) { base_ = std::move(base); }
  void setFoldersSink(std::function<void(const DataFolders&)> sink) { neighbours_.foldersMade = std::move(sink); }
  // Before start: whether start registers with the process's file-storage
  // client (true unless a test says otherwise).
  void setUseStorageClient(bool use) { useStorageClient_ = use; }

  // The attachment records, keyed by storage id.
  std::shared_ptr<Attachment> findAttachment(const std::string& key) const override;
  void clearAttachments() override;
  std::shared_ptr<PictureThumbnail> getThumbnail(const std::filesystem::path& picture) override;

  std::shared_ptr<AvatarFile> getDefaultAvatar(int32_t kind) override;
  // The avatars showing the file go back to loading and it is downloaded
  // again, once per file in a run: damaged again, they are left without a
  // picture (no avatar).
  void pictureDamaged(const std::filesystem::path& file) override;
  std::shared_ptr<LinkPreviewImage> findLinkPreviewImage(const std::string& url) const override;
  std::shared_ptr<DownloadFile> getDownloadFile(const std::string& url) override;
  bool startRawRequest(std::shared_ptr<RawRequest> request) override;
  // Downloads the pictures of a message's link previews, each URL once.
  void collectLinkPreviews(Team::TeamChat* chat, UCC::UI::AMessage* message);
  // Where a file downloaded by URL lies: the link-preview cache.
  std::filesystem::path localPathOf(const std::string& url) const;
  // Before the first download by URL: the addresses URLs from messages may
  // reach (the chat client's when unset).
  void setAddressPolicy(std::shared_ptr<const ASIO::AddressPolicy> policy) { policy_ = std::move(policy); }

  // The web requests' ends, on the worker; they reach the records on the UI
  // thread.
  void onRequestDone(const tb::HTTPRequest::Ptr& request) override;
  void onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) override;
  void onProgress(const tb::HTTPRequest::Ptr&, uint64_t, uint64_t) override {}

  void onAttachmentChanged(const std::string& key, bool finished) override;
  void onAttachmentProgress(const std::string& key, double fraction) override;
  // Makes or updates a record for every file of an attachment message; the
  // chat may be null (the null chat key).
  void collectAttachments(Team::TeamChat* chat, UCC::UI::AMessage* message);
  // What the records are given; tests replace the desktop's and the chat
  // client's parts before the first record is made.
  AttachmentServices& attachmentServices() { return *services_; }
  // What the thumbnails are given (the same before the first one is made).
  ThumbnailServices& thumbnailServices() { return *thumbnailServices_; }

  // The storage client's reports of attachment downloads, from any thread;
  // they reach the records on the UI thread.
  void onDownloadFailed(const std::string& requestId, uint32_t kind, int32_t code, const std::string& message,
                        const std::string& storageId) override;
  void onDownloadProgress(const std::string& requestId, uint64_t received, uint64_t total,
                          const std::string& storageId) override;
  void onDownloadComplete(const std::string& requestId, uint64_t size, const std::string& storageId) override;
  void onUploadProgress(UCC::UI::AttachmentUploader* uploader) override;

  // How many upload reports the files' progress makes: per file of at least
  // 20 bytes, one when the bytes sent of it (done counts each file after its
  // preview, one after the other) lie more than a twenty-first past a
  // twentieth step.
  static int uploadReports(const std::vector<UCC::UI::AttachmentMessage::File>& files, uint64_t done);

  // The data folders are made and the caches cleared (UI thread).
  boost::signals2::signal<void()> foldersReady;

 private:
  void onFoldersMade(const DataFolders& folders);
  // Requests that ended, in the order of their ends, until the UI thread
  // takes them.
  struct EndedQueue {
    struct Ended {
      tb::HTTPRequest::Ptr request;
      bool success = false;
    };
    std::mutex lock;
    std::vector<Ended> ended;  // guarded by lock
  };
  // From any thread: a request ended; its end reaches onDownloadDone on the
  // UI thread, with the others that ended before the UI thread took them.
  static void handOver(const std::shared_ptr<EndedQueue>& queue, const std::weak_ptr<RemoteFileManager>& weak,
                       const tb::HTTPRequest::Ptr& request, bool success);
  void onDownloadDone(const tb::HTTPRequest::Ptr& request, bool success);
  // Starts the download of a record by URL into the link-preview cache;
  // false (the record pending) when the URL is refused or cannot start.
  bool downloadByUrl(RemoteFileRecord& record);
  std::shared_ptr<const ASIO::AddressPolicy> addressPolicy() const;
  void onAvatarsReply(int32_t status, const std::shared_ptr<web::SubscriptionsAvatars>& reply,
                      const std::vector<std::string>& ids);
  void processAvatars(const web::SubscriptionsAvatars& reply);
  void downloadAvatar(AvatarFile& record, const std::string& url, const std::filesystem::path& path);
  // Steps the avatar task once the UI thread has nothing more urgent to do,
  // so that ids asked for together go out together without waiting for the
  // task list's next pass; a step already asked for covers later calls.
  void stepAvatarTaskSoon();
  void cancelAvatarTaskStep();

  // Expires with the manager: what outlives it (thumbnails) asks this.
  std::shared_ptr<RemoteFileManager*> alive_ = std::make_shared<RemoteFileManager*>(this);
  bool useStorageClient_ = true;
  bool observing_ = false;
  std::shared_ptr<AttachmentServices> services_;
  std::shared_ptr<ThumbnailServices> thumbnailServices_;
  std::map<std::string, std::shared_ptr<Attachment>> attachments_;
  std::map<std::filesystem::path, std::shared_ptr<PictureThumbnail>> thumbnails_;
  std::map<std::string, std::shared_ptr<RawRequest>> rawRequests_;
  std::map<std::string, std::shared_ptr<LinkPreviewImage>> linkPreviews_;
  std::map<std::string, std::shared_ptr<DownloadFile>> downloads_;
  std::map<int32_t, std::shared_ptr<AvatarFile>> defaultAvatars_;
  Neighbours neighbours_;
  std::shared_ptr<const ASIO::AddressPolicy> policy_;
  std::vector<boost::signals2::scoped_connection> connections_;

  std::map<uint64_t, std::shared_ptr<AvatarFile>> avatars_;
  // Avatar pictures on disk in this run, by file name.
  std::map<std::string, std::filesystem::path> avatarImageFiles_;
  // Avatar pictures downloaded again in this run because they were damaged.
  std::set<std::filesystem::path> refetchedAvatarFiles_;
  bool avatarsPending_ = false;
  bool queryInFlight_ = false;
  std::shared_ptr<TaskGetSubscriptionAvatars> avatarTask_;
  // The idle source of stepAvatarTaskSoon while it waits; 0 when none.
  unsigned avatarTaskStep_ = 0;
  AvatarsQuery avatarsQuery_;
  std::filesystem::path base_;
  DataFolders folders_;
  ASIO::Processor worker_{"FSMNGR"};
  // Deliver downloaded files (sync and rename) apart from the downloads.
  // The first takes every file that finished meanwhile as one batch, starts
  // all their writes and shares out their syncs: syncs waiting side by side
  // share the disk's flushes, which one after the other each wait for
  // their own.
  static constexpr size_t kSyncers = 8;
  std::vector<std::unique_ptr<ASIO::Processor>> syncers_;
  void stopSyncers();
  struct SyncQueue {
    std::mutex lock;
    std::vector<tb::HTTPRequest::Ptr> waiting;  // guarded by lock
  };
  const std::shared_ptr<SyncQueue> toSync_ = std::make_shared<SyncQueue>();
  const std::shared_ptr<EndedQueue> ended_ = std::make_shared<EndedQueue>();
};

}  // namespace RemoteFile
