#include "om/phone/PhoneScreen.h"

#include "registry/AppRegistry.h"
#include "phone/PhoneController.h"
#include "phone/PhoneScreenController.h"
#include "phone/PhoneServices.h"
#include "phone/resources/Resources.h"
#include "screen/ScreenController.h"
#include "ui/engine/Binding.h"
#include "utils/TextUtils.h"

namespace OM {

namespace {

std::shared_ptr<::Phone::Resources> phoneResources() {
  auto* phone = Application::App::getPhoneController();
  return phone ? phone->getResources() : nullptr;
}

uie::Value wrap(std::shared_ptr<::Phone::ResourceItem> item) {
  return item ? uie::Value::asset(new ResourceItem(std::move(item))) : uie::Value();
}

}  // namespace

int panelNumber(const std::string& name) {
  if (name == "history") return 1;
  if (name == "voicemail") return 2;
  if (name == "recording") return 3;
  return 0;
}

uie::Value panelName(int panel) {
  switch (panel) {
    case 1:
      return uie::Value("history");
    case 2:
      return uie::Value("voicemail");
    case 3:
      return uie::Value("recording");
    default:
      return uie::Value();
  }
}

// ---------------------------------------------------------------------------
// PhoneScreen

uie::Value PhoneScreen::itemAt(int32_t index) {
  auto store = controller_ ? controller_->currentStore() : nullptr;
  if (!store || index < 0) return uie::Value();
  return wrap(store->itemAt(static_cast<size_t>(index)));
}

int32_t PhoneScreen::totalItems() {
  auto store = controller_ ? controller_->currentStore() : nullptr;
  return store ? static_cast<int32_t>(store->size()) : 0;
}

void PhoneScreen::switchPanel(std::string panel) {
  if (controller_) controller_->switchPanel(panelNumber(panel), true);
}

uie::Value PhoneScreen::getState() {
  auto screens = Application::App::getScreenController();
  auto c = screens ? screens->phoneScreen() : nullptr;
  if (!c) return uie::Value();
  uie::Value m = uie::Value::map();
  m.set("resourcesListVisible", uie::Value(c->resourcesListVisible));
  m.set("voicemailsVisible", uie::Value(c->voicemailsVisible));
  m.set("voicemailsDisabled", uie::Value(c->voicemailsDisabled));
  m.set("recordingsVisible", uie::Value(c->recordingsVisible));
  m.set("itemsDisabled", uie::Value(c->itemsDisabled));
  return m;
}

void PhoneScreen::deleteAll() {
  if (controller_) controller_->deleteAll();
}

uie::Value PhoneScreen::getCounters() {
  if (!controller_) return uie::Value();
  const auto& counters = controller_->counters();
  uie::Value m = uie::Value::map();
  m.set("all", uie::Value(static_cast<int32_t>(counters.all)));
  m.set("history", uie::Value(static_cast<int32_t>(counters.history)));
  m.set("voicemail", uie::Value(static_cast<int32_t>(counters.voicemail)));
  return m;
}

uie::Value PhoneScreen::currentResource() { return controller_ ? panelName(controller_->panel()) : uie::Value(); }

uie::Value PhoneScreen::lastHistoryItem() {
  auto resources = controller_ ? controller_->resources() : nullptr;
  auto store = resources ? resources->storeByType(1) : nullptr;
  return store ? wrap(store->itemAt(0)) : uie::Value();
}

const uie::Passport* PhoneScreen::asset_get_passport() const {
  using P = PhoneScreen;
  static const uie::Passport p = uie::PassportBuilder<P>("PhoneScreen")
                                     .method<&P::itemAt>("itemAt")
                                     .method<&P::totalItems>("totalItems")
                                     .method<&P::indexOf>("indexOf")
                                     .method<&P::switchPanel>("switchPanel")
                                     .method<&P::getState>("getState")
                                     .method<&P::deleteAll>("deleteAll")
                                     .method<&P::getCounters>("getCounters")
                                     .property<&P::currentResource>("currentResource")
                                     .property<&P::lastHistoryItem>("lastHistoryItem")
                                     .build();
  return &p;
}

// ---------------------------------------------------------------------------
// ResourceItem

void ResourceItem::deleteItem() { item_->deleteItem(); }

void ResourceItem::download() {
  item_->download();
  useResource();
}

void ResourceItem::togglePlayback() {
  if (auto resources = phoneResources()) resources->togglePlayback(item_);
}

std::string ResourceItem::formatDuration(int32_t seconds) {
  return Utils::formatDuration(static_cast<uint32_t>(seconds < 0 ? 0 : seconds));
}

void ResourceItem::setCurrentTime(double seconds) { item_->setCurrentTime(static_cast<float>(seconds)); }

void ResourceItem::useResource() {
  auto resources = phoneResources();
  if (!item_->isNewUI) return;
  item_->isNewUI = false;
  auto store = resources ? resources->storeByType(item_->type()) : nullptr;
  if (store) store->itemChanged(item_);
}

void ResourceItem::callTo() {
  if (auto* phone = Application::App::getPhoneController()) phone->startCall(item_->phoneNumber);
  useResource();
}

void ResourceItem::transcriptDownload() {
  if (auto resources = phoneResources()) resources->downloadTranscript(item_);
}

std::string ResourceItem::resourceId() { return item_->resourceId; }
std::string ResourceItem::primaryIdentifier() { return item_->primaryIdentifier; }
std::string ResourceItem::secondaryIdentifier() { return item_->secondaryIdentifier; }
std::string ResourceItem::phoneNumberFormatted() { return item_->phoneNumberFormatted; }
std::string ResourceItem::phoneNumber() { return item_->phoneNumber; }

bool ResourceItem::blocked() {
  auto& isBlocked = ::Phone::PhoneServices::instance().isBlockedNumber;
  return isBlocked && isBlocked(item_->phoneNumber);
}

uie::Value ResourceItem::startTime() { return uie::Value::date(static_cast<int64_t>(item_->startTime) * 1000); }
bool ResourceItem::isNewUI() { return item_->isNewUI; }
int32_t ResourceItem::totalCount() { return item_->totalCount(); }
int32_t ResourceItem::direction() { return item_->direction(); }
int32_t ResourceItem::status() { return item_->status(); }
int32_t ResourceItem::duration() { return item_->duration(); }
double ResourceItem::currentTime() { return item_->currentTime(); }

uie::Value ResourceItem::playbackStatus() {
  static const char* const names[] = {nullptr, "error", "downloading", "playing", "paused", "complete"};
  const int status = item_->playbackStatus;
  return status >= 1 && status <= 5 ? uie::Value(names[status]) : uie::Value();
}

uie::Value ResourceItem::transcriptStatus() {
  const ::Phone::Transcript* t = std::as_const(*item_).transcript();
  if (!t) return uie::Value();
  switch (t->status) {
    case 1:
      return uie::Value("available");
    case 2:
      return uie::Value("loading");
    case 3:
      return uie::Value("ready");
    default:
      return uie::Value("not_available");
  }
}

std::string ResourceItem::transcriptText() {
  const ::Phone::Transcript* t = std::as_const(*item_).transcript();
  return t ? t->text : std::string();
}

const uie::Passport* ResourceItem::asset_get_passport() const {
  using R = ResourceItem;
  static const uie::Passport p = uie::PassportBuilder<R>("ResourceItem")
                                     .method<&R::deleteItem>("deleteItem")
                                     .method<&R::download>("download")
                                     .method<&R::togglePlayback>("togglePlayback")
                                     .method<&R::formatDuration>("formatDuration")
                                     .method<&R::setCurrentTime>("setCurrentTime")
                                     .method<&R::useResource>("useResource")
                                     .method<&R::callTo>("callTo")
                                     .method<&R::transcriptDownload>("transcriptDownload")
                                     .property<&R::resourceId>("resourceId")
                                     .property<&R::primaryIdentifier>("primaryIdentifier")
                                     .property<&R::secondaryIdentifier>("secondaryIdentifier")
                                     .property<&R::phoneNumberFormatted>("phoneNumberFormatted")
                                     .property<&R::phoneNumber>("phoneNumber")
                                     .property<&R::blocked>("blocked")
                                     .property<&R::startTime>("startTime")
                                     .property<&R::isNewUI>("isNewUI")
                                     .property<&R::totalCount>("totalCount")
                                     .property<&R::direction>("direction")
                                     .property<&R::status>("status")
                                     .property<&R::duration>("duration")
                                     .property<&R::currentTime>("currentTime")
                                     .property<&R::playbackStatus>("playbackStatus")
                                     .property<&R::transcriptStatus>("transcriptStatus")
                                     .property<&R::transcriptText>("transcriptText")
                                     .build();
  return &p;
}

}  // namespace OM
