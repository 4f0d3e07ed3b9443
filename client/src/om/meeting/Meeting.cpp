#include "om/meeting/Meeting.h"

#include "meeting/MeetingController.h"
#include "ui/engine/Binding.h"

namespace OM {

uie::Value Meeting::getState() {
  if (!controller) return uie::Value();
  const ::Meeting::MeetingState& d = controller->currentMeetingData();
  const bool flags[] = {d.host,
                        d.hostExtra,
                        d.inMeeting,
                        d.joining,
                        d.leaving,
                        d.chatCall,
                        d.outgoingCall,
                        d.incomingCall,
                        d.hasSubscription,
                        d.attendeeListShownCompact,
                        d.attendeeChatShownCompact,
                        d.attendeeListShownViewer,
                        d.attendeeChatShownViewer,
                        d.chatEnabled,
                        d.lobbyShown,
                        d.roomTimerShown,
                        d.endMeetingTimerShown,
                        d.endMeetingNotificationShown};
  uie::Value m = uie::Value::map();
  size_t i = 0;
  for (bool flag : flags) m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(flag));
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(static_cast<int32_t>(d.totalTime)));
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(d.attendeeCountShown));
  m.set(::Meeting::kMeetingStateKeys[i++], uie::Value(d.broadcasterControlShown));
  return m;
}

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
