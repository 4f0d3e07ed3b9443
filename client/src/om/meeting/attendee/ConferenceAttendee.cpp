#include "om/meeting/attendee/ConferenceAttendee.h"

#include "meeting/attendee/RoomsController.h"
#include "om/meeting/MeetingVideo.h"

#include <stdexcept>

#include "registry/AppRegistry.h"
#include "i18n/Translate.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceServices.h"
#include "om/meeting/Meeting.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "screen/ScreenController.h"
#include "ui/engine/Binding.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace OM {

namespace {

constexpr int32_t kHostRole = 1;
constexpr int32_t kParticipantRole = 2;
constexpr int32_t kCoHostRole = 129;
constexpr int32_t kPanelistRole = 130;

// The role names of the role-change prompt; a role without a name is worded
// by its number.
std::string roleName(int32_t role) {
  const char* name = role == kParticipantRole ? "participant"
                     : role == kCoHostRole    ? "co-host"
                     : role == kPanelistRole  ? "panelist"
                                              : nullptr;
  return name ? I18n::translateContext("extra role", name) : std::to_string(role);
}

void askThen(const std::string& text, std::function<void()> onYes) {
  auto screen = Application::App::getScreenController();
  if (!screen) return;
  screen->showModalText(text, [onYes = std::move(onYes)](const std::string& answer) {
    if (answer == "yes") onYes();
  });
}

}  // namespace

bool isValidCustomName(const std::string& name) { return name.find_first_of("\r\n\"") == std::string::npos; }

ConferenceAttendee::ConferenceAttendee(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee)
    : attendee_(std::move(attendee)) {}

uie::Value ConferenceAttendee::id() {
  uie::Value m = uie::Value::map();
  m.set("type", uie::Value(0));
  m.set("id", uie::Value(static_cast<int32_t>(attendee_->getSessionId().value)));
  return m;
}

std::string ConferenceAttendee::objectId() { return std::to_string(attendee_->getSessionId().value); }
std::string ConferenceAttendee::primaryIdentifier() { return attendee_->primaryIdentifier(); }
std::string ConferenceAttendee::secondaryIdentifier() { return attendee_->secondaryIdentifier(); }
bool ConferenceAttendee::muted() { return attendee_->isMuted(); }
// Whether the conference's main view is locked on this attendee.
bool ConferenceAttendee::locked() {
  std::shared_ptr<Video::VideoController> video = Video::currentVideoController();
  if (!video) return false;
  const tb::types::SessionId held = video->state().lockedPresenter;
  return !Video::isNone(held) && held == attendee_->getSessionId();
}
// The attendee's picture, with the user's record for its heart badge.
uie::Value ConferenceAttendee::avatar() {
  std::shared_ptr<::Meeting::Attendee::Avatar> avatar = attendee_->avatar();
  std::shared_ptr<::RemoteFile::AvatarFile> record;
  if (avatar && avatar->userId != 0)
    if (::RemoteFile::IRemoteFileContainer* files = ::Meeting::Attendee::conferenceServices().remoteFiles())
      record = files->avatar(avatar->userId);
  return uie::Value::asset(new FetchResult(std::move(avatar), std::move(record)));
}
bool ConferenceAttendee::hasHold() { return attendee_->isOnHold(); }
int32_t ConferenceAttendee::conferenceRoom() { return attendee_->getSubconferenceRoom(); }
bool ConferenceAttendee::hasQARequest() { return attendee_->hasQARequest(); }
bool ConferenceAttendee::hasQATalk() { return attendee_->hasQATalk(); }
bool ConferenceAttendee::hasStrictMute() { return attendee_->hasStrictMute(); }
bool ConferenceAttendee::isSelf() { return attendee_->isSelf(); }
bool ConferenceAttendee::isHost() { return static_cast<int32_t>(attendee_->getRole()) == kHostRole; }
bool ConferenceAttendee::isParticipantExtraRole() { return attendee_->extraRole() == kParticipantRole; }
bool ConferenceAttendee::isHostExtraRole() { return attendee_->extraRole() == kHostRole; }
bool ConferenceAttendee::isCoHostExtraRole() { return attendee_->extraRole() == kCoHostRole; }
bool ConferenceAttendee::isPanelistExtraRole() { return attendee_->extraRole() == kPanelistRole; }
bool ConferenceAttendee::isScreenSharingPresenter() { return attendee_->isScreenSharingPresenter(); }

uie::Value ConferenceAttendee::permissions() {
  auto attendees = ::Meeting::currentAttendeeManager();
  if (!attendees) return uie::Value();
  const ::Meeting::Attendee::AttendeePermissions p = attendee_->permissions(attendees->selfAttendee);
  uie::Value m = uie::Value::map();
  m.set("chat", uie::Value(p.chat));
  m.set("drop", uie::Value(p.drop));
  m.set("mute", uie::Value(p.mute));
  m.set("hold", uie::Value(p.hold));
  m.set("lock", uie::Value(p.lock));
  m.set("set_extra_role", uie::Value(p.setExtraRole));
  if (p.makePresenter) {
    uie::Value presenter = uie::Value::map();
    presenter.set("context", uie::Value(p.makePresenter->context));
    presenter.set("context_rooms", uie::Value(p.makePresenter->contextRooms));
    m.set("make_presenter", presenter);
  }
  m.set("request_control", uie::Value(p.requestControl));
  m.set("allow_control", uie::Value(p.allowControl));
  m.set("stop_control", uie::Value(p.stopControl));
  m.set("pick_question", uie::Value(p.pickQuestion));
  m.set("remove_question", uie::Value(p.removeQuestion));
  m.set("set_custom_name", uie::Value(p.setCustomName));
  m.set("set_subconference", uie::Value(p.setSubconference));
  m.set("lobby_admit_deny", uie::Value(p.lobbyAdmitDeny));
  return m;
}

