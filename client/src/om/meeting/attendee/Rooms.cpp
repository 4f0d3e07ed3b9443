#include "om/meeting/attendee/Rooms.h"

#include <utility>
#include <vector>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeListController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/IAttendeeList.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "om/meeting/attendee/AttendeeList.h"
#include "om/meeting/attendee/ConferenceAttendee.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

using ::Meeting::Attendee::RoomsController;

std::shared_ptr<::Meeting::IConference> roomsConference() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->conference() : nullptr;
}

int32_t clampRoom(int32_t number) { return number < 0 || number >= RoomsController::kRoomCount ? 0 : number; }

// The integer rule: a missing key or a value that is not a number reads 0.
int32_t number(const uie::Value& map, const char* key) {
  const uie::Value* v = map.get(key);
  return v ? v->intReading().value_or(0) : 0;
}

uie::Value toValue(const ::Meeting::Attendee::ValidationResult& result) {
  return validationToValue(result.valid, result.fields);
}

}  // namespace

uie::Value validationToValue(bool valid, const std::vector<std::pair<std::string, std::string>>& fields) {
  uie::Value m = uie::Value::map();
  m.set("valid", uie::Value(valid));
  uie::Value f = uie::Value::map();
  for (const auto& [name, message] : fields) f.set(name, uie::Value(message));
  m.set("fields", std::move(f));
  return m;
}

// ---- Rooms ----

Rooms::Rooms(std::shared_ptr<RoomsController> rooms) : rooms_(std::move(rooms)) {}

uie::Value Rooms::opening() {
  if (!rooms_) return {};
  const auto& o = rooms_->opening();
  uie::Value m = uie::Value::map();
  m.set("progress", uie::Value(o.progress));
  m.set("complete", uie::Value(static_cast<int32_t>(o.complete)));
  m.set("total", uie::Value(static_cast<int32_t>(o.total)));
  m.set("admit", uie::Value(false));
  return m;
}

uie::Value Rooms::openedRooms() {
  if (!rooms_) return {};
  uie::Value out = uie::Value::array();
  for (int32_t n : rooms_->openedRooms()) out.append(uie::Value(n));
  return out;
}

uie::Value Rooms::canAddNew() { return rooms_ ? uie::Value(rooms_->canAddNew()) : uie::Value(); }
uie::Value Rooms::newRoomNumber() { return rooms_ ? uie::Value(RoomsController::kNewRoomNumber) : uie::Value(); }

uie::Value Rooms::myRoom() {
  if (!rooms_) return {};
  return uie::Value::asset(new Room(rooms_, clampRoom(rooms_->myRoom())));
}

uie::Value Rooms::lowestTimeRemainRoom() {
  auto lowest = rooms_ ? rooms_->lowestTimeRemainRoom() : std::nullopt;
  if (!lowest) return {};
  return uie::Value::asset(new Room(rooms_, *lowest));
}

uie::Value Rooms::maxRoomTime() { return rooms_ ? uie::Value(RoomsController::kMaxRoomMinutes) : uie::Value(); }

uie::Value Rooms::getRoom(int32_t room) {
  if (!rooms_) return {};
  return uie::Value::asset(new Room(rooms_, clampRoom(room)));
}

uie::Value Rooms::addNewRoom() { return rooms_ ? uie::Value(rooms_->openNewRoom()) : uie::Value(); }

uie::Value Rooms::closeAllRooms() {
  if (!rooms_) return {};
  rooms_->closeAllRooms();
  return uie::Value(true);
}

uie::Value Rooms::getDefaultOpenRoomsConfiguration() {
  if (!rooms_) return {};
  auto& c = rooms_->configuration();
  if (auto policy = rooms_->policy()) c.allowSwitch = policy->attendeesAllowed();
  uie::Value m = uie::Value::map();
  m.set("has_timeout", uie::Value(c.hasTimeout));
  m.set("timeout", uie::Value(c.timeout));
  m.set("nrooms", uie::Value(c.roomCount));
  m.set("allow_switch", uie::Value(c.allowSwitch));
  m.set("assign_participants", uie::Value(c.assignParticipants));
  m.set("default_add_timeout", uie::Value(c.defaultAddTimeout));
  return m;
}

uie::Value Rooms::calcOpenRoomsStat(int32_t roomCount) {
  if (!rooms_) return {};
  const auto stat = rooms_->calcOpenRoomsStat(roomCount);
  uie::Value m = uie::Value::map();
  m.set("participnats", uie::Value(stat.participants));
  m.set("participants_per_room", uie::Value(stat.perRoom));
  return m;
}

