/*
 * Keeps the lists of broadcast files and recordings, runs uploads, follows the server's file
 * conversion and tracks what the broadcast player shows, posting each change to the pages as a UI
 * event. An upload goes from uploadFile through onUploadProgress to onUploadDone, which reloads
 * the list; onResourcesLoaded then collects unconverted files in processing, and a periodic task
 * asks for each until onFileState sees it finished or failed. Meeting notifications arrive once
 * init has subscribed, and choose the current resource through selectResource. Asynchronous
 * callbacks hold only a weak pointer to the controller, so it must be owned by a shared_ptr. The
 * notification list exists only after onMeetingStarted; before that, entry updates do nothing.
 */
#include "meeting/BroadcasterController.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <vector>

#include "account/AccountController.h"
#include "account/TaskLoadSubscription.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "async/CancellablePeriodicTask.h"
#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "meeting/Session.h"
#include "meeting/inmeetingbubble/InMeetingBubbleController.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/PlatformLinux.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "ui/UIEvents.h"
#include "ui/engine/FileTokens.h"
#include "utils/TextUtils.h"
#include "webapi/TaskWSCall.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

// Each entry is lower case and starts with its dot, because isAcceptedFileType compares it for
// equality with the text from the last dot of the name onwards. The list is built once, on the
// first call.
const std::vector<std::string>& broadcastFileTypes() {
  static const std::vector<std::string> types = {
      ".wav",  ".mp3",  ".m4a",  ".pdf",  ".pptx", ".pptm", ".ppt",  ".ppsx", ".ppsm", ".pps",  ".potx", ".potm",
      ".pot",  ".docx", ".docm", ".doc",  ".dotx", ".dotm", ".dot",  ".xlsx", ".xlsm", ".xls",  ".xltx", ".xltm",
      ".xlt",  ".xlsb", ".odt",  ".fodt", ".ods",  ".fods", ".odp",  ".fodp", ".mp4",  ".mpeg", ".mpg",  ".mov"};
  return types;
}

// A whole decimal number, sign allowed; nothing for any other text.
bool readStorageMegabytes(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // from_chars stops at the first character that is no digit, so comparing its end with the text's
  // end is what refuses "512MB". A number beyond 64 bits sets the error instead of wrapping, and a
  // minus sign is read but a plus sign is not.
  auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end;
}

// Pages are given the file's token from pageKey and not its path; the same token is the key of the
// upload's entry in the notification list, so a page can match the two.
uie::Value broadcasterPathValue(const std::string& path) {
  uie::Value v = uie::Value::map();
  v.set("path", uie::Value(BroadcasterController::pageKey(path)));
  return v;
}

uie::Value broadcasterIdValue(const std::string& id) {
  uie::Value v = uie::Value::map();
  v.set("id", uie::Value(id));
  return v;
}

std::shared_ptr<Controllers::AccountController> broadcasterAccount() { return Application::App::getAccountController(); }

}  // namespace

BroadcasterController::BroadcasterController() : Controllers::WithStateChangedSignal("broadcaster-change") {}

BroadcasterController::~BroadcasterController() = default;

// Events and notification entries for an upload are matched by this key, which therefore has to
// come out the same each time it is asked for the same path.
std::string BroadcasterController::pageKey(const std::string& path) { return uie::files::tokenFor(path); }

bool BroadcasterController::isAcceptedFileType(const std::string& path) {
  const std::string name = fileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // Only the last dot counts: "talk.final.pdf" gives ".pdf". A name without a dot was refused
  // above.
  const std::string extension = name.substr(dot);
  for (const auto& type : broadcastFileTypes())
    if (type == extension) return true;
  return false;
}