bool ConferenceAttendee::hasCustomizedName() { return attendee_->hasCustomizedName(); }
bool ConferenceAttendee::hasSpeakerControl() { return attendee_->hasAudio() && !attendee_->isMuted(); }
bool ConferenceAttendee::proposed() { return attendee_->proposed; }
bool ConferenceAttendee::director() { return attendee_->director; }
uie::Value ConferenceAttendee::reaction() { return reactionToValue(static_cast<int32_t>(attendee_->getReaction())); }

bool ConferenceAttendee::showHeartBadge() {
  // Avatar records with their badge come with remote avatars; an attendee
  // without a user id never shows one.
  return false;
}

void ConferenceAttendee::drop() {
  auto attendee = attendee_;
  askThen(I18n::translate("Are you sure you want to remove this attendee from the meeting?"),
          [attendee] { attendee->drop(); });
}

void ConferenceAttendee::toggleMute() { attendee_->toggleMute(); }
void ConferenceAttendee::toggleHold() { attendee_->toggleHold(); }
void ConferenceAttendee::toggleLock() { attendee_->toggleLock(); }
void ConferenceAttendee::allowControl() { attendee_->allowControl(); }

void ConferenceAttendee::setExtraRole(int32_t role) {
  const int32_t current = attendee_->extraRole();
  if (role == current) return;
  std::string text = I18n::translate("Are you sure you want to make the %s a %s?");
  text = I18n::fillPlaceholder(std::move(text), "%s", roleName(current));
  text = I18n::fillPlaceholder(std::move(text), "%s", roleName(role));
  auto attendee = attendee_;
  askThen(text, [attendee, role] { attendee->setExtraRole(role); });
}

// Through the rooms controller: room 10 opens a new room first.
void ConferenceAttendee::moveToRoom(int32_t room) {
  if (auto rooms = ::Meeting::currentRoomsController()) rooms->moveAttendee(attendee_, room);
}

void ConferenceAttendee::lobbyAdmit() { attendee_->lobbyAdmit(); }
void ConferenceAttendee::lobbyReject() { attendee_->lobbyReject(); }
void ConferenceAttendee::pickQuestion() { attendee_->allowQATalk(true); }

void ConferenceAttendee::removeQuestion() {
  if (attendee_->hasQATalk())
    attendee_->allowQATalk(false);
  else
    attendee_->setQARequest(false);
}

void ConferenceAttendee::requestControl() { attendee_->requestControl(); }
void ConferenceAttendee::stopControl() { attendee_->stopControl(); }
void ConferenceAttendee::makePresenter() { attendee_->makePresenter(); }

void ConferenceAttendee::setCustomName(std::string name) {
  if (!isValidCustomName(name)) throw std::runtime_error("A name cannot hold line breaks or quotes");
  attendee_->setCustomName(name);
}

const uie::Passport* ConferenceAttendee::asset_get_passport() const {
  using C = ConferenceAttendee;
  static const uie::Passport p = uie::PassportBuilder<C>("ConferenceAttendee")
                                     .property<&C::id>("id")
                                     .property<&C::objectId>("objectId")
                                     .property<&C::primaryIdentifier>("primaryIdentifier")
                                     .property<&C::secondaryIdentifier>("secondaryIdentifier")
                                     .property<&C::muted>("muted")
                                     .property<&C::locked>("locked")
                                     .property<&C::avatar>("avatar")
                                     .property<&C::hasHold>("hasHold")
                                     .property<&C::conferenceRoom>("conferenceRoom")
                                     .property<&C::hasQARequest>("hasQARequest")
                                     .property<&C::hasQATalk>("hasQATalk")
                                     .property<&C::hasStrictMute>("hasStrictMute")
                                     .property<&C::isSelf>("isSelf")
                                     .property<&C::isHost>("isHost")
                                     .property<&C::isParticipantExtraRole>("isParticipantExtraRole")
                                     .property<&C::isHostExtraRole>("isHostExtraRole")
                                     .property<&C::isCoHostExtraRole>("isCoHostExtraRole")
                                     .property<&C::isPanelistExtraRole>("isPanelistExtraRole")
                                     .property<&C::isScreenSharingPresenter>("isScreenSharingPresenter")
                                     .property<&C::permissions>("permissions")
                                     .property<&C::hasCustomizedName>("hasCustomizedName")
                                     .property<&C::hasSpeakerControl>("hasSpeakerControl")
                                     .property<&C::proposed>("proposed")
                                     .property<&C::director>("director")
                                     .property<&C::reaction>("reaction")
                                     .property<&C::showHeartBadge>("showHeartBadge")
                                     .method<&C::drop>("drop")
                                     .method<&C::toggleMute>("toggleMute")
                                     .method<&C::toggleHold>("toggleHold")
                                     .method<&C::toggleLock>("toggleLock")
                                     .method<&C::allowControl>("allowControl")
                                     .method<&C::setExtraRole>("setExtraRole")
                                     .method<&C::moveToRoom>("moveToRoom")
                                     .method<&C::lobbyAdmit>("lobbyAdmit")
                                     .method<&C::lobbyReject>("lobbyReject")
                                     .method<&C::pickQuestion>("pickQuestion")
                                     .method<&C::removeQuestion>("removeQuestion")
                                     .method<&C::requestControl>("requestControl")
                                     .method<&C::stopControl>("stopControl")
                                     .method<&C::makePresenter>("makePresenter")
                                     .method<&C::setCustomName>("setCustomName")
                                     .method<&C::allowControl>("allowControl")
                                     .build();
  return &p;
}

}  // namespace OM