uie::Value Rooms::openRooms(uie::Value configuration) {
  if (!rooms_) return {};
  ::Meeting::Attendee::RoomsConfiguration c;
  c.hasTimeout = number(configuration, "has_timeout") != 0;
  c.timeout = number(configuration, "timeout");
  c.roomCount = number(configuration, "nrooms");
  c.allowSwitch = number(configuration, "allow_switch") != 0;
  c.assignParticipants = number(configuration, "assign_participants") != 0;
  c.defaultAddTimeout = number(configuration, "default_add_timeout");
  return toValue(rooms_->openRooms(c));
}

uie::Value Rooms::cancelOpenRooms() {
  if (rooms_) rooms_->cancelOpenRooms();
  return {};
}

uie::Value Rooms::setRoomTimeout(uie::Value room, int32_t minutes) {
  if (!rooms_) return {};
  return toValue(rooms_->setRoomTimeout(room.intReading().value_or(0), minutes));
}

uie::Value Rooms::addRoomTimeoutMinutes(int32_t room, int32_t minutes) {
  if (!rooms_) return {};
  return toValue(rooms_->addRoomTimeoutMinutes(room, minutes));
}

uie::Value Rooms::allowSwitchRooms(bool allowed) {
  if (rooms_) ::Meeting::Attendee::SubconferencePolicy::allowSwitchRooms(allowed);
  return {};
}

uie::Value Rooms::manageTimer() {
  if (rooms_) rooms_->showTimerDialog(0);
  return {};
}

uie::Value Rooms::removeTimer() {
  if (rooms_)
    for (int32_t n = 0; n < RoomsController::kRoomCount; ++n) rooms_->removeTimer(n);
  return {};
}

const uie::Passport* Rooms::asset_get_passport() const {
  using R = Rooms;
  static const uie::Passport p = uie::PassportBuilder<R>("Rooms")
                                     .property<&R::opening>("opening")
                                     .property<&R::openedRooms>("openedRooms")
                                     .property<&R::canAddNew>("canAddNew")
                                     .property<&R::newRoomNumber>("NEW_ROOM_NUMBER")
                                     .property<&R::myRoom>("myRoom")
                                     .property<&R::lowestTimeRemainRoom>("lowestTimeRemainRoom")
                                     .property<&R::maxRoomTime>("maxRoomTime")
                                     .method<&R::getRoom>("getRoom")
                                     .method<&R::addNewRoom>("addNewRoom")
                                     .method<&R::closeAllRooms>("closeAllRooms")
                                     .method<&R::getDefaultOpenRoomsConfiguration>("getDefaultOpenRoomsConfiguration")
                                     .method<&R::calcOpenRoomsStat>("calcOpenRoomsStat")
                                     .method<&R::openRooms>("openRooms")
                                     .method<&R::cancelOpenRooms>("cancelOpenRooms")
                                     .method<&R::setRoomTimeout>("setRoomTimeout")
                                     .method<&R::addRoomTimeoutMinutes>("addRoomTimeoutMinutes")
                                     .method<&R::allowSwitchRooms>("allowSwitchRooms")
                                     .method<&R::manageTimer>("manageTimer")
                                     .method<&R::removeTimer>("removeTimer")
                                     .build();
  return &p;
}

// ---- Room ----

Room::Room(std::shared_ptr<RoomsController> rooms, int32_t number) : rooms_(std::move(rooms)), number_(number) {}

const ::Meeting::Attendee::Room& Room::model() const { return rooms_->room(number_); }

int32_t Room::id() { return number_; }
std::string Room::name() { return model().name; }
bool Room::isExpanded() { return model().expanded; }
// Counted from the session at each read (the main room: those in no
// breakout room), so that the rows beside the attendee list are current;
// without a session, what the rooms page last wrote.
int32_t Room::count() {
  auto& session = ::Meeting::Attendee::sdkSession();
  if (!session.isActive()) return model().count;
  int32_t n = 0;
  session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    const int32_t room = a.getSubconferenceRoom();
    if (!a.isInLobby() && (room < 1 ? 0 : room) == number_) ++n;
    return true;
  });
  return n;
}
bool Room::isMainRoom() { return number_ == 0; }
bool Room::isMyRoom() { return model().isMyRoom; }
bool Room::hasTimer() { return model().timer.has_value(); }
std::string Room::remainTimeFormatted() { return model().timer ? model().timer->remainingText : std::string(); }

void Room::toggleExpanded() {
  auto conference = roomsConference();
  auto controller = conference ? conference->attendeeListController() : nullptr;
  auto list = controller ? controller->currentList() : nullptr;
  if (!list) return;
  list->toggleRoom(number_);
  controller->notifyStateChanged();
}

bool Room::joinMe() {
  auto attendees = ::Meeting::currentAttendeeManager();
  if (attendees && roomsConference()) rooms_->moveAttendee(attendees->selfAttendee, number_);
  return true;
}