// Compares the free megabytes of the account with the size of the file. With no subscription, or
// with a storage size that is not a whole number, the answer is false, which uploadFile reports as
// "not_enough_space".
bool BroadcasterController::fitsStorage(const web::Subscription* subscription, uint64_t fileSize) {
  if (!subscription) return false;
  int64_t current = 0, max = 0;
  if (!readStorageMegabytes(subscription->current_storage_size, current) || !readStorageMegabytes(subscription->max_storage_size, max))
    return false;
  // Both fit in 64 bits, so the difference does too unless they are of
  // opposite signs near the limits: such sizes are not a real account's.
  if ((max > 0 && current < std::numeric_limits<int64_t>::min() + max) ||
      (max < 0 && current > std::numeric_limits<int64_t>::max() + max))
    return false;
  const int64_t free = max - current;
  // The shift turns bytes into whole units of 1048576, rounding down: 11010048 bytes (10.5 units)
  // count as 10, so a maximum of 1000 with 990 used still takes that file. After the shift the
  // value is far below the signed limit, so the cast cannot change it.
  const int64_t needed = static_cast<int64_t>(fileSize >> 20);
  return free >= needed;
}

// Takes the text between the first "id=" and the next '&', or the end: "page?id=42&t=3" gives
// "42". A URL without "id=" gives an empty id, with which selectResource just clears the
// selection.
std::string BroadcasterController::idFromUrl(const std::string& url) {
  const size_t at = url.find("id=");
  if (at == std::string::npos) return {};
  const size_t begin = at + 3;
  const size_t end = url.find('&', begin);
  return url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void BroadcasterController::init() {
  // A repeated call must not subscribe the same object twice; deinit resets the flag so that init
  // can be used again.
  if (subscribed_) return;
  auto& adaptors = notificationAdaptors();
  // The casts pick the base class whose notifications this adaptor delivers. deinit must pass the
  // same base pointers, or the adaptors could not find what to remove.
  adaptors.recordingBroadcaster.subscribe(static_cast<tb::BroadcasterRecordingNotificationsNullDelegate*>(this));
  adaptors.presentationBroadcaster.subscribe(static_cast<tb::BroadcasterPresentationNotificationsNullDelegate*>(this));
  subscribed_ = true;
}

void BroadcasterController::deinit() {
  // The state is cleared even when init never ran, so this comes before the check of the flag.
  reset();
  if (!subscribed_) return;
  auto& adaptors = notificationAdaptors();
  adaptors.recordingBroadcaster.unsubscribe(static_cast<tb::BroadcasterRecordingNotificationsNullDelegate*>(this));
  adaptors.presentationBroadcaster.unsubscribe(
      static_cast<tb::BroadcasterPresentationNotificationsNullDelegate*>(this));
  subscribed_ = false;
}

void BroadcasterController::onMeetingStarted() {
  if (RemoteFile::IRemoteFileContainer* files = Application::App::getRemoteFileContainer()) {
    std::weak_ptr<BroadcasterController> weak = weak_from_this();
    thumbnailConnection_ = files->downloadFileChanged.connect([weak](const std::string& url) {
      if (auto me = weak.lock()) me->onThumbnailDownloaded(url);
    });
  }
  // Each meeting starts with a new, empty list, so entries of an earlier meeting do not carry
  // over.
  notifications = std::make_shared<BroadcasterNotificationList>();
}

// Fills local_url from the downloaded thumbnail and returns true only when this call filled it. A
// thumbnail that is not ready yet gives false; onThumbnailDownloaded tries again when the
// container reports that URL.
bool BroadcasterController::fetchThumbnail(web::FileResource& resource) {
  if (resource.thumbnail_url.empty() || !resource.local_url.empty()) return false;
  RemoteFile::IRemoteFileContainer* files = Application::App::getRemoteFileContainer();
  if (!files) return false;
  std::shared_ptr<RemoteFile::DownloadFile> file = files->getDownloadFile(resource.thumbnail_url);
  if (!file || file->state != RemoteFile::RemoteFileRecord::StateReady || file->localPathUtf8.empty()) return false;
  resource.local_url = file->localPathUtf8;
  return true;
}

void BroadcasterController::onThumbnailDownloaded(const std::string& url) {
  // Several resources, also of different types, may share a thumbnail URL, so the search does not
  // stop at the first. Those that already have a local path are passed over and cause no event.
  for (auto& [type, list] : resources) {
    if (!list) continue;
    for (auto& resource : list->files)
      if (resource.thumbnail_url == url && fetchThumbnail(resource))
        postUIEventValue("broadcaster-file-change", broadcasterIdValue(resource.id));
  }
}

void BroadcasterController::reset() {
  // The task was also handed to async::task_list, so dropping the pointer alone need not stop it.
  if (pollTask) pollTask->cancel();
  pollTask.reset();
  hasFiles = hasRecordings = false;
  uploadingError.clear();
  resources.clear();
  processing.clear();
  // Progress reports that still come in for a forgotten upload are dropped by onUploadProgress,
  // which looks the path up here.
  uploads.clear();
  if (notifications) notifications->clear();
  selectResource("");
}

void BroadcasterController::updateEntry(const std::string& key, int32_t state, const std::string& name,
                                        uint32_t progress) {
  if (notifications) notifications->update(key, state, name, progress);
}

void BroadcasterController::removeEntry(const std::string& key) {
  // Listeners are signalled only if an entry was really removed.
  if (notifications && BroadcasterNotificationList::remove(key, notifications->active))
    notifications->notifyStateChanged();
}

void BroadcasterController::uploadFile(const std::string& path) {
  if (!isAcceptedFileType(path)) {
    uploadingError = "unsupported_file_type";
  } else {
    auto acc = broadcasterAccount();
    // Throws the file-system error for a path that names no readable file.
    const uint64_t size = std::filesystem::file_size(std::filesystem::path(path));
    if (!fitsStorage(acc ? acc->subscription().get() : nullptr, size)) uploadingError = "not_enough_space";
  }
  // uploadingError outlives the call that set it: until resetUploadingError or reset clears it, no
  // upload gets past this point, whatever its file.
  if (!uploadingError.empty()) {
    uie::Value v = uie::Value::map();
    v.set("uploadingError", uie::Value(uploadingError));
    postUIEventValue("broadcaster-file-upload-fail", v);
    return;
  }
  // A path that is already being uploaded is not started a second time; its entry goes away in
  // onUploadDone.
  if (uploads.count(path)) return;
  auto acc = broadcasterAccount();
  if (!acc) return;
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  auto task = acc->uploadFile(path, kFiles, [weak, path](uint64_t sent, uint64_t total, tb::HTTPRequest::Ptr request) {
    // The request is wrapped in a plain function, through which onUploadProgress can abort the
    // transfer if the user has cancelled this path meanwhile.
    if (auto me = weak.lock()) me->onUploadProgress(path, sent, total, [request] {
        if (request) request->cancel();
      });
  });
  // The path must be registered before the next two calls: the bubble shows whether uploads is
  // empty, and onUploadProgress ignores a path it does not find there.
  uploads[path] = task;
  showUploadBubble(false);
  // A first report of 0 of 0 makes the entry and the page's progress appear before any data has
  // been sent.
  onUploadProgress(path, 0, 0, {});
  // The callback keeps the task alive, since onUploadDone reads its result after the path has left
  // uploads.
  async::addCompletionCallback(task, [weak, task, path] {
    if (auto me = weak.lock()) me->onUploadDone(task, path);
  });
}

void BroadcasterController::onUploadProgress(const std::string& path, uint64_t sent, uint64_t total,
                                             const std::function<void()>& cancel) {
  // Second half of cancelUpload: the request can only be reached from a progress report, so the
  // abort happens at the next report for the remembered path. The mark is then cleared, so a later
  // upload of the same file is not stopped by it.
  if (!cancelPath.empty() && path == cancelPath) {
    if (cancel) cancel();
    cancelPath.clear();
    return;
  }
  if (!uploads.count(path)) return;
  // A total of 0 means no size is known yet and counts as no progress, which avoids a division by
  // zero. The page gets the fraction and the entry a whole percentage: 25 of 200 bytes give 0.125
  // and 12.
  const double fraction = total == 0 ? 0.0 : static_cast<double>(sent) / static_cast<double>(total);
  uie::Value v = broadcasterPathValue(path);
  v.set("progress", uie::Value(fraction));
  postUIEventValue("broadcaster-file-upload-progress", v);
  updateEntry(pageKey(path), BroadcasterNotification::Uploading, path, static_cast<uint32_t>(fraction * 100));
}

void BroadcasterController::onUploadDone(const std::shared_ptr<WebAPI::TaskWSCall_uploadFile>& task,
                                         const std::string& path) {
  // Removed first, so that the bubble below is told whether other uploads are still running.
  uploads.erase(path);
  const int status = static_cast<int>(task->result.status);
  showUploadBubble(status == WebAPI::Ok && task->result.value && !task->cancelled);
  // Success is tested before the cancel mark: an upload that completed although it was cancelled
  // exists on the server, so it is listed like any other.
  if (status == WebAPI::Ok && task->result.value) {
    updateEntry(pageKey(path), BroadcasterNotification::Processing, path, 0);
    // The entry is still keyed by the path's token, as the resource id is not used here.
    // onResourcesLoaded removes it once the new list brings entries keyed by id.
    lastUploadedPath = path;
    uie::Value v = broadcasterPathValue(path);
    v.set("errorCode", uie::Value(0));
    postUIEventValue("broadcaster-file-upload-success", v);
    loadResources(kFiles, "");
    reloadStorage();
    return;
  }
  if (task->cancelled) {
    removeEntry(pageKey(path));
    uie::Value v = broadcasterPathValue(path);
    v.set("errorCode", uie::Value(0));
    postUIEventValue("broadcaster-file-upload-canceled", v);
    return;
  }
  uie::Value v = broadcasterPathValue(path);
  v.set("errorCode", uie::Value(status));
  if (status == 7) {
    uploadingError = "not_enough_space";
    v.set("uploadingError", uie::Value(uploadingError));
  }
  updateEntry(pageKey(path), BroadcasterNotification::Failed, path, 0);
  postUIEventValue("broadcaster-file-upload-fail", v);
}

void BroadcasterController::loadResources(const std::string& type, const std::string& description) {
  auto acc = broadcasterAccount();
  if (!acc) return;
  tb::web::FileResourceListParameters parameters;
  // The largest 32-bit signed value asks for the whole list in one reply, as no code here requests
  // a further page.
  parameters.limit = 2147483647;
  parameters.resourceType = type;
  parameters.description = description;
  auto task = acc->filesList(parameters);
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task, type] {
    if (auto me = weak.lock()) me->onResourcesLoaded(type, task->result().status, task->result().value);
  });
}

