/*
 * Derives each answer from the facts passed in and keeps no state, so equal facts give equal
 * answers. A host is exempt from the policy bits; for others each bit opens one way of writing.
 */
#include "om/chats/InMeetingChatPolicy.h"

#include "i18n/Translate.h"
#include "meeting/MeetingTypes.h"

namespace OM {

namespace {

// Asks for exactly the running state, whereas allowsRecipient and policy accept higher states too.
bool inMeeting(const MeetingChatFacts& m) { return m.meetingState == Meeting::kMeetingRunning && m.conference; }

}  // namespace

const char* InMeetingChatPolicy::everyoneLabel(const MeetingChatFacts& meeting) {
  const bool rooms = inMeeting(meeting) && meeting.roomsExist;
  const int32_t room = inMeeting(meeting) ? meeting.ownAttendeeRoom : -1;
  // Only rooms from 1 up count as breakout rooms; 0 or -1 gives "Main room" if rooms exist, else
  // "Everyone".
  if (room >= 1) return "This room";
  return rooms ? "Main room" : "Everyone";
}

uie::Value InMeetingChatPolicy::everyoneEntry(const MeetingChatFacts& meeting) {
  uie::Value entry = uie::Value::map();
  entry.set("id", uie::Value(""));
  entry.set("session_id", uie::Value(""));
  entry.set("name", uie::Value(::I18n::translate(everyoneLabel(meeting))));
  return entry;
}

bool InMeetingChatPolicy::allowsRecipient(const MeetingChatFacts& meeting, const RecipientFacts& recipient) {
  if (recipient.ownMember) return false;
  if (meeting.meetingState < Meeting::kMeetingRunning || !meeting.conference) return false;
  if (!recipient.hasAttendee || recipient.ownAttendee) return false;
  if (meeting.host) return true;
  // Decided before the room check, so a host can be written to from another room. With policy
  // 0x800 alone, hosts are allowed and other attendees are not.
  if (recipient.hostRole) return (meeting.chatPolicy & kPrivateToHost) != 0;
  if (recipient.room != meeting.ownRoom || !(meeting.attendeesShown || recipient.presenter)) return false;
  return (meeting.chatPolicy & kPrivateToAll) != 0;
}

InMeetingChatPolicy::Policy InMeetingChatPolicy::policy(const MeetingChatFacts& meeting,
                                                        bool meetingConferenceChat) {
  Policy result{{{"ParticipantPublicMessageToAll", true},
                 {"ParticipantPrivateMessageToAll", true},
                 {"ParticipantPrivateMessageToHost", true}}};
  if (!meetingConferenceChat || meeting.meetingState < Meeting::kMeetingRunning || !meeting.conference || meeting.host) return result;
  // For example, 0xA00 is 0x200 plus 0x800 and gives true, false, true.
  result[0].second = (meeting.chatPolicy & kPublicToAll) != 0;
  result[1].second = (meeting.chatPolicy & kPrivateToAll) != 0;
  result[2].second = (meeting.chatPolicy & kPrivateToHost) != 0;
  return result;
}

uie::Value InMeetingChatPolicy::policyValue(const MeetingChatFacts& meeting, bool meetingConferenceChat) {
  uie::Value value = uie::Value::map();
  for (const auto& [name, allowed] : policy(meeting, meetingConferenceChat)) value.set(name, uie::Value(allowed));
  return value;
}

bool InMeetingChatPolicy::attachmentsEnabled(const MeetingChatFacts& meeting, bool meetingConferenceChat,
                                             bool sms) {
  // In any other meeting state even the conference chat falls through to the SMS rule.
  if (meetingConferenceChat && meeting.meetingState == Meeting::kMeetingRunning) return meeting.chatStatus == 1;
  return !sms;
}

}  // namespace OM
