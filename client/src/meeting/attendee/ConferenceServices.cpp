#include "meeting/attendee/ConferenceServices.h"

#include <utility>

#include "meeting/attendee/RoomsController.h"
#include "video/VideoController.h"

namespace Meeting::Attendee {

// Until the team chat's avatar downloads exist every user's avatar is
// reported as failed, so the attendee shows the default of its category.
std::shared_ptr<Avatar> ConferenceServices::avatar(uint64_t userId) {
  auto failed = std::make_shared<Avatar>();
  failed->state = 3;
  failed->userId = userId;
  return failed;
}

std::shared_ptr<Avatar> ConferenceServices::defaultAvatar(int32_t category) {
  auto builtIn = std::make_shared<Avatar>();
  builtIn->category = category;
  return builtIn;
}

bool ConferenceServices::hasVideoController() { return Video::currentVideoController() != nullptr; }

int32_t ConferenceServices::videoMode() {
  auto video = Video::currentVideoController();
  return video ? static_cast<int32_t>(video->state().mode) : 0;
}

void ConferenceServices::togglePresenterLock(tb::types::SessionId id) {
  if (auto video = Video::currentVideoController()) video->toggleLockedPresenter(id);
}

bool ConferenceServices::canMoveToRoom(bool self) {
  auto rooms = Meeting::currentRoomsController();
  auto policy = rooms ? rooms->policy() : nullptr;
  return policy && policy->canMove(self);
}

namespace {
std::shared_ptr<ConferenceServices>& current() {
  static std::shared_ptr<ConferenceServices> services = std::make_shared<ConferenceServices>();
  return services;
}
}  // namespace

ConferenceServices& conferenceServices() { return *current(); }

void setConferenceServices(std::shared_ptr<ConferenceServices> services) {
  current() = services ? std::move(services) : std::make_shared<ConferenceServices>();
}

}  // namespace Meeting::Attendee
