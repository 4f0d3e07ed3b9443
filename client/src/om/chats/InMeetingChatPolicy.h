// The rules of a running meeting's chat: the label of the message to
// everyone, who may be written to privately, what the host's chat policy
// allows and whether the chat takes attachments. Worked out from the facts
// of the meeting (read once per question), so that the chat object and its
// tests give them as they stand.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "ui/engine/Value.h"

namespace OM {

// The conference attributes the rules read.
inline constexpr int32_t kChatPolicyAttribute = 1;       // "conference_chat_policy"
inline constexpr int32_t kShowAttendeesAttribute = 3841; // "conference_show_attendees"
inline constexpr int32_t kChatStatusAttribute = 3842;    // "conference_chat_status"

// The chat policy's bits.
inline constexpr uint32_t kPublicToAll = 0x200;
inline constexpr uint32_t kPrivateToAll = 0x400;
inline constexpr uint32_t kPrivateToHost = 0x800;

// What the rules read of the meeting.
struct MeetingChatFacts {
  int32_t meetingState = 0;  // the current meeting's state, 2 in the meeting
  bool conference = false;   // a conference (or chat call) runs
  int32_t ownRoom = 0;       // the own room as the conference reports it
  int32_t ownAttendeeRoom = -1;  // the own attendee's room; -1 unknown
  bool roomsExist = false;   // at least one breakout room
  bool host = false;         // the own user hosts the conference
  uint32_t chatPolicy = 0;   // the policy mask, 0 without a conference
  bool attendeesShown = false;
  int32_t chatStatus = 0;    // 1: attachments allowed
};

// A possible private recipient: a member or guest of the chat with its
// conference attendee.
struct RecipientFacts {
  bool ownMember = false;    // its member is the own user
  bool hasAttendee = false;
  bool ownAttendee = false;  // its attendee is the own attendee
  bool hostRole = false;     // its attendee hosts
  int32_t room = 0;          // its attendee's room
  bool presenter = false;    // its attendee shares the screen
};

class InMeetingChatPolicy {
 public:
  using Policy = std::array<std::pair<const char*, bool>, 3>;

  // "This room" in a breakout room, "Main room" while rooms exist,
  // "Everyone" otherwise; not translated.
  static const char* everyoneLabel(const MeetingChatFacts& meeting);
  // The entry for the message to everyone: "id" and "session_id" empty and
  // the translated label as "name".
  static uie::Value everyoneEntry(const MeetingChatFacts& meeting);
  static bool allowsRecipient(const MeetingChatFacts& meeting, const RecipientFacts& recipient);
  // "ParticipantPublicMessageToAll", "ParticipantPrivateMessageToAll",
  // "ParticipantPrivateMessageToHost": the policy's bits for an attendee in
  // the meeting's own conference chat, all true for a host and for any
  // other chat.
  static Policy policy(const MeetingChatFacts& meeting, bool meetingConferenceChat);
  static uie::Value policyValue(const MeetingChatFacts& meeting, bool meetingConferenceChat);
  // The meeting's conference chat takes attachments when the chat status
  // is 1; an SMS chat never does; any other chat does.
  static bool attachmentsEnabled(const MeetingChatFacts& meeting, bool meetingConferenceChat, bool sms);
};

}  // namespace OM
