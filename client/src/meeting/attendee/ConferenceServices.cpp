#include "meeting/attendee/ConferenceServices.h"

#include <utility>
#include <vector>

#include "registry/AppRegistry.h"

#include "meeting/attendee/RoomsController.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "video/VideoController.h"

namespace Meeting::Attendee {

namespace {

// The avatars handed out while their pictures load, each with the
// manager's record it follows.
struct Loading {
  std::weak_ptr<Avatar> avatar;
  std::shared_ptr<RemoteFile::AvatarFile> record;
};
struct Follower {
  RemoteFile::IRemoteFileContainer* files = nullptr;
  boost::signals2::scoped_connection changed;
  std::vector<Loading> loading;
};
Follower& follower() {
  static Follower f;
  return f;
}

bool isLoading(int32_t state) {
  return state == RemoteFile::RemoteFileRecord::StatePending || state == RemoteFile::RemoteFileRecord::StateLoading;
}

void copyRecord(const RemoteFile::AvatarFile& from, Avatar& to) {
  to.state = from.state;
  to.path = from.state == RemoteFile::RemoteFileRecord::StateReady ? from.localPathUtf8 : std::string();
}

void onAvatarChanged(uint64_t userId) {
  auto& list = follower().loading;
  std::erase_if(list, [userId](const Loading& entry) {
    auto avatar = entry.avatar.lock();
    if (!avatar) return true;
    if (avatar->userId != userId) return false;
    copyRecord(*entry.record, *avatar);
    return !isLoading(avatar->state);
  });
}

}  // namespace

RemoteFile::IRemoteFileContainer* ConferenceServices::remoteFiles() { return Application::App::getRemoteFileContainer(); }

std::shared_ptr<Avatar> ConferenceServices::avatar(uint64_t userId) {
  auto answer = std::make_shared<Avatar>();
  answer->userId = userId;
  answer->state = RemoteFile::RemoteFileRecord::StateNoAvatar;
  RemoteFile::IRemoteFileContainer* files = remoteFiles();
  std::shared_ptr<RemoteFile::AvatarFile> record = files ? files->avatar(userId) : nullptr;
  if (!record) return answer;
  copyRecord(*record, *answer);
  if (isLoading(answer->state)) {
    Follower& f = follower();
    if (f.files != files || !f.changed.connected()) {
      f.loading.clear();
      f.files = files;
      f.changed = files->avatarChanged.connect(&onAvatarChanged);
    }
    f.loading.push_back({answer, record});
  }
  return answer;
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
