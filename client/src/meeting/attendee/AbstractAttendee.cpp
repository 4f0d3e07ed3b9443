/*
 * Gives the permissions value its move assignment and the base row its default answer, a set in
 * which no action is allowed.
 */
#include "meeting/attendee/AbstractAttendee.h"

#include <utility>

namespace Meeting::Attendee {

AttendeePermissions& AttendeePermissions::operator=(AttendeePermissions&& other) noexcept {
  chat = other.chat;
  drop = other.drop;
  mute = other.mute;
  hold = other.hold;
  lock = other.lock;
  requestControl = other.requestControl;
  allowControl = other.allowControl;
  stopControl = other.stopControl;
  pickQuestion = other.pickQuestion;
  removeQuestion = other.removeQuestion;
  setExtraRole = other.setExtraRole;
  setCustomName = other.setCustomName;
  setSubconference = other.setSubconference;
  lobbyAdmitDeny = other.lobbyAdmitDeny;
  makePresenter = std::move(other.makePresenter);
  // A moved-from optional stays engaged around an emptied Presenter, so it is reset here to leave
  // the source with no value.
  other.makePresenter.reset();
  return *this;
}

AttendeePermissions AbstractAttendee::permissions(const std::shared_ptr<ConferenceAttendee>&) const { return {}; }

}  // namespace Meeting::Attendee
