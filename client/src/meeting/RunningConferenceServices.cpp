#include "meeting/RunningConferenceServices.h"

#include <algorithm>
#include <utility>

#include "registry/AppRegistry.h"
#include "meeting/Conference.h"
#include "meeting/screensharing/DirectorController.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

constexpr int32_t kConferenceChatPolicyId = 1;  // "conference_chat_policy"

bool subscriptionHasProduct(const std::shared_ptr<web::Subscription>& subscription, const char* product) {
  if (!subscription) return false;
  const auto& products = subscription->products;
  return std::find(products.begin(), products.end(), product) != products.end();
}

}  // namespace

RunningConferenceServices::RunningConferenceServices(std::weak_ptr<Conference> conference)
    : conference_(std::move(conference)) {}

std::string RunningConferenceServices::muteMode() {
  auto conference = conference_.lock();
  return conference ? conference->muteMode() : ConferenceServices::muteMode();
}

bool RunningConferenceServices::isHost() {
  auto conference = conference_.lock();
  return conference && conference->creationFlag();
}

int32_t RunningConferenceServices::subConferenceRoom() {
  auto conference = conference_.lock();
  return conference ? conference->roomId() : -1;
}

bool RunningConferenceServices::hasScreenSharingSubscription() {
  auto conference = conference_.lock();
  return conference && subscriptionHasProduct(conference->subscription(), "screen_sharing");
}

bool RunningConferenceServices::hasVideoSubscription() {
  auto conference = conference_.lock();
  return conference && subscriptionHasProduct(conference->subscription(), "video");
}

std::string RunningConferenceServices::chatSetting() {
  auto conference = conference_.lock();
  auto subscription = conference ? conference->subscription() : nullptr;
  return subscription ? subscription->audio_attrs.chat : std::string();
}

int32_t RunningConferenceServices::chatPolicy() {
  auto conference = conference_.lock();
  return conference ? std::max(conference->conferenceAttribute(kConferenceChatPolicyId).getValue(), 0) : 0;
}

std::shared_ptr<ScreenSharingController> RunningConferenceServices::sharing() const {
  auto conference = conference_.lock();
  return conference ? conference->screenSharingController() : nullptr;
}

std::shared_ptr<Director::DirectorController> RunningConferenceServices::director() const {
  auto controller = sharing();
  return controller ? controller->director() : nullptr;
}

bool RunningConferenceServices::hasScreenSharingController() { return sharing() != nullptr; }

int32_t RunningConferenceServices::sharingState() {
  auto controller = sharing();
  return controller ? controller->state().mode : 0;
}

bool RunningConferenceServices::isSharingAllowed() {
  auto controller = sharing();
  return controller && controller->isSharingAllowed();
}

void RunningConferenceServices::stopSharing() {
  if (auto controller = sharing()) controller->stopPresenting();
}

void RunningConferenceServices::shareScreen() {
  if (auto controller = sharing()) controller->shareScreen();
}

void RunningConferenceServices::promote(tb::types::SessionId id, bool withControl) {
  if (auto controller = sharing()) controller->confirmPresenterChange(id, withControl);
}

bool RunningConferenceServices::hasDirector() { return director() != nullptr; }

uint64_t RunningConferenceServices::directorPeer() {
  auto controller = director();
  return controller ? controller->getDirectorId().value : 0;
}

void RunningConferenceServices::requestControl(tb::types::SessionId id) {
  if (auto controller = director()) controller->requestControl(id);
}

void RunningConferenceServices::allowControl(tb::types::SessionId id) {
  if (auto controller = director()) controller->allowControl(id);
}

void RunningConferenceServices::stopControl(tb::types::SessionId id) {
  if (auto controller = director()) controller->stopControl(id);
}

bool RunningConferenceServices::hasMeetingController() {
  return Application::App::getMeetingController() != nullptr;
}

}  // namespace Meeting