void BroadcasterController::onResourcesLoaded(const std::string& type, int status,
                                              std::shared_ptr<web::FileResourceList> list) {
  uie::Value typeValue = uie::Value::map();
  typeValue.set("resource_type", uie::Value(type));
  // A failed load leaves the earlier list of this type in place.
  if (status != WebAPI::Ok || !list) {
    postUIEventValue("broadcaster-resources-load-fail", typeValue);
    return;
  }
  resources[type] = list;
  if (type == kFiles) hasFiles = !list->files.empty();
  if (type == kRecordings) hasRecordings = !list->files.empty();
  // The set is rebuilt from the stored lists of all types, not just the one that arrived;
  // otherwise clearing it would end the polling of unconverted files of the other types.
  processing.clear();
  if (!lastUploadedPath.empty()) removeEntry(pageKey(lastUploadedPath));
  lastUploadedPath.clear();
  for (auto& [listType, stored] : resources) {
    if (!stored) continue;
    for (auto& resource : stored->files) {
      resource.description = Utils::unescapeHtmlEntities(resource.description);
      if (resource.conversion_progress < 100) {
        processing.insert(resource.id);
        updateEntry(resource.id, BroadcasterNotification::Processing, resource.name,
                    static_cast<uint32_t>(std::max(resource.conversion_progress, 0)));
      } else {
        fetchThumbnail(resource);
      }
    }
  }
  startProcessingPoll();
  postUIEventValue("broadcaster-resources-load-success", typeValue);
  notifyStateChanged();
}

