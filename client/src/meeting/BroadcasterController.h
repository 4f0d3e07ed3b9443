// The media broadcaster: the user's files and conference recordings in the
// service's storage (upload, list, rename, delete, the conversion the
// service runs on an upload) and the player of the broadcast that the SDK
// runs in the meeting. Every change reaches the pages as a named UI event;
// the script object reads the state back from here.
//
// Pages never see a local path: the file a page uploads is named by the
// token of this run's file dialog (ui/engine/FileTokens.h), and the events,
// notices and cancel requests carry that token where a path would be.
//
// Thread: UI thread only. The SDK's notifications reach it through the
// application's adaptors on the UI thread; web completions, upload progress
// and the conversion poll run there from the task list and hold only a weak
// reference.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "meeting/BroadcasterNotificationList.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"
#include "webapi/webdata/FileRecords.h"

namespace tb::meeting {
class MeetingBroadcastFeature;
}
namespace async {
class cancellablePeriodicTask;
}
namespace WebAPI {
class TaskWSCall_uploadFile;
}
namespace web {
struct Subscription;
}

namespace Meeting {

class BroadcasterController : public std::enable_shared_from_this<BroadcasterController>,
                              public Controllers::WithStateChangedSignal,
                              public tb::BroadcasterRecordingNotificationsNullDelegate,
                              public tb::BroadcasterPresentationNotificationsNullDelegate {
 public:
  // The state as the script object hands it to the pages.
  struct State {
    bool filesLoaded = false;
    bool recordingsLoaded = false;
    std::string uploadingError;
  };

  static constexpr uint32_t kPollIntervalMs = 5000;
  static constexpr const char* kFiles = "broadcast_resource";
  static constexpr const char* kRecordings = "conference_recording";

  BroadcasterController();
  ~BroadcasterController() override;

  void init();
  void deinit();
  void onMeetingStarted();
  void reset();
  // The earlier name of deinit.
  void unsubscribeAdaptors() { deinit(); }

  void uploadFile(const std::string& path);
  void loadResources(const std::string& type, const std::string& description);
  void deleteFile(const std::string& id);
  void updateFile(const std::string& id, const std::string& description);
  // A copy of the loaded resource with the id; an empty record when none.
  web::FileResource findResource(const std::string& id) const;
  web::FileResource resourceByID(const std::string& id) const { return findResource(id); }
  // The running session's broadcast feature (holding the session); empty
  // without an active session.
  std::shared_ptr<tb::meeting::MeetingBroadcastFeature> broadcastFeature() const;
  void buyMoreStorageSpace();

  // What the script object asks of the state.
  State state() const { return {hasFiles, hasRecordings, uploadingError}; }
  void resetUploadingError();
  // Marks the upload of path cancelled and steps it; its next progress
  // report cancels the transfer. Nothing for a path that is not uploading.
  void cancelUpload(const std::string& path);
  // Moves the active notice with the key to the closed list.
  void closeNotification(const std::string& key);
  std::shared_ptr<BroadcasterNotificationList> notificationList() const { return notifications; }

  // The storage check: the subscription's free megabytes hold the file
  // (size in bytes). Sizes that do not read as whole numbers fail it.
  static bool fitsStorage(const web::Subscription* subscription, uint64_t fileSize);
  static bool isAcceptedFileType(const std::string& path);
  // The resource id in a player URL: after the first "id=" up to "&".
  static std::string idFromUrl(const std::string& url);
  // What pages see in place of a local path.
  static std::string pageKey(const std::string& path);

  // SDK notifications (UI thread, through the adaptors).
  void onBroadcastStateChanged(tb::types::BroadcasterState state) override;
  void onRecordingResourcesChanged(const std::string& first, const std::string& second) override;
  void onRecordingProgress(unsigned duration, unsigned progress) override;
  void onPresentationUrlChanged(const std::string& url) override;
  void onPresentationPageChanged(const std::string& pageUrl) override;
  void onBroadcastError(const std::string& error) override;
  // The names the broadcaster's callers use.
  void onBroadcasterStateChanged(tb::types::BroadcasterState state) { onBroadcastStateChanged(state); }
  void onPresentationError(const std::string& error) { onBroadcastError(error); }

  // Tests: where the broadcast feature comes from (empty restores the
  // active session's).
  void setFeatureSource(std::function<std::shared_ptr<tb::meeting::MeetingBroadcastFeature>()> source) {
    featureSource_ = std::move(source);
  }

  boost::signals2::signal<void(tb::types::BroadcasterState)> stateSignal;

  bool hasFiles = false;
  bool hasRecordings = false;
  std::string uploadingError;
  std::map<std::string, std::shared_ptr<web::FileResourceList>> resources;
  std::set<std::string> processing;
  std::shared_ptr<async::cancellablePeriodicTask> pollTask;
  std::map<std::string, std::shared_ptr<WebAPI::TaskWSCall_uploadFile>> uploads;
  web::FileResource current;
  std::string recordingUrl;
  std::string recordingAltUrl;
  std::string presentationUrl;
  int32_t currentPage = 0;
  std::shared_ptr<BroadcasterNotificationList> notifications;
  std::string cancelPath;
  std::string lastUploadedPath;

 private:
  // Loads the account's subscription again, whose used storage an upload or
  // a deletion changed, and tells the pages once it came.
  void reloadStorage();

  // cancel stops the transfer of the request that reported.
  void onUploadProgress(const std::string& path, uint64_t sent, uint64_t total, const std::function<void()>& cancel);
  void onUploadDone(const std::shared_ptr<WebAPI::TaskWSCall_uploadFile>& task, const std::string& path);
  // The meeting's upload bubble after an upload's start or end; arrived: the
  // one that ended reached the service.
  void showUploadBubble(bool arrived) const;
  void onResourcesLoaded(const std::string& type, int status, std::shared_ptr<web::FileResourceList> list);
  void startProcessingPoll();
  void requestFileState(const std::string& id);
  void onFileState(const web::FileResource& resource);
  void selectResource(const std::string& id);
  void updateCurrentPage(const std::string& pageUrl);
  void updateEntry(const std::string& key, int32_t state, const std::string& name, uint32_t progress);
  void removeEntry(const std::string& key);
  web::FileResource* findStored(const std::string& id);
  // Asks the remote-file manager for the resource's thumbnail when it has
  // one and no local copy yet; true when the copy is local now (its path in
  // local_url).
  bool fetchThumbnail(web::FileResource& resource);
  // A download by URL ended: the resources with that thumbnail take its
  // local copy.
  void onThumbnailDownloaded(const std::string& url);

  boost::signals2::scoped_connection thumbnailConnection_;
  std::function<std::shared_ptr<tb::meeting::MeetingBroadcastFeature>()> featureSource_;
  bool subscribed_ = false;
};

}  // namespace Meeting
