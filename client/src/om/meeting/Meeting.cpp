#include "om/meeting/Meeting.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Meeting::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Meeting>("Meeting").method<&Meeting::getState>("getState").build();
  return &p;
}

void Meeting::dropConferenceObjects() {
  // Nothing is bound to a conference yet: the attendees-count notifier and
  // the rooms, video, attendee-list, meeting chat, invitation and dial-out
  // objects come with the meeting script object's members.
}

}  // namespace OM