// Replaces a running poll by a new one. With nothing to convert it returns at once, and a poll
// that is still running cancels itself at its next tick.
void BroadcasterController::startProcessingPoll() {
  if (processing.empty()) return;
  if (pollTask) pollTask->cancel();
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  pollTask = std::make_shared<async::cancellablePeriodicTask>(kPollIntervalMs, [weak] {
    auto me = weak.lock();
    if (!me) return;
    if (me->processing.empty()) {
      if (me->pollTask) me->pollTask->cancel();
      return;
    }
    // Works on a copy, because an answer handled by onFileState erases its id from processing,
    // which would upset a loop over the set itself.
    const std::set<std::string> ids = me->processing;
    for (const auto& id : ids) me->requestFileState(id);
  });
  async::task_list::add(pollTask);
}

void BroadcasterController::requestFileState(const std::string& id) {
  auto acc = broadcasterAccount();
  if (!acc) return;
  auto task = acc->getFile(id);
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task] {
    auto me = weak.lock();
    // A failed or empty answer changes nothing: an id in processing stays there and is asked for
    // again at the next tick.
    if (!me || task->result().status != WebAPI::Ok || !task->result().value) return;
    me->onFileState(*task->result().value);
  });
}

// Searches the lists of all types. The pointer leads into the stored list, so it must not be kept
// beyond a change to that list; findResource hands out a copy instead.
web::FileResource* BroadcasterController::findStored(const std::string& id) {
  for (auto& [type, list] : resources) {
    if (!list) continue;
    for (auto& resource : list->files)
      if (resource.id == id) return &resource;
  }
  return nullptr;
}

