#include "om/meeting/Broadcaster.h"

#include <optional>
#include <stdexcept>

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "meeting/BroadcasterController.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/Si2sController.h"
#include "meetingclient/MeetingFeatures.h"
#include "om/meeting/BroadcasterForms.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"
#include "webapi/webdata/Subscription.h"

namespace OM {

namespace {

std::shared_ptr<::Meeting::BroadcasterController> broadcasterController() { return Application::App::getBroadcasterController(); }

// The path behind a page's file token; a script error for anything else.
std::string broadcasterChosenPath(const uie::Value& token) {
  const std::optional<std::string> path = token.isString() ? uie::files::pathOf(token.toUtf8()) : std::nullopt;
  if (!path) throw std::runtime_error("not a file the user chose");
  return *path;
}

}  // namespace

const char* Broadcaster::stateText(int32_t state) {
  static const char* const kTexts[] = {"idle", "preparing", "playing", "paused", "seeking", "error"};
  return state >= 0 && state < 6 ? kTexts[state] : "error";
}

uie::Value Broadcaster::getState() {
  auto c = broadcasterController();
  return c ? broadcaster::stateToMap(c->state()) : uie::Value();
}

void Broadcaster::resetUploadingError() {
  if (auto c = broadcasterController()) c->resetUploadingError();
}

void Broadcaster::closeNotification(uie::Value id) {
  if (auto c = broadcasterController()) c->closeNotification(uie::valueToUtf8String(id));
}

void Broadcaster::cancelUpload(uie::Value token) {
  auto c = broadcasterController();
  if (!c) return;
  // A token of no chosen file names no running upload.
  const std::optional<std::string> path = token.isString() ? uie::files::pathOf(token.toUtf8()) : std::nullopt;
  if (path) c->cancelUpload(*path);
}

void Broadcaster::loadResources(uie::Value options) {
  if (auto c = broadcasterController())
    c->loadResources(uie::valueToUtf8String(options.getOr("resource_type")),
                     uie::valueToUtf8String(options.getOr("description")));
}

uie::Value Broadcaster::resourceByID(uie::Value id) {
  auto c = broadcasterController();
  if (!c) return uie::Value();
  const web::FileResource r = c->resourceByID(uie::valueToUtf8String(id));
  return r.id.empty() ? uie::Value() : broadcaster::resourceToMap(r);
}

void Broadcaster::uploadFile(uie::Value options) {
  auto c = broadcasterController();
  if (!c) return;
  c->uploadFile(broadcasterChosenPath(options.getOr("path")));
}

void Broadcaster::deleteFile(uie::Value options) {
  if (auto c = broadcasterController()) c->deleteFile(uie::valueToUtf8String(options.getOr("id")));
}

void Broadcaster::updateFile(uie::Value options) {
  auto c = broadcasterController();
  if (!c) return;
  const std::string id = uie::valueToUtf8String(options.getOr("id"));
  const std::string description = uie::valueToUtf8String(options.getOr("description"));
  if (options.getOr("id").isUndefined() || options.getOr("description").isUndefined()) return;
  if (!id.empty() && !description.empty()) c->updateFile(id, description);
}

void Broadcaster::start(uie::Value map) {
  const web::FileResource r = broadcaster::mapToResource(map);
  auto meeting = Application::App::getMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  if (!conference) return;
  if (auto c = broadcasterController()) {
    if (auto feature = c->broadcastFeature()) {
      if (r.media.document)
        feature->startPresentation(r.url, r.id);
      else
        feature->startRecording(r.url, r.media.screen_sharing, r.password, r.id);
    }
  }
  if (auto sharing = conference->screenSharingController())
    if (auto si2s = sharing->si2sController()) si2s->close();
}

void Broadcaster::stop() {
  auto c = broadcasterController();
  if (auto feature = c ? c->broadcastFeature() : nullptr) feature->stop();
}

void Broadcaster::seek(uie::Value options) {
  const int32_t position = options.getOr("position").intReading().value_or(0);
  auto c = broadcasterController();
  auto feature = c ? c->broadcastFeature() : nullptr;
  if (!feature) return;
  if (!c->current.media.document) {
    feature->seekRecording(position);
    return;
  }
  const uint32_t page = static_cast<uint32_t>(position);
  if (page < c->current.pages.size()) feature->showPresentationPage(c->current.pages[page].image_url_internal);
}

void Broadcaster::play() {
  auto c = broadcasterController();
  if (auto feature = c ? c->broadcastFeature() : nullptr) feature->playRecording();
}

void Broadcaster::pause() {
  auto c = broadcasterController();
  if (auto feature = c ? c->broadcastFeature() : nullptr) feature->pauseRecording();
}

void Broadcaster::buyMoreStorageSpace() {
  if (auto c = broadcasterController()) c->buyMoreStorageSpace();
}

uie::Value Broadcaster::files() {
  auto c = broadcasterController();
  if (!c) return uie::Value();
  auto it = c->resources.find(::Meeting::BroadcasterController::kFiles);
  return it == c->resources.end() || !it->second ? uie::Value() : broadcaster::listToMap(*it->second);
}

uie::Value Broadcaster::recordings() {
  auto c = broadcasterController();
  if (!c) return uie::Value();
  auto it = c->resources.find(::Meeting::BroadcasterController::kRecordings);
  return it == c->resources.end() || !it->second ? uie::Value() : broadcaster::listToMap(*it->second);
}

bool Broadcaster::isUploading() {
  auto c = broadcasterController();
  return c && !c->uploads.empty();
}

uie::Value Broadcaster::broadcastingResource() {
  auto c = broadcasterController();
  if (!c || c->current.id.empty()) return uie::Value();
  uie::Value m = broadcaster::resourceToMap(c->current);
  m.set("audio_url", uie::Value(c->recordingUrl));
  m.set("screensharing_url", uie::Value(c->recordingAltUrl));
  m.set("media_url", uie::Value(c->presentationUrl));
  return m;
}

int32_t Broadcaster::broadcastingProgress() {
  auto c = broadcasterController();
  auto feature = c ? c->broadcastFeature() : nullptr;
  if (!feature) return 0;
  return c->current.media.document ? c->currentPage : feature->getRecordingBroadcastProgress();
}

int32_t Broadcaster::broadcastingDuration() {
  auto c = broadcasterController();
  auto feature = c ? c->broadcastFeature() : nullptr;
  if (!feature) return 0;
  return c->current.media.document ? static_cast<int32_t>(c->current.pages.size())
                                   : feature->getRecordingBroadcastDuration();
}

std::string Broadcaster::broadcastingState() {
  auto c = broadcasterController();
  if (!c) return {};
  auto feature = c->broadcastFeature();
  return stateText(feature ? feature->getBroadcastingState() : 0);
}

uie::Value Broadcaster::broadcasterStorageDescription() {
  auto account = Application::App::getAccountController();
  auto subscription = account ? account->subscription() : nullptr;
  if (!subscription) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("max_size", uie::Value(subscription->max_storage_size));
  m.set("current_size", uie::Value(subscription->current_storage_size));
  return m;
}

uie::Value Broadcaster::notifications() {
  uie::Value list = uie::Value::array();
  auto c = broadcasterController();
  auto n = c ? c->notificationList() : nullptr;
  if (!n) return list;
  for (const auto& entry : n->active) list.append(broadcaster::notificationToMap(entry));
  return list;
}

const uie::Passport* Broadcaster::asset_get_passport() const {
  using B = Broadcaster;
  static const uie::Passport p = uie::PassportBuilder<B>("Broadcaster")
                                     .method<&B::getState>("getState")
                                     .method<&B::resetUploadingError>("resetUploadingError")
                                     .method<&B::closeNotification>("closeNotification")
                                     .method<&B::cancelUpload>("cancelUpload")
                                     .method<&B::loadResources>("loadResources")
                                     .method<&B::resourceByID>("resourceByID")
                                     .method<&B::uploadFile>("uploadFile")
                                     .method<&B::deleteFile>("deleteFile")
                                     .method<&B::updateFile>("updateFile")
                                     .method<&B::start>("start")
                                     .method<&B::stop>("stop")
                                     .method<&B::seek>("seek")
                                     .method<&B::play>("play")
                                     .method<&B::pause>("pause")
                                     .method<&B::buyMoreStorageSpace>("buyMoreStorageSpace")
                                     .property<&B::files>("files")
                                     .property<&B::recordings>("recordings")
                                     .property<&B::isUploading>("isUploading")
                                     .property<&B::broadcastingResource>("broadcastingResource")
                                     .property<&B::broadcastingProgress>("broadcastingProgress")
                                     .property<&B::broadcastingDuration>("broadcastingDuration")
                                     .property<&B::broadcastingState>("broadcastingState")
                                     .property<&B::broadcasterStorageDescription>("broadcasterStorageDescription")
                                     .property<&B::notifications>("notifications")
                                     .build();
  return &p;
}

}  // namespace OM
