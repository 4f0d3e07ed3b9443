// The basic handler's routines for the attendee notifications and for the
// conference and session notifications. Each reads and converts its tokens
// first, then changes the model through the meeting client's controllers
// and reports to the delegates.
#include <typeinfo>

#include "common/Base64.h"
#include "common/Logger.h"
#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ChatController.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/ConferenceTimersController.h"
#include "meetingclient/src/GroupDescriptor.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTHandlers.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "meetingclient/src/VideoController.h"

namespace tb {

namespace {

types::SessionId sessionOf(const std::string& token) { return BasicHandler::tryParseUnsigned(token); }

std::string joined(const std::vector<std::string>& names, const char* separator) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += separator;
    text += name;
  }
  return text;
}

const char* trimmed = "\t\n\v\f\r ";

std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(trimmed);
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(trimmed);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

bool BasicHandler::isOwn(types::SessionId id) const { return id == m_client->getSessionId(); }

std::shared_ptr<MeetingAttendee> BasicHandler::knownAttendee(types::SessionId id) const {
  auto manager = m_client->attendeesManager();
  auto attendee = manager ? manager->getAttendee(id) : nullptr;
  if (!attendee) LOG_WRN("Attendee %u is not found", id.value);
  return attendee;
}

// --- attendee notifications ---

void BasicHandler::handleNotifyJoin(const Tokens& t) {
  const std::string version = m_bridge ? m_bridge->protocolVersion : std::string();
  types::SessionId id = sessionOf(t[1]);
  types::AudioKey key;
  uint32_t media = 0;
  int32_t kind = 2;
  uint32_t joinNumber = 0;
  types::MutePolicy policies[3];
  bool muted = false, heldByGroup = false, heldBySelf = false, heldByModerator = false;
  bool videoProposed = false, inLobby = false;
  uint64_t userId = 0;
  types::CallTags tags;
  types::CallRole role = types::CallRole::Listener;
  try {
    key.value = toSigned(t[4]);
    media = parseMediaState(t[2]);
    kind = t[3] == "Private" ? 0 : t[3] == "Private-ASD" ? 1 : 2;
    joinNumber = toUnsigned(t[14]);
    for (int i = 0; i < 3; ++i) policies[i] = parseMutePolicy(t[6 + i]);
    muted = toFlag(t[9]);
    heldByGroup = toFlag(t[12]);
    heldBySelf = toFlag(t[10]);
    heldByModerator = toFlag(t[11]);
    videoProposed = toFlag(t[13]);
    userId = toUnsigned64(t[20]);
    if (t.size() > 21) inLobby = toFlag(t[21]);
    if (versionAtLeast(version, "4.0.188") && t.size() > 22) tags.bits = toUnsigned(t[22]);
    role = parseRole(t[5]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("handleNotifyJoin - Failed to cast %s", e.what());
    return;
  }
  auto attendee = std::make_shared<MeetingAttendee>(
      id, t[17], role, key, kind, media, t[16], t[15], static_cast<int32_t>(joinNumber), muted, policies[0],
      policies[1], policies[2], static_cast<uint32_t>(userId), static_cast<uint32_t>(userId >> 32));
  attendee->client = m_client;
  attendee->setSelf(isOwn(id));
  attendee->setHeldByGroup(heldByGroup);
  attendee->setHeldBySelf(heldBySelf);
  attendee->setHeldByModerator(heldByModerator);
  attendee->setInLobby(inLobby);
  attendee->setTags(tags);
  if (auto ctl = m_client->attendeesController()) ctl->handleJoin(attendee);
  if (auto video = m_client->videoController()) {
    video->onAttendeeJoined(id);
    video->onVideoProposal(id, videoProposed);
  }
}

void BasicHandler::handleNotifyAttendee(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  if (auto ctl = m_client->attendeesController()) ctl->handleAttendeeInfo(id, t[3], t[2]);
  if (auto* d = m_client->getSessionDelegate()) d->onAttendeeListEntry(id);
}

void BasicHandler::handleNotifyAttendeeLast(const Tokens&) {
  if (auto* d = m_client->getSessionDelegate()) d->onAttendeeListComplete();
}

void BasicHandler::handleNotifyDrop(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  bool distributed = t[3] == "Distributed conference ended";
  if (!knownAttendee(id)) return;
  if (auto video = m_client->videoController()) video->onAttendeeLeft(id);
  if (auto ctl = m_client->attendeesController()) ctl->handleDrop(id, distributed);
  if (auto sharing = m_client->screenSharingController()) sharing->onAttendeeDropped(id);
}

void BasicHandler::handleNotifyBroadcastStart(const Tokens& t) {
  if (auto sharing = m_client->screenSharingController()) sharing->onAttendeeBroadcastStarted(sessionOf(t[1]));
}

types::ProposalParams BasicHandler::parseBroadcastProposalParams(const std::string& text) {
  uint32_t mode = 0;
  types::ProposalParams params;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    start = comma + 1;
    size_t eq = item.find('=');
    if (item.empty() || eq == std::string::npos || eq == 0 || eq + 1 == item.size()) continue;
    std::string name = item.substr(0, eq), value = item.substr(eq + 1);
    if (name == "mode") {
      if (value == "return") mode = 1;
      if (value == "director") mode = 2;
    } else if (name == "from") {
      try {
        params.from = types::SessionId{toUnsigned(value)};
      } catch (const std::bad_cast& e) {
        LOG_FLT("parseBroadcastProposalParams - sessionId - Failed to cast BaseIdentity %s", e.what());
      }
    }
  }
  params.text = std::to_string(mode);
  return params;
}