void BroadcasterController::onFileState(const web::FileResource& resource) {
  // A conversion error ends the polling just as completion does, or a failed file would be asked
  // for without end.
  if (resource.conversion_progress >= 100 || resource.conversion_error) processing.erase(resource.id);
  if (web::FileResource* stored = findStored(resource.id)) {
    // The assignment below overwrites the whole record, so the path of a thumbnail fetched earlier
    // is saved and put back if the answer carries none.
    const std::string localUrl = stored->local_url;
    *stored = resource;
    stored->description = Utils::unescapeHtmlEntities(stored->description);
    if (stored->local_url.empty()) stored->local_url = localUrl;
    fetchThumbnail(*stored);
  }
  postUIEventValue("broadcaster-file-change", broadcasterIdValue(resource.id));
  // The resource in the player is refreshed too. Its pages may have come only with this answer, so
  // the page index is looked up again from the URL the feature reports. This branch returns before
  // the notification entry is touched.
  if (!current.id.empty() && resource.id == current.id) {
    current = resource;
    current.description = Utils::unescapeHtmlEntities(current.description);
    auto feature = broadcastFeature();
    if (feature) updateCurrentPage(feature->getPresentationPageUrl());
    stateSignal(static_cast<tb::types::BroadcasterState>(feature ? feature->getBroadcastingState() : 0));
    postUIEventValue("broadcaster-player-resource-change", broadcasterIdValue(resource.id));
    return;
  }
  // The error is tested first, so a file that failed is shown as failed even at 100 percent.
  const int32_t state = resource.conversion_error             ? BroadcasterNotification::Failed
                        : resource.conversion_progress >= 100 ? BroadcasterNotification::Done
                                                              : BroadcasterNotification::Processing;
  // Clamped before the cast, since a negative progress would become a huge unsigned number: -1
  // gives 0, and 130 gives 100.
  updateEntry(resource.id, state, resource.name, static_cast<uint32_t>(std::clamp(resource.conversion_progress, 0, 100)));
}