bool Room::close() {
  const auto& open = rooms_->openedRooms();
  const bool listed = std::find(open.begin(), open.end(), number_) != open.end();
  if (number_ >= 1 && number_ <= 9 && listed) {
    std::vector<int32_t> rest;
    for (int32_t n : open)
      if (n != number_) rest.push_back(n);
    if (rest.empty())
      rooms_->closeAllRooms();
    else
      rooms_->updateOpenRooms(rest);
  } else {
    LOG_WRN("[rooms] wrong room # to close: %d", number_);
  }
  return true;
}

void Room::showTimerDialog() { rooms_->showTimerDialog(number_); }
void Room::removeTimer() { rooms_->removeTimer(number_); }
uie::Value Room::addRoomTimeoutMinutes(int32_t minutes) { return toValue(rooms_->addRoomTimeoutMinutes(number_, minutes)); }

bool Room::showManageRoomDialog() {
  auto conference = roomsConference();
  auto controller = conference ? conference->attendeeListController() : nullptr;
  return controller && controller->openRoomAttendeeList(number_);
}

void Room::moveAttendees(uie::Value ids) {
  auto attendees = ::Meeting::currentAttendeeManager();
  if (!attendees) return;
  for (int32_t id : uie::fromValue<std::vector<int32_t>>(ids)) {
    auto attendee = attendees->getAttendee({static_cast<uint32_t>(id)});
    if (attendee) rooms_->moveAttendee(attendee, number_);
  }
}

void Room::setName(std::string name) { rooms_->setRoomName(number_, name); }

const uie::Passport* Room::asset_get_passport() const {
  using R = Room;
  static const uie::Passport p = uie::PassportBuilder<R>("Room")
                                     .property<&R::id>("id")
                                     .property<&R::name>("name")
                                     .property<&R::isExpanded>("isExpanded")
                                     .property<&R::count>("count")
                                     .property<&R::isMainRoom>("isMainRoom")
                                     .property<&R::isMyRoom>("isMyRoom")
                                     .property<&R::hasTimer>("hasTimer")
                                     .property<&R::remainTimeFormatted>("remainTimeFormatted")
                                     .method<&R::toggleExpanded>("toggleExpanded")
                                     .method<&R::joinMe>("joinMe")
                                     .method<&R::close>("close")
                                     .method<&R::showTimerDialog>("showTimerDialog")
                                     .method<&R::removeTimer>("removeTimer")
                                     .method<&R::addRoomTimeoutMinutes>("addRoomTimeoutMinutes")
                                     .method<&R::showManageRoomDialog>("showManageRoomDialog")
                                     .method<&R::moveAttendees>("moveAttendees")
                                     .method<&R::setName>("setName")
                                     .build();
  return &p;
}

// ---- RoomsAttendeeList ----

RoomsAttendeeList::RoomsAttendeeList(std::shared_ptr<::Meeting::Attendee::IAttendeeList> list)
    : list_(std::move(list)) {}

uie::Value RoomsAttendeeList::itemAt(int32_t index) {
  ::Meeting::Attendee::AttendeeKey key;
  if (list_ && index >= 0) key = list_->itemAt(static_cast<uint32_t>(index));
  uie::Value item = uie::Value::map();
  item.set("type", uie::Value(key.kind));
  item.set("id", uie::Value(static_cast<int32_t>(static_cast<uint32_t>(key.value))));
  return item;
}

int32_t RoomsAttendeeList::totalItems() { return list_ ? list_->rowCount() : 0; }
int32_t RoomsAttendeeList::indexOf(uie::Value /*item*/) { return 0; }

void RoomsAttendeeList::setFilter(uie::Value filter) {
  if (!list_) return;
  list_->setFilter(attendeeListFilter(filter));
  list_->update();
}

uie::Value RoomsAttendeeList::getConferenceAttendee(int32_t id) {
  auto attendees = ::Meeting::currentAttendeeManager();
  auto attendee = attendees ? attendees->getAttendee({static_cast<uint32_t>(id)}) : nullptr;
  return attendee ? uie::Value::asset(new ConferenceAttendee(std::move(attendee))) : uie::Value();
}

const uie::Passport* RoomsAttendeeList::asset_get_passport() const {
  using R = RoomsAttendeeList;
  static const uie::Passport p = uie::PassportBuilder<R>("RoomsAttendeeList")
                                     .method<&R::itemAt>("itemAt")
                                     .method<&R::totalItems>("totalItems")
                                     .method<&R::indexOf>("indexOf")
                                     .method<&R::setFilter>("setFilter")
                                     .method<&R::getConferenceAttendee>("getConferenceAttendee")
                                     .build();
  return &p;
}

}  // namespace OM
