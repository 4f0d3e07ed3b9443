// The rules of a meeting's chat: the everyone entry's label, who may be
// written to privately and what the host's policy allows.
#include <gtest/gtest.h>

#include <string>

#include "om/chats/InMeetingChatPolicy.h"

namespace in_meeting_chat_policy_test {

using OM::InMeetingChatPolicy;
using OM::MeetingChatFacts;
using OM::RecipientFacts;

// The defaults describe a non-host in a running conference with no policy bit set, so each case
// spells out just what differs.
MeetingChatFacts inMeeting(uint32_t policy = 0, bool host = false) {
  MeetingChatFacts m;
  m.meetingState = 2;
  m.conference = true;
  m.chatPolicy = policy;
  m.host = host;
  return m;
}

// State 1 yields "Everyone" even with rooms and an own room of 3. In state 2 a positive own room
// gives "This room" whether or not rooms exist; at 0 or -1 the rooms flag decides between "Main
// room" and "Everyone".
TEST(InMeetingChatPolicyTest, TheEveryoneLabelFollowsTheRooms) {
  struct Case {
    int32_t state;
    bool rooms;
    int32_t ownAttendeeRoom;
    const char* label;
  } cases[] = {
      {2, false, 0, "Everyone"},  {2, true, 0, "Main room"}, {2, true, 3, "This room"},
      {2, false, 1, "This room"}, {1, true, 3, "Everyone"},  {2, true, -1, "Main room"},
  };
  for (const Case& c : cases) {
    MeetingChatFacts m = inMeeting();
    m.meetingState = c.state;
    m.roomsExist = c.rooms;
    m.ownAttendeeRoom = c.ownAttendeeRoom;
    // The three values are streamed without separators, so a failure for state 1, rooms true, room
    // 3 reads 113.
    EXPECT_STREQ(InMeetingChatPolicy::everyoneLabel(m), c.label) << c.state << c.rooms << c.ownAttendeeRoom;
  }
  const uie::Value entry = InMeetingChatPolicy::everyoneEntry(inMeeting());
  // The comparison is on the exact JSON text, so the order of the keys matters as well as their
  // values.
  EXPECT_EQ(uie::toJson(entry), R"({"id":"","session_id":"","name":"Everyone"})");
}

TEST(InMeetingChatPolicyTest, WhoMayBeWrittenToPrivately) {
  // The recipients below are copies of this one with a single fact changed, so a differing verdict
  // can be traced to that fact.
  RecipientFacts attendee;
  attendee.hasAttendee = true;
  RecipientFacts host = attendee;
  host.hostRole = true;
  RecipientFacts elsewhere = attendee;
  elsewhere.room = 2;
  RecipientFacts presenter = attendee;
  presenter.presenter = true;
  RecipientFacts me = attendee;
  me.ownAttendee = true;
  RecipientFacts ownMember = attendee;
  ownMember.ownMember = true;
  // Left at its defaults, without the hasAttendee flag the others share; even a host with every
  // policy bit set may not write to it.
  RecipientFacts noAttendee;
  // The policy bits are independent: 0x400 opens ordinary attendees but not the host, 0x800 the
  // host but not the others, and 0x200 covers public messages alone. 0xE00 sets all three, so the
  // refusals in those rows come from the recipient and not from the policy.
  struct Case {
    const char* name;
    MeetingChatFacts meeting;
    bool attendeesShown;
    RecipientFacts recipient;
    bool allowed;
  } cases[] = {
      {"attendee, private to all", inMeeting(0x400), true, attendee, true},
      {"attendee, public only", inMeeting(0x200), true, attendee, false},
      {"attendee, private to the host only", inMeeting(0x800), true, attendee, false},
      {"host, private to the host", inMeeting(0x800), true, host, true},
      {"host, private to all only", inMeeting(0x400), true, host, false},
      {"attendee of another room", inMeeting(0x400), true, elsewhere, false},
      {"attendees hidden", inMeeting(0x400), false, attendee, false},
      {"attendees hidden, presenter", inMeeting(0x400), false, presenter, true},
      {"own attendee", inMeeting(0xE00, true), true, me, false},
      {"own member", inMeeting(0xE00, true), true, ownMember, false},
      {"no attendee", inMeeting(0xE00, true), true, noAttendee, false},
      {"as host, anyone", inMeeting(0, true), false, elsewhere, true},
      {"not in a meeting", MeetingChatFacts{}, true, attendee, false},
  };
  for (const Case& c : cases) {
    // The table is walked by const reference, so the visibility flag is set on a copy of the
    // case's meeting.
    MeetingChatFacts m = c.meeting;
    m.attendeesShown = c.attendeesShown;
    EXPECT_EQ(InMeetingChatPolicy::allowsRecipient(m, c.recipient), c.allowed) << c.name;
  }
}

// 0xA00 is 0x200 plus 0x800, hence public and to-host true with private-to-all false. A host, or a
// chat other than the meeting's own, gets all three as true even though its policy is 0.
TEST(InMeetingChatPolicyTest, ThePolicyAndAttachmentsOfTheMeetingsChat) {
  struct Case {
    const char* name;
    MeetingChatFacts meeting;
    bool meetingChat;  // the meeting's own conference chat
    const char* policy;
  } cases[] = {
      {"attendee", inMeeting(0xA00), true,
       R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":false,"ParticipantPrivateMessageToHost":true})"},
      {"attendee, nothing allowed", inMeeting(0), true,
       R"({"ParticipantPublicMessageToAll":false,"ParticipantPrivateMessageToAll":false,"ParticipantPrivateMessageToHost":false})"},
      {"host", inMeeting(0, true), true,
       R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})"},
      {"another chat", inMeeting(0), false,
       R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uie::toJson(InMeetingChatPolicy::policyValue(c.meeting, c.meetingChat)), c.policy) << c.name;

  // The chat status counts when the second argument is true: 0 refuses attachments and 1 allows
  // them. When it is false the third argument decides, refusing despite status 1 and allowing
  // despite status 0.
  MeetingChatFacts m = inMeeting();
  EXPECT_FALSE(InMeetingChatPolicy::attachmentsEnabled(m, true, false));
  m.chatStatus = 1;
  EXPECT_TRUE(InMeetingChatPolicy::attachmentsEnabled(m, true, false));
  EXPECT_FALSE(InMeetingChatPolicy::attachmentsEnabled(m, false, true));
  m.chatStatus = 0;
  EXPECT_TRUE(InMeetingChatPolicy::attachmentsEnabled(m, false, false)) << "a chat outside its meeting";
}

}  // namespace in_meeting_chat_policy_test