// Nothing is removed locally until the server has confirmed, so a failed deletion leaves the list
// and the entry as they were.
void BroadcasterController::deleteFile(const std::string& id) {
  auto acc = broadcasterAccount();
  if (!acc) return;
  auto task = acc->deleteFile(id);
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task, id] {
    auto me = weak.lock();
    if (!me) return;
    if (task->result().status != WebAPI::Ok) {
      postUIEventValue("broadcaster-file-delete-fail", broadcasterIdValue(id));
      return;
    }
    // Taken out of the set as well, or the poll would go on asking for a file that no longer
    // exists.
    me->processing.erase(id);
    for (auto& [type, list] : me->resources) {
      if (!list) continue;
      auto it = std::find_if(list->files.begin(), list->files.end(), [&id](const auto& r) { return r.id == id; });
      if (it != list->files.end()) {
        list->files.erase(it);
        break;
      }
    }
    me->removeEntry(id);
    postUIEventValue("broadcaster-file-delete-success", broadcasterIdValue(id));
    me->reloadStorage();
  });
}

void BroadcasterController::reloadStorage() {
  auto acc = broadcasterAccount();
  auto task = acc ? acc->loadSubscription() : nullptr;
  if (!task) return;
  // The storage the subscription counts changed with the files: the pages
  // read it again once the subscription came.
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak] {
    if (auto me = weak.lock()) me->notifyStateChanged();
  });
}

void BroadcasterController::updateFile(const std::string& id, const std::string& description) {
  auto acc = broadcasterAccount();
  if (!acc) return;
  auto task = acc->updateFile(id, description);
  std::weak_ptr<BroadcasterController> weak = weak_from_this();
  async::addCompletionCallback(task, [weak, task, id, description] {
    auto me = weak.lock();
    // A failed update posts no event, and the stored description stays as it was.
    if (!me || task->result().status != WebAPI::Ok) return;
    // Unescaped in the same way as descriptions from the server, so the stored text and the event
    // have the form pages get from a loaded list.
    const std::string text = Utils::unescapeHtmlEntities(description);
    if (web::FileResource* stored = me->findStored(id)) stored->description = text;
    uie::Value v = broadcasterIdValue(id);
    v.set("description", uie::Value(text));
    postUIEventValue("broadcaster-file-change", v);
  });
}

// Returns a copy, or an empty resource for an unknown id. The casts are there only because
// findStored hands out a pointer that can be written through.
web::FileResource BroadcasterController::findResource(const std::string& id) const {
  return const_cast<BroadcasterController*>(this)->findStored(id) ? *const_cast<BroadcasterController*>(this)->findStored(id)
                                                                    : web::FileResource{};
}

std::shared_ptr<tb::meeting::MeetingBroadcastFeature> BroadcasterController::broadcastFeature() const {
  // A source that has been set replaces the lookup through the active meeting entirely, even when
  // it returns null.
  if (featureSource_) return featureSource_();
  auto session = activeMeetingSession();
  if (!session) return nullptr;
  auto* feature = session->broadcastFeature();
  if (!feature) return nullptr;
  // The result points at the feature but shares ownership of the session, so the session that
  // holds the feature cannot go away while a caller uses it. The raw pointer has to be fetched
  // before the session is moved from.
  return std::shared_ptr<tb::meeting::MeetingBroadcastFeature>(std::move(session), feature);
}

void BroadcasterController::buyMoreStorageSpace() {
  auto acc = broadcasterAccount();
  if (!acc) return;
  PlatformLinux::openUrl(acc->getWebLink("profile/settings?anchor=extra_storage&tab=upgrades"));
}

void BroadcasterController::resetUploadingError() {
  uploadingError.clear();
  notifyStateChanged();
}

// Passes on two separate facts: whether any upload is still running, read from uploads, and
// whether the one that just ended arrived.
void BroadcasterController::showUploadBubble(bool arrived) const {
  auto bubbles = currentInMeetingBubbleController();
  if (bubbles) bubbles->setUploadStatus(!uploads.empty(), arrived);
}

