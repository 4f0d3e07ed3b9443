// The recipient a meeting chat's message goes to: the attendees a page may
// choose from, the meeting's chat policy and the chosen one.
#include "meeting/MeetingTypes.h"
#include "om/chat/Chat.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "meeting/IMeeting.h"
#include "meeting/IMeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "om/chats/InMeetingChatPolicy.h"
#include "om/chatvalues/ChatValues.h"
#include "registry/AppRegistry.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ui/engine/Value.h"

namespace OM {

namespace {

using AttendeePtr = std::shared_ptr<::Meeting::Attendee::ConferenceAttendee>;

// What the recipient rules read of the running meeting, with the
// conference and its attendee registry they were read from.
struct RunningMeeting {
  MeetingChatFacts facts;
  std::shared_ptr<::Meeting::IConference> conference;
  std::shared_ptr<::Meeting::Attendee::AttendeeManager> attendees;
  tb::types::SessionId ownSession;
  bool ownSessionKnown = false;

  bool inMeeting() const { return facts.meetingState == ::Meeting::kMeetingRunning && conference != nullptr; }
};

RunningMeeting runningMeeting() {
  RunningMeeting m;
  auto meetings = Application::App::getIMeetingController();
  if (!meetings) return m;
  m.facts.meetingState = meetings->currentMeetingState();
  m.conference = meetings->conference();
  if (!m.conference) return m;
  m.facts.conference = true;
  m.facts.ownRoom = m.conference->roomId();
  m.facts.host = m.conference->creationFlag();
  m.facts.chatPolicy = static_cast<uint32_t>(m.conference->conferenceAttribute(kChatPolicyAttribute).getValue());
  m.facts.chatStatus = m.conference->conferenceAttribute(kChatStatusAttribute).getValue();
  if (auto rooms = m.conference->roomsController()) m.facts.roomsExist = !rooms->openedRooms().empty();
  m.attendees = m.conference->attendeeManager();
  if (m.attendees) {
    m.facts.attendeesShown = m.attendees->attendeesShown();
    if (const auto& self = m.attendees->selfAttendee) {
      m.facts.ownAttendeeRoom = self->getSubconferenceRoom();
      m.ownSession = self->getSessionId();
      m.ownSessionKnown = true;
    }
  }
  if (!m.ownSessionKnown) {
    m.ownSession = m.conference->localSessionId();
    m.ownSessionKnown = m.ownSession.value != 0;
  }
  return m;
}

RecipientFacts recipientFacts(const RunningMeeting& meeting, const Team::ChatAttendee& candidate, uint64_t ownUid) {
  RecipientFacts r;
  r.ownMember = candidate.member() && candidate.member()->uid() == ownUid;
  if (const AttendeePtr& attendee = candidate.attendee()) {
    r.hasAttendee = true;
    r.ownAttendee = meeting.ownSessionKnown && attendee->getSessionId() == meeting.ownSession;
    r.hostRole = attendee->isHostRole();
    r.room = attendee->getSubconferenceRoom();
    r.presenter = attendee->isScreenSharingPresenter();
  }
  return r;
}

// A whole decimal number, else none.
std::optional<uint64_t> decimalOf(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

void Chat::selectRecipient(UCC::UI::AMember* member, UCC::UI::AGuest* guest) {
  selected_ = Team::ChatAttendee(member, guest, {});
}

bool Chat::isMeetingConferenceChat() const {
  Team::TeamChat* c = chat();
  auto teamChat = controller();
  return c && c->info().type == 4 && teamChat && teamChat->activeCallChat() == c;
}

uie::Value Chat::loadAttendees(bool withEveryone) {
  const RunningMeeting meeting = runningMeeting();
  attendees_ = uie::Value::array();
  if (withEveryone) attendees_.append(InMeetingChatPolicy::everyoneEntry(meeting.facts));
  Team::TeamChat* c = chat();
  // The meeting's attendees as the SDK lists them now, by id and by user.
  std::map<uint32_t, AttendeePtr> byId;
  std::map<uint64_t, AttendeePtr> byUser;
  if (auto session = ::Meeting::Attendee::activeSdkSession()) {
    session->queryAttendees([&](const tb::MeetingAttendeeReadonly& sdk) {
      auto attendee = std::make_shared<::Meeting::Attendee::ConferenceAttendee>(sdk);
      byId[attendee->getSessionId().value] = attendee;
      if (attendee->getUserId() != 0) byUser[attendee->getUserId()] = attendee;
      return true;
    });
  }
  if (!c) return attendees_;
  const uint64_t own = ownUid();
  auto offer = [&](const Team::ChatAttendee& candidate) {
    if (InMeetingChatPolicy::allowsRecipient(meeting.facts, recipientFacts(meeting, candidate, own)))
      attendees_.append(chatAttendeeToValue(c, candidate));
  };
  for (UCC::UI::AMember* member = c->firstMember(); member; member = member->next) {
    auto it = byUser.find(member->uid());
    if (it != byUser.end()) offer(Team::ChatAttendee(member, nullptr, it->second));
  }
  for (UCC::UI::AGuest* guest = c->firstGuest(); guest; guest = guest->next) {
    const std::optional<uint64_t> id = decimalOf(guest->info().guestNumber);
    auto it = id && *id <= UINT32_MAX ? byId.find(static_cast<uint32_t>(*id)) : byId.end();
    if (it != byId.end()) offer(Team::ChatAttendee(nullptr, guest, it->second));
  }
  return attendees_;
}

bool Chat::selectFor(const AttendeePtr& attendee) {
  Team::TeamChat* c = chat();
  selected_ = Team::ChatAttendee(nullptr, nullptr, {});
  if (c && attendee) {
    if (const uint64_t uid = attendee->getUserId()) {
      if (UCC::UI::AMember* member = c->findMember(uid)) selected_ = Team::ChatAttendee(member, nullptr, attendee);
    } else if (UCC::UI::AGuest* guest = c->findGuest(std::to_string(attendee->getSessionId().value))) {
      selected_ = Team::ChatAttendee(nullptr, guest, attendee);
    }
  }
  if (auto teamChat = controller(); teamChat && c) teamChat->postChatChange(c);
  return selected_.member() || selected_.guest();
}

bool Chat::selectAttendee(const std::string& attendeeId) {
  const RunningMeeting meeting = runningMeeting();
  if (!meeting.inMeeting()) return false;
  if (attendeeId.empty()) return selectFor(nullptr);
  const std::optional<uint64_t> id = decimalOf(attendeeId);
  AttendeePtr attendee;
  if (id && *id <= UINT32_MAX && meeting.attendees)
    attendee = meeting.attendees->getAttendee(tb::types::SessionId{static_cast<uint32_t>(*id)});
  return selectFor(attendee);
}

bool Chat::selectAttendeeByUID(const std::string& userId) {
  const RunningMeeting meeting = runningMeeting();
  if (!meeting.inMeeting()) return false;
  const uint64_t uid = decimalOf(userId).value_or(0);
  AttendeePtr attendee;
  if (uid != 0 && meeting.attendees) attendee = meeting.attendees->getAttendeeByUserId(uid);
  return selectFor(attendee);
}

uie::Value Chat::selectedAttendee() {
  const RunningMeeting meeting = runningMeeting();
  Team::TeamChat* c = chat();
  if (c && (selected_.member() || selected_.guest()) &&
      InMeetingChatPolicy::allowsRecipient(meeting.facts, recipientFacts(meeting, selected_, ownUid())))
    return chatAttendeeToValue(c, selected_);
  selected_ = Team::ChatAttendee(nullptr, nullptr, {});
  return InMeetingChatPolicy::everyoneEntry(meeting.facts);
}

uie::Value Chat::policy() {
  return InMeetingChatPolicy::policyValue(runningMeeting().facts, isMeetingConferenceChat());
}

bool Chat::attachmentsEnabled() {
  Team::TeamChat* c = chat();
  return InMeetingChatPolicy::attachmentsEnabled(runningMeeting().facts, isMeetingConferenceChat(), c && c->isSms());
}

void Chat::onMemberRemoved(UCC::UI::AMember* member) {
  if (selected_.member() && member && selected_.member()->uid() == member->uid()) selectRecipient(nullptr, nullptr);
}

void Chat::onGuestRemoved(UCC::UI::AGuest* guest) {
  if (selected_.guest() && guest && selected_.guest()->info().guestNumber == guest->info().guestNumber)
    selectRecipient(nullptr, nullptr);
}

}  // namespace OM