void BasicHandler::handleNotifyBroadcastProposal(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  uint32_t media = parseMediaState(t[2]);
  types::ProposalParams params = t.size() > 3 ? parseBroadcastProposalParams(t[3]) : types::ProposalParams{{}, {}, "0"};
  params.to = id;
  if (!(media & 2)) return;
  if (auto sharing = m_client->screenSharingController()) sharing->onBroadcastProposal(id, params);
}

void BasicHandler::handleNotifyBroadcastReject(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  if (!(parseMediaState(t[2]) & 2)) return;
  auto sharing = m_client->screenSharingController();
  if (!sharing) return;
  const std::string& reason = t[3];
  if (reason == "Normal") sharing->onBroadcastRejectNormal(id);
  if (reason == "Cancelled") sharing->onBroadcastRejectCancelled(id);
  if (reason == "Denied") sharing->onBroadcastRejectDenied(id);
  if (reason == "Timeout") sharing->onBroadcastRejectTimeout(id);
  if (reason == "Hangup") sharing->onBroadcastRejectHangup(id);
  if (reason == "Revoke") sharing->onBroadcastRejectRevoke(id);
}

// --- sub-conferences and video proposals ---

void BasicHandler::handleNotifySubConferenceEnter(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  int32_t room = 0;
  try {
    room = toSigned(t[2]);
  } catch (const std::bad_cast&) {
    LOG_FLT("handleNotifySubConferenceEnter - room - Failed to cast int");
    return;
  }
  if (auto ctl = m_client->attendeesController()) ctl->handleSubconferenceEnter(id, room);
  if (auto sharing = m_client->screenSharingController()) sharing->onAttendeeSubConferenceEnter(id, room);
  // The video controller reads the own attendee's room, set just above.
  if (auto video = m_client->videoController()) video->updateVideoReceive();
  if (isOwn(id))
    if (auto* d = m_client->getSessionDelegate()) d->onSubconferenceEntered(room);
}

void BasicHandler::handleNotifySubConferenceLeave(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  if (auto ctl = m_client->attendeesController()) ctl->handleSubconferenceLeave(id);
  if (auto sharing = m_client->screenSharingController()) sharing->onAttendeeSubConferenceLeave(id);
  if (auto video = m_client->videoController()) video->updateVideoReceive();
  if (isOwn(id))
    if (auto* d = m_client->getSessionDelegate()) d->onSubconferenceLeft();
}

