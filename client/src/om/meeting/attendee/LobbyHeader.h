// Two small script objects of the attendee panel: "LobbyHeader", a group
// header row (the lobby's waiting list, with admit-all and deny-all, or the
// in-meeting group) with its expand toggle; and "DialoutStub", a row for a
// call the host placed from the meeting, with its state and a hang-up.
// Each request makes a new object, which keeps its model record alive.
//
// Thread: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Meeting::Attendee {
class LobbyHeader;
}

namespace OM {

class LobbyHeader : public sciter::om::asset<LobbyHeader> {
 public:
  explicit LobbyHeader(std::shared_ptr<::Meeting::Attendee::LobbyHeader> header);

  int32_t id();
  std::string name();
  bool isExpanded();
  int32_t count();
  bool isWaitingList();
  // True while a conference runs (also when no list is shown).
  bool toggleExpanded();
  void admitAll();
  void rejectAll();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~LobbyHeader() override = default;

 private:
  const std::shared_ptr<::Meeting::Attendee::LobbyHeader> header_;
};

// The state names of a dial-out ("ringing" ... "expired"); empty for any
// other number.
std::string dialoutStateName(int32_t state);

class DialoutStub : public sciter::om::asset<DialoutStub> {
 public:
  // pstn: a telephone dial-out, else a team-chat user's.
  DialoutStub(bool pstn, uint64_t id, int32_t state, std::string name);

  int32_t id();
  std::string name();
  uie::Value state();
  // Hangs the call up, or removes a finished row.
  void drop();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~DialoutStub() override = default;

 private:
  const bool pstn_;
  const uint64_t id_;
  const int32_t state_;
  const std::string name_;
};

}  // namespace OM
