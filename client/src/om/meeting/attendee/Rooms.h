// The breakout rooms' script objects: "Rooms" (the rooms of the conference
// as a whole: set-up, opening, timers, the switching policy), "Room" (one
// room's row: joining, closing, its timer, name and members) and
// "RoomsAttendeeList" (the attendees of the manage-room dialog). Each holds
// its model objects for as long as a script holds it; "Room" and
// "RoomsAttendeeList" are made anew on every request.
//
// Thread: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Meeting::Attendee {
class IAttendeeList;
class RoomsController;
struct Room;
}  // namespace Meeting::Attendee

namespace OM {

class Rooms : public sciter::om::asset<Rooms> {
 public:
  // rooms: empty when no conference ran; every property and method then
  // answers undefined.
  explicit Rooms(std::shared_ptr<::Meeting::Attendee::RoomsController> rooms);

  uie::Value opening();
  uie::Value openedRooms();
  uie::Value canAddNew();
  uie::Value newRoomNumber();
  uie::Value myRoom();
  uie::Value lowestTimeRemainRoom();
  uie::Value maxRoomTime();

  uie::Value getRoom(int32_t room);
  uie::Value addNewRoom();
  uie::Value closeAllRooms();
  uie::Value getDefaultOpenRoomsConfiguration();
  uie::Value calcOpenRoomsStat(int32_t roomCount);
  uie::Value openRooms(uie::Value configuration);
  uie::Value cancelOpenRooms();
  uie::Value setRoomTimeout(uie::Value room, int32_t minutes);
  uie::Value addRoomTimeoutMinutes(int32_t room, int32_t minutes);
  uie::Value allowSwitchRooms(bool allowed);
  uie::Value manageTimer();
  uie::Value removeTimer();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Rooms() override = default;

 private:
  const std::shared_ptr<::Meeting::Attendee::RoomsController> rooms_;
};

class Room : public sciter::om::asset<Room> {
 public:
  Room(std::shared_ptr<::Meeting::Attendee::RoomsController> rooms, int32_t number);

  int32_t id();
  std::string name();
  bool isExpanded();
  int32_t count();
  bool isMainRoom();
  bool isMyRoom();
  bool hasTimer();
  std::string remainTimeFormatted();

  void toggleExpanded();
  bool joinMe();
  bool close();
  void showTimerDialog();
  void removeTimer();
  uie::Value addRoomTimeoutMinutes(int32_t minutes);
  bool showManageRoomDialog();
  void moveAttendees(uie::Value ids);
  void setName(std::string name);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Room() override = default;

 private:
  const ::Meeting::Attendee::Room& model() const;

  const std::shared_ptr<::Meeting::Attendee::RoomsController> rooms_;
  const int32_t number_;
};

class RoomsAttendeeList : public sciter::om::asset<RoomsAttendeeList> {
 public:
  explicit RoomsAttendeeList(std::shared_ptr<::Meeting::Attendee::IAttendeeList> list);

  uie::Value itemAt(int32_t index);
  int32_t totalItems();
  int32_t indexOf(uie::Value item);
  void setFilter(uie::Value filter);
  uie::Value getConferenceAttendee(int32_t id);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~RoomsAttendeeList() override = default;

 private:
  const std::shared_ptr<::Meeting::Attendee::IAttendeeList> list_;
};

// The validation answer as the pages read it: {"valid", "fields": {name: message}}.
uie::Value validationToValue(bool valid, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace OM