void BasicHandler::handleNotifySubConferenceRooms(const Tokens& t) {
  std::vector<int> rooms;
  for (uint32_t room : parseRooms(t[1])) rooms.push_back(static_cast<int>(room));
  if (auto* d = m_client->getSessionDelegate()) d->onSubconferenceRoomsChanged(rooms);
}

void BasicHandler::handleNotifyVideoProposal(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  auto attendee = knownAttendee(id);
  if (!attendee) return;
  bool proposed = toFlag(t[2]);
  if (!proposed) {
    // Video no longer proposed: the client's own video goes on as a plain sender.
    uint32_t old = attendee->getMediaFlags();
    uint32_t flags = old & ~16u;
    m_client->stopVideoCall(false);
    m_client->startVideo(false, true);
    if (auto ctl = m_client->attendeesController()) ctl->handleMediaChanged(id, flags);
    if (auto video = m_client->videoController()) video->handleAttendeeMediaChanged(id, flags, old);
  }
  if (auto video = m_client->videoController()) video->onVideoProposal(id, proposed);
}

void BasicHandler::handleNotifyVideoReject(const Tokens&) {
  if (auto video = m_client->videoController()) video->onVideoReject();
}

void BasicHandler::handleNotifySetCustomName(const Tokens& t) {
  if (auto ctl = m_client->attendeesController()) ctl->handleSetCustomName(sessionOf(t[1]), t[2]);
}

void BasicHandler::handleNotifySetCallingNumber(const Tokens& t) {
  if (auto ctl = m_client->attendeesController()) ctl->handleSetCallingNumber(sessionOf(t[1]), t[2]);
}

void BasicHandler::handleNotifySetRole(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  types::CallRole role = parseRole(t[2]);
  if (auto ctl = m_client->attendeesController()) ctl->handleRoleChanged(id, role);
  if (isOwn(id))
    if (auto* d = m_client->getSessionDelegate()) d->onOwnRoleChanged(role);
}