// The mark makes onUploadDone report a cancel instead of a failure, and cancelPath lets the next
// progress report abort the request itself. A path that is not being uploaded is ignored.
void BroadcasterController::cancelUpload(const std::string& path) {
  auto it = uploads.find(path);
  if (it == uploads.end() || !it->second) return;
  it->second->cancelled = true;
  it->second->step();
  cancelPath = path;
}

void BroadcasterController::closeNotification(const std::string& key) {
  if (notifications) notifications->close(key);
}

void BroadcasterController::selectResource(const std::string& id) {
  // Everything about the previous resource is cleared first, so an empty id simply means that
  // nothing is selected.
  current = web::FileResource{};
  recordingUrl.clear();
  recordingAltUrl.clear();
  presentationUrl.clear();
  currentPage = 0;
  if (id.empty()) return;
  current = findResource(id);
  // Set even if no list holds the id: onFileState compares with it, so the answer to the request
  // below can still fill in a resource that was unknown until then.
  current.id = id;
  requestFileState(id);
}

// Turns a page URL into its index, counted from 0, so the third page gives 2. A URL that matches
// no page, or a resource that is not a document, leaves currentPage unchanged.
void BroadcasterController::updateCurrentPage(const std::string& pageUrl) {
  if (!current.media.document) return;
  for (size_t i = 0; i < current.pages.size(); ++i) {
    if (current.pages[i].image_url_internal == pageUrl) {
      currentPage = static_cast<int32_t>(i);
      return;
    }
  }
}

void BroadcasterController::onBroadcastStateChanged(tb::types::BroadcasterState state) {
  // A player that becomes ready is told which page to show. An index outside the pages falls back
  // to the first: 5 with three pages gives 0. The test for a negative index must precede the cast,
  // which would make it a huge number.
  if (state == tb::types::BroadcasterState::Ready && !current.pages.empty()) {
    if (auto feature = broadcastFeature()) {
      const size_t page = currentPage >= 0 && static_cast<size_t>(currentPage) < current.pages.size()
                              ? static_cast<size_t>(currentPage)
                              : 0;
      feature->showPresentationPage(current.pages[page].image_url_internal);
    }
  }
  stateSignal(state);
  postUIEvent("broadcaster-player-change");
}

void BroadcasterController::onRecordingResourcesChanged(const std::string& first, const std::string& second) {
  // The second URL supplies the id only when the first is empty.
  const std::string id = idFromUrl(!first.empty() ? first : second);
  selectResource(id);
  // The URLs are stored after selectResource, because that call clears them.
  recordingUrl = first;
  recordingAltUrl = second;
  postUIEventValue("broadcaster-player-resource-change", broadcasterIdValue(id));
}

void BroadcasterController::onRecordingProgress(unsigned duration, unsigned progress) {
  uie::Value v = uie::Value::map();
  v.set("duration", uie::Value(static_cast<int32_t>(duration)));
  v.set("progress", uie::Value(static_cast<int32_t>(progress)));
  postUIEventValue("broadcaster-player-progress", v);
}

void BroadcasterController::onPresentationUrlChanged(const std::string& url) {
  const std::string id = idFromUrl(url);
  selectResource(id);
  // Stored after selectResource for the same reason as the recording URLs: it empties
  // presentationUrl.
  presentationUrl = url;
  currentPage = 0;
  postUIEventValue("broadcaster-player-resource-change", broadcasterIdValue(id));
}

void BroadcasterController::onPresentationPageChanged(const std::string& pageUrl) {
  updateCurrentPage(pageUrl);
  uie::Value v = uie::Value::map();
  v.set("page_url", uie::Value(pageUrl));
  // Shares its event with onRecordingProgress, but here "progress" is the page index from 0. For a
  // URL that matches no page it is the last index known.
  v.set("progress", uie::Value(currentPage));
  postUIEventValue("broadcaster-player-progress", v);
}

void BroadcasterController::onBroadcastError(const std::string& error) {
  uie::Value v = uie::Value::map();
  v.set("error", uie::Value(error));
  postUIEventValue("broadcaster-player-error", v);
}

}  // namespace Meeting