void BasicHandler::handleNotifyTags(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  auto attendee = knownAttendee(id);
  if (!attendee) return;
  types::CallTags tags;
  try {
    tags.bits = toUnsigned(t[2]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("handleNotifyTags - tags - Failed to cast %s", e.what());
    return;
  }
  // The controller repeats the attendee's role after its tags.
  if (auto ctl = m_client->attendeesController()) ctl->handleTags(id, tags);
  if (isOwn(id))
    if (auto* d = m_client->getSessionDelegate()) d->onOwnRoleChanged(attendee->getRole());
}

void BasicHandler::handleNotifyMute(const Tokens& t) {
  types::SessionId id;
  try {
    id.value = toUnsigned(t[5]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("handleNotifyMute - uSessionId - Failed to cast BaseIdentity %s", e.what());
    return;
  }
  if (auto ctl = m_client->attendeesController())
    ctl->handleMute(id, toFlag(t[4]), parseMutePolicy(t[1]), parseMutePolicy(t[2]), parseMutePolicy(t[3]));
}

void BasicHandler::handleNotifyHold(const Tokens& t) {
  types::SessionId id;
  try {
    id.value = toUnsigned(t[4]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("%s", e.what());
    return;
  }
  if (auto ctl = m_client->attendeesController()) ctl->handleHold(id, toFlag(t[1]), toFlag(t[2]), toFlag(t[3]));
}

void BasicHandler::handleNotifyQAStatus(const Tokens& t) {
  types::SessionId id;
  try {
    id.value = toUnsigned(t[1]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("handleNotifyQAStatus - uSessionId - Failed to cast BaseIdentity %s", e.what());
    return;
  }
  if (auto ctl = m_client->attendeesController()) ctl->handleQAStatus(id, toFlag(t[2]), toFlag(t[3]));
}

void BasicHandler::handleNotifyAssociate(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  types::AudioKey key;
  try {
    key.value = toSigned(t[2]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("handleNotifyAssociate - audioKey - Failed to cast int  %s", e.what());
    return;
  }
  if (auto ctl = m_client->attendeesController()) ctl->handleAssociate(id, key);
}

void BasicHandler::handleNotifySetMedia(const Tokens& t) {
  try {
    types::SessionId id{toUnsigned(t[1])};
    auto attendee = knownAttendee(id);
    if (!attendee) return;
    uint32_t flags = parseMediaState(t[2]);
    uint32_t previous = attendee->getMediaFlags();
    if (auto ctl = m_client->attendeesController()) ctl->handleMediaChanged(id, flags);
    if (auto sharing = m_client->screenSharingController()) sharing->onAttendeeMediaChanged(id, flags, previous);
    if (auto video = m_client->videoController()) video->handleAttendeeMediaChanged(id, flags, previous);
  } catch (...) {
    LOG_FLT("Unknown NOTIFY-SET_MEDIA format");
  }
}

void BasicHandler::handleNotifyLobbyAdmit(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  if (auto ctl = m_client->attendeesController()) ctl->handleLobbyAdmit(id);
  if (isOwn(id))
    if (auto* d = m_client->getSessionDelegate()) d->onLobbyAdmitted();
}

void BasicHandler::handleNotifyLobbyReject(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  if (auto ctl = m_client->attendeesController()) ctl->handleLobbyReject(id);
  if (isOwn(id))
    if (auto* d = m_client->getSessionDelegate()) d->onLobbyRejected();
}

void BasicHandler::handleNotifyTelemoji(const Tokens& t) {
  auto ctl = m_client->attendeesController();
  for (size_t i = 1; i < t.size(); ++i) {
    const std::string& token = t[i];
    size_t colon = token.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == token.size()) {
      LOG_WRN("Failure to handle telemoji - %s", token.c_str());
      continue;
    }
    int32_t id = 0;
    int32_t reaction = 0;
    try {
      id = toSigned(token.substr(0, colon));
      reaction = toSigned(token.substr(colon + 1));
    } catch (const std::bad_cast&) {
      continue;  // not a number: skipped without a word
    }
    if (ctl)
      ctl->handleReaction(types::SessionId{static_cast<uint32_t>(id)}, static_cast<types::ReactionType>(reaction));
  }
}

// --- conference and session notifications ---

void BasicHandler::handleNotifyConference(const Tokens& t) {
  ConferenceDescriptor::Values values;
  try {
    values.conferenceId = toUnsigned(t[2]);
    values.conferenceNumber = toUnsigned64(t[1]);
    values.creationDateTime = toUnsigned(t[6]);
    values.locked = toFlag(t[3]);
    values.qaMode = toFlag(t[5]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("handleNotifyConference - Failed to cast %s", e.what());
    return;
  }
  if (!m_conference) return;
  bool first = m_conference->getConferenceId() == 0;
  values.recording = false;
  m_conference->update(values);
  if (first)
    m_client->onConferenceStarted();
  else
    m_client->onConferenceUpdated();
  if (auto* d = m_client->getSessionDelegate()) {
    if (values.locked)
      d->onConferenceLocked();
    else
      d->onConferenceUnlocked();
    d->onQAModeChanged(values.qaMode);
  }
}

std::vector<std::string> BasicHandler::attributeNames(const std::string& version) {
  std::vector<std::string> names = {"call_announceparticipantcount", "conference_entrytones", "conference_exittones",
                                    "call_jobcodeonenter",           "conference_recording",  "conference_subconf_policy"};
  if (!versionAtLeast(version, "4.0.175")) {
    names.push_back("conference_appspecific");
    return names;
  }
  names.insert(names.end(), {"conference_chat_status", "conference_show_attendees"});
  if (versionAtLeast(version, "4.0.176"))
    names.insert(names.end(),
                 {"conference_chat_policy", "conference_video_policy", "conference_ss_policy", "conference_mute_policy",
                  "conference_start_wait", "conference_start_how", "conference_stop_wait", "conference_stop_how",
                  "conference_chat_message_private", "conference_chat_message_public",
                  "conference_chat_message_host"});
  return names;
}

void BasicHandler::handleNotifyEndOfJoining(const Tokens&) {
  if (auto* d = m_client->getSessionDelegate()) d->onSessionJoined();
  auto names = attributeNames(m_bridge ? m_bridge->protocolVersion : std::string());
  // Straight to the bridge: the values come back as attribute notices, not
  // as an answer that a completion would wait for.
  m_client->sendRTMessage("ATTRIBUTE-GET " + std::to_string(m_client->nextRequestId()) + " " + joined(names, ","));
}

void BasicHandler::handleNotifyEndOfWelcome(const Tokens&) {
  m_client->setWelcomeEnded(true);
  m_client->executeDelayedCommands();
  if (auto* d = m_client->getVoIPDelegate()) d->onWelcomePromptFinished();
}

void BasicHandler::handleNotifyTermination(const Tokens& t) {
  if (!isOwn(sessionOf(t[1]))) return;
  if (auto* d = m_client->getSessionDelegate()) {
    d->onTerminationReason(t[2]);
    d->onCallTerminated(types::CallId{m_client->getCallId()}, t[2]);
  }
}

void BasicHandler::handleNotifyLock(const Tokens& t) {
  bool locked = toFlag(t[1]);
  if (m_conference) m_conference->setLocked(locked);
  if (auto* d = m_client->getSessionDelegate()) {
    if (locked)
      d->onConferenceLocked();
    else
      d->onConferenceUnlocked();
  }
}

void BasicHandler::handleNotifyQAMode(const Tokens& t) {
  bool on = toFlag(t[1]);
  if (m_conference) m_conference->setQAMode(on);
  if (auto* d = m_client->getSessionDelegate()) d->onQAModeChanged(on);
}

void BasicHandler::handleNotifyRecording(const Tokens& t) {
  bool recording = toFlag(t[1]);
  uint32_t value = 0;
  try {
    value = toUnsigned(t[2]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("exception: %s", e.what());
    return;
  }
  if (m_conference) m_conference->setRecording(recording);
  if (auto* d = m_client->getSessionDelegate()) {
    if (recording)
      d->onRecordingStarted(value);
    else
      d->onRecordingStopped(value);
  }
}

void BasicHandler::handleNotifyRecordingWarning(const Tokens& t) {
  if (auto* d = m_client->getSessionDelegate()) d->onRecordingWarning(t[1]);
}

void BasicHandler::handleNotifyRecordingFailure(const Tokens& t) {
  if (auto* d = m_client->getSessionDelegate()) d->onRecordingFailure(t[1]);
}

void BasicHandler::handleNotifyGroup(const Tokens& t) {
  GroupState state;
  types::CallRole role = parseRole(t[1]);
  types::MutePolicy policy = parseMutePolicy(t[3]);
  state.group = static_cast<int32_t>(role);
  state.mutePolicy = static_cast<int32_t>(policy);
  state.flagA = toFlag(t[5]);
  state.flagB = t.size() > 7 && toFlag(t[7]);
  state.flagC = t.size() > 9 && toFlag(t[9]);
  state.flagD = t.size() > 11 && toFlag(t[11]);
  if (m_groups) m_groups->setState(state);
  if (auto* d = m_client->getSessionDelegate()) d->onGroupStateChanged(role, policy);
}

void BasicHandler::handleNotifyAttributes(const Tokens& t) {
  for (const auto& item : splitAll(t[1], ",")) {
    size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) continue;
    std::string name = trim(item.substr(0, equals));
    std::string value = trim(item.substr(equals + 1));
    meeting::Attribute attribute = meeting::Attribute::parse(name, value);
    if (attribute.isValid()) m_client->onConferenceAttribute(attribute);
  }
}

void BasicHandler::handleNotifyGUID(const Tokens& t) {
  try {
    m_client->setGUID(t[1]);
  } catch (const std::exception& e) {
    LOG_FLT("handleNotifyGUID - Failed to get GUID %s", e.what());
  }
}

void BasicHandler::handleNotifyPin(const Tokens& t) {
  try {
    m_client->setPin(t[1]);
  } catch (const std::exception& e) {
    LOG_FLT("handleNotifyPin - Failed to cast Pin %s", e.what());
    return;
  }
  if (auto* d = m_client->getSessionDelegate()) d->onConferencePinChanged(t[1]);
}

void BasicHandler::handlePasswordRequired(const Tokens&) {
  if (auto* d = m_client->getSessionDelegate()) d->onPasswordRequired();
}

void BasicHandler::handleNotifyAppData(const Tokens& t) {
  if (auto* d = m_client->getSessionDelegate()) d->onAppDataReceived(t[1]);
}

void BasicHandler::handleNotifyTimeLimit(const Tokens& t) {
  int32_t first = 0;
  int32_t second = 0;
  try {
    first = toSigned(t[1]);
    second = toSigned(t[2]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("exception: %s", e.what());
    return;
  }
  if (auto* d = m_client->getSessionDelegate()) d->onTimeLimit(first, second);
}

void BasicHandler::handleNotifySetTimer(const Tokens& t) {
  uint64_t id = 0;
  uint32_t value = 0;
  try {
    id = toUnsigned64(t[1]);
    value = toUnsigned(t[2]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("parse BaseIdentity %s", e.what());
    return;
  }
  std::vector<std::string> texts(t.begin() + 4, t.end());
  if (auto* d = m_client->getSessionDelegate()) d->onTimerSet(id, value, t[3], texts);
}

void BasicHandler::handleNotifyExecTimer(const Tokens& t) {
  uint64_t id = 0;
  try {
    id = toUnsigned64(t[1]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("parse BaseIdentity %s", e.what());
    return;
  }
  if (auto timers = m_client->conferenceTimersController()) timers->onTimerExecuted(id);
}

void BasicHandler::handleNotifyDeleteTimer(const Tokens& t) {
  uint64_t id = 0;
  try {
    id = toUnsigned64(t[1]);
  } catch (const std::bad_cast& e) {
    LOG_FLT("parse BaseIdentity %s", e.what());
    return;
  }
  if (auto* d = m_client->getSessionDelegate()) d->onTimerDeleted(id);
}

void BasicHandler::handleNotifyDialout(const Tokens& t) {
  types::SessionId id = sessionOf(t[1]);
  types::DialoutState state = parseDialoutStatus(t[2]);
  if (auto* d = m_client->getSessionDelegate()) d->onDialoutStateChanged(id, state);
}

void BasicHandler::handleNotifyLobbyMode(const Tokens& t) {
  types::LobbyMode mode = parseLobbyMode(t[1]);
  if (auto* d = m_client->getSessionDelegate()) d->onLobbyModeChanged(mode);
}

void BasicHandler::handleNotifyMediaHold(const Tokens& t) {
  try {
    types::MediaHoldType audio = parseMediaHold(t[1]);
    types::MediaHoldType video = parseMediaHold(t[2]);
    types::MediaHoldType sharing = parseMediaHold(t[3]);
    constexpr auto none = types::MediaHoldType::None;
    if (auto* d = m_client->getVoIPDelegate()) d->onAudioHoldChanged(audio != none, audio);
    if (auto* d = m_client->getVideoDelegate()) d->onVideoHoldChanged(video != none, video);
    if (auto* d = m_client->getScreenSharingDelegate()) d->onScreenSharingHoldChanged(sharing != none, sharing);
  } catch (...) {
    LOG_FLT("Unknown NOTIFY-MEDIA-HOLD format");
  }
}

void BasicHandler::handleNotifyChatId(const Tokens& t) {
  const std::string& chatId = t[1];
  if (chatId.empty()) {
    LOG_FLT("Invalid ChatId, handler is stopped!");
    return;
  }
  if (auto chat = m_client->chatController()) chat->onChatId(chatId);
}

void BasicHandler::handleChatMessage(const Tokens& t) {
  types::SessionId sender = sessionOf(t[1]);
  if (!knownAttendee(sender)) return;
  uint32_t kind = t[2] == "Broadcast" ? 1 : t[2] == "BroadcastSC" ? 2 : 0;
  std::string text;
  try {
    text = Utils::base64Decode(t[3]);
  } catch (const std::exception& e) {
    // The message itself stays out of the log.
    LOG_FLT("handleChatMessage - the message of %u is not Base64: %s", sender.value, e.what());
    return;
  }
  if (auto chat = m_client->chatController()) chat->onChatMessage(sender, kind, text);
}

}  // namespace tb
