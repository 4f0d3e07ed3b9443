/*
 * Carries attendee commands out through the RT notifications controller and attendee notices back
 * into the client. Commands build a text and go through send, which can note the target under the
 * request id; onResult later takes that entry out and turns a failure into the matching delegate
 * call. Handlers for incoming notices typically look the attendee up, store the new values on it
 * and then tell the application's delegate and the attendees manager. The pending requests and the
 * drop-self target are used without a lock here; sends, answers, joins and drops assert that they
 * run on the client's loop.
 */
#include "meetingclient/src/AttendeesController.h"

#include <cassert>
#include <sstream>

#include "common/Logger.h"
#include "meetingclient/src/AttendeeIdentity.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

namespace {

// Id 0 stands for nobody; the commands that drop, hold, mute, renumber or rename one attendee
// refuse it.
constexpr types::SessionId kNone{0};

// Moderator and Listener have words of their own; any other role, such as CoHost, goes out as
// Speaker.
const char* roleWordHold(types::CallRole role) {
  switch (role) {
    case types::CallRole::Moderator: return "Moderator";
    case types::CallRole::Listener: return "Listener";
    default: return "Speaker";
  }
}

std::string decimal(types::SessionId id) { return std::to_string(id.value); }

}  // namespace

AttendeesController::AttendeesController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

AttendeesController::~AttendeesController() {
  LOG_EVT("AttendeesController::~AttendeesController - %p", static_cast<void*>(this));
}

void AttendeesController::assertOnLoop() const { assert(client->isOnLoop()); }

// Any value other than Strict and Relaxed is sent as False.
const char* AttendeesController::policyWord(types::MutePolicy policy) {
  switch (policy) {
    case types::MutePolicy::Strict: return "Strict";
    case types::MutePolicy::Relaxed: return "Relaxed";
    default: return "False";
  }
}

// --- commands ---

void AttendeesController::send(const char* name, const std::string& parameters, const char* handler,
                               Tracked tracked, types::SessionId target) {
  assertOnLoop();
  // A name or parameter text that refuseLineBreaks rejects ends the command here: nothing is sent,
  // nothing is stored and no failure reaches the delegate.
  if (RTNotificationsController::refuseLineBreaks(name, parameters)) return;
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  // The callback holds a shared reference, so the controller outlives the wait for an answer. It
  // keeps handler as a bare pointer, which works because the callers pass string literals; the
  // text serves only to label log lines.
  auto self = shared_from_this();
  uint32_t id = rt->sendCommand(
      name, parameters, [self, handler, tracked](uint32_t requestId, types::RTResponseCodes code,
                                                 const std::string& description) {
        self->onResult(handler, tracked, requestId, code, description);
      });
  // The request id exists only once sendCommand has returned. Untracked commands leave no entry,
  // so their failures reach the log but no delegate.
  if (tracked != Tracked::None) m_pendingRequests[id] = target;
}

// Sorts an answer in steps: success just forgets the request, an untracked failure is only logged,
// a tracked request without an answer is forgotten silently, and what remains goes to the delegate
// method for its kind. No entry survives its answer, so a second one for the same id reports
// nothing.
void AttendeesController::onResult(const char* handler, Tracked tracked, uint32_t requestId,
                                   types::RTResponseCodes code, const std::string& description) {
  assertOnLoop();
  if (code == types::RT_OK) {
    m_pendingRequests.erase(requestId);
    return;
  }
  if (tracked == Tracked::None) {
    LOG_WRN("AttendeesController::%s - request failed with description: %s", handler, description.c_str());
    return;
  }
  auto it = m_pendingRequests.find(requestId);
  // No answer (teardown or an unreadable code) reports nothing.
  if (code == types::RT_NO_ANSWER) {
    if (it != m_pendingRequests.end()) m_pendingRequests.erase(it);
    return;
  }
  if (tracked != Tracked::Drop)
    LOG_WRN("AttendeesController::%s - request failed with result=%d and description: %s", handler,
            static_cast<int>(code), description.c_str());
  if (it == m_pendingRequests.end()) return;
  // The target is copied and the entry erased before the delegate runs: erase ends the iterator,
  // and a delegate that sends another command then finds the map in order.
  types::SessionId target = it->second;
  m_pendingRequests.erase(it);
  auto* attendees = client->getAttendeeNotificationsDelegate();
  if (!attendees) return;
  switch (tracked) {
    case Tracked::Drop: attendees->onDropFailed(target, code); break;
    case Tracked::Hold: attendees->onAttendeeHoldFailed(target, code); break;
    case Tracked::Mute: attendees->onAttendeeMuteFailed(target, code); break;
    case Tracked::CallingNumber: attendees->onSetCallingNumberFailed(target, code); break;
    case Tracked::CustomName: attendees->onSetCustomNameFailed(target, code); break;
    case Tracked::None: break;
  }
}

void AttendeesController::dropAttendee(types::SessionId target) {
  if (target == kNone) return;
  send("DROP", decimal(target), "onDropAttendeeResult", Tracked::Drop, target);
}

void AttendeesController::enterSubconference(types::SessionId target, int32_t room) {
  send("SUBCONFERENCE", decimal(target) + " Attach " + std::to_string(room), "onSetAttendeeRoleResult",
       Tracked::None, target);
}

void AttendeesController::leaveSubconference(types::SessionId target) {
  send("SUBCONFERENCE", decimal(target) + " Detach", "onSetAttendeeRoleResult", Tracked::None, target);
}

void AttendeesController::holdAttendee(types::SessionId target, bool hold) {
  if (target == kNone) return;
  // The flag comes before the id here, while the QA commands put the id first.
  send("HOLD", std::string(flagWord(hold)) + " " + decimal(target), "onHoldAttendeeResult", Tracked::Hold, target);
}

void AttendeesController::holdSelf(types::SessionId self, bool hold, bool noVoice) {
  if (self == kNone) return;
  std::string text = std::string(flagWord(hold)) + " " + decimal(self);
  if (noVoice) text += " novoice";
  send("HOLD-SELF", text, "onHoldAttendeeResult", Tracked::Hold, self);
}

void AttendeesController::holdGroup(bool hold, types::CallRole role) {
  send("HOLD-GROUP", std::string(flagWord(hold)) + " " + roleWordHold(role), "onHoldGroupResult", Tracked::None,
       kNone);
}

void AttendeesController::muteAttendee(types::SessionId target, types::MutePolicy policy) {
  if (target == kNone) return;
  send("MUTE", std::string(policyWord(policy)) + " " + decimal(target), "onMuteAttendeeResult", Tracked::Mute,
       target);
}

void AttendeesController::muteSelf(types::SessionId self, types::MutePolicy policy, bool noVoice) {
  if (self == kNone) return;
  std::string text = std::string(policyWord(policy)) + " " + decimal(self);
  if (noVoice) text += " novoice";
  send("MUTE-SELF", text, "onMuteSelfResult", Tracked::Mute, self);
}

void AttendeesController::muteGroup(types::MutePolicy policy, types::CallRole role) {
  // Knows only two words: every role but Moderator is sent as Speaker, Listener included.
  const char* word = role == types::CallRole::Moderator ? "Moderator" : "Speaker";
  send("MUTE-GROUP", std::string(policyWord(policy)) + " " + word, "onMuteGroupResult", Tracked::None, kNone);
}

void AttendeesController::lobbyAdmit(types::SessionId target) {
  send("LOBBY-ADMIT", decimal(target), "onLobbyAttendeeResult", Tracked::None, target);
}

void AttendeesController::lobbyReject(types::SessionId target) {
  send("LOBBY-REJECT", decimal(target), "onLobbyAttendeeResult", Tracked::None, target);
}

void AttendeesController::setLobbyMode(types::LobbyMode mode) {
  const char* word = "";
  switch (mode) {
    case types::LobbyMode::off: word = "off"; break;
    case types::LobbyMode::wait: word = "wait"; break;
    case types::LobbyMode::reject: word = "reject"; break;
    case types::LobbyMode::team: word = "team"; break;
    default: break;
  }
  send("LOBBY-MODE", word, "onSetLobbyModeResult", Tracked::None, kNone);
}

void AttendeesController::setQAMode(bool on) {
  send("QA-MODE", flagWord(on), "onSetQAModeResult", Tracked::None, kNone);
}

void AttendeesController::qaRequestAttendee(types::SessionId target, bool on) {
  send("QA-REQUEST", decimal(target) + " " + flagWord(on), "onQARequestAttendeeResult", Tracked::None, target);
}

void AttendeesController::qaTalkAttendee(types::SessionId target, bool on) {
  send("QA-TALK", decimal(target) + " " + flagWord(on), "onQATalkAttendeeResult", Tracked::None, target);
}

void AttendeesController::qaTalkNext() { send("QA-TALK-NEXT", "", "onQATalkNextResult", Tracked::None, kNone); }

void AttendeesController::qaClearQueue() {
  send("QA-CLEAR-QUEUE", "", "onQAClearQueueResult", Tracked::None, kNone);
}

void AttendeesController::setAttendeeRole(types::SessionId target, types::CallRole role) {
  // Stays null for a role without a word, such as Listener; then nothing is sent and only the log
  // tells.
  const char* word = nullptr;
  switch (role) {
    case types::CallRole::Moderator: word = "Moderator"; break;
    case types::CallRole::Speaker: word = "Speaker"; break;
    case types::CallRole::CoHost: word = "CoHost"; break;
    case types::CallRole::Panelist: word = "Panelist"; break;
    default: break;
  }
  if (!word) {
    LOG_WRN("Invalid CallRole specified, setAttendeeRole request ignored");
    return;
  }
  send("SET-ROLE", decimal(target) + " " + word, "onSetAttendeeRoleResult", Tracked::None, target);
}

void AttendeesController::setCallingNumber(types::SessionId target, const std::string& number) {
  if (target == kNone) return;
  auto rt = client->getRTNotificationsController();
  // Without a controller, or when its protocol version sorts before 4.0.189, the call ends with no
  // command and no failure notice.
  if (!rt || rt->protocolVersion().compare("4.0.189") < 0) return;
  send("SET-CALLINGNUMBER", decimal(target) + " \"" + number + "\"", "onSetCallingNumber", Tracked::CallingNumber,
       target);
}

void AttendeesController::setAttendeeCustomName(types::SessionId target, const std::string& name,
                                                const std::string& address, bool withAddress) {
  if (target == kNone) return;
  // The name sits in double quotes inside single quotes: target 7 and name Ann give 7 '"Ann"'.
  // With an address X the tail <sip: X> follows before the closing single quote; the older form
  // puts X in double quotes as well.
  std::string text = decimal(target) + " '\"" + name + "\"";
  if (withAddress) {
    auto rt = client->getRTNotificationsController();
    bool older = !rt || rt->protocolVersion().compare("4.0.189") < 0;
    text += older ? " <sip: \"" + address + "\">" : " <sip: " + address + ">";
  }
  text += "'";
  send("SET-CUSTOMNAME", text, "onSetAttendeeCustomNameResult", Tracked::CustomName, target);
}

void AttendeesController::attendeeSetEmoji(types::SessionId target, types::ReactionType reaction) {
  send("SET-TELEMOJI", decimal(target) + " " + std::to_string(static_cast<uint32_t>(reaction)),
       "onAttendeeSetEmojiResult", Tracked::None, target);
}

// Ends the user's own part in the call. When the own session is in a bundle of more than one
// member that has an audio member, that member is dropped first and the call stops only when its
// drop notice reaches handleDrop; otherwise the call stops at once.
void AttendeesController::dropSelf() {
  assertOnLoop();
  types::SessionId target = kNone;
  auto manager = client->getAttendeesManager();
  if (auto bundle = manager ? manager->findBundleOf(client->getOwnSessionId()) : nullptr) {
    if (bundle->memberCount() > 1)
      if (auto audio = bundle->audioMember()) target = audio->getSessionId();
  }
  if (target == kNone) {
    client->stopActiveCall();
    return;
  }
  m_dropSelfTarget = target;
  dropAttendee(target);
}

// --- notifications ---

std::shared_ptr<MeetingAttendee> AttendeesController::find(types::SessionId id) const {
  auto manager = client->getAttendeesManager();
  return manager ? manager->getAttendee(id) : nullptr;
}

// Derives the shown lines, name and e-mail address from the attendee's name and calling number, so
// it has to run after each change of either and before the notices go out. The identity is
// computed once and handed to the resolver.
void AttendeesController::refreshIdentity(MeetingAttendee& attendee) const {
  AttendeeIdentity identity(attendee);
  attendee.setPrimaryIdentifier(identity.getPrimaryIdentifier());
  attendee.setSecondaryIdentifier(identity.getSecondaryIdentifier());
  AttendeeNameResolver names(attendee, identity);
  attendee.setResolvedName(names.name);
  attendee.setResolvedEmail(names.email);
}

void AttendeesController::handleJoin(const std::shared_ptr<MeetingAttendee>& attendee) {
  assertOnLoop();
  if (!attendee) return;
  // Gives the attendee its way back to the client unless it already has a live one.
  if (attendee->client.expired()) attendee->client = client;
  refreshIdentity(*attendee);
  auto manager = client->getAttendeesManager();
  if (!manager) return;
  types::SessionId id = attendee->getSessionId();
  // The manager refreshes a known connection from the notice; its flags
  // before that tell whether the join changed its media.
  auto known = manager->getAttendee(id);
  uint32_t previous = known ? known->getMediaFlags() : 0;
  bool added = manager->add(attendee);
  uint32_t flags = attendee->getMediaFlags();
  // A first join is announced as such, and own media count as changed from 0. For a known
  // connection only differing flags are reported: with 1 before and 3 in the notice, the delegate
  // gets 3 and, for the own session, the client gets the old value 1.
  if (added) {
    if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeJoined(id);
    if (id == client->getOwnSessionId() && flags != 0) client->onOwnMediaFlagsChanged(0);
  } else if (previous != flags) {
    if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeMediaChanged(id, flags);
    manager->onAttendeeMediaChanged(id, flags);
    if (id == client->getOwnSessionId()) client->onOwnMediaFlagsChanged(previous);
  }
  client->checkDropTimerOnJoin(id);
}

void AttendeesController::handleDrop(types::SessionId id, bool distributedEnd) {
  assertOnLoop();
  auto manager = client->getAttendeesManager();
  // The delegate hears of a departure only when the manager answers that it removed the attendee;
  // the drop timer check below runs either way.
  if (manager && manager->remove(id, distributedEnd))
    if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeLeft(id);
  client->checkDropTimerOnDrop(id);
  // Completes dropSelf. The test against kNone matters because the target goes back to 0 after
  // use, which a notice with id 0 would match. The target is reset before stopping, so a drop
  // arriving meanwhile does not stop the call again. With distributedEnd the call is not stopped
  // here.
  if (id == m_dropSelfTarget && id != kNone && !distributedEnd) {
    m_dropSelfTarget = kNone;
    client->stopActiveCall();
  }
}

void AttendeesController::handleAssociate(types::SessionId id, types::AudioKey key) {
  // No lookup here: the delegate is told even when there is no manager or it does not know the id.
  if (auto manager = client->getAttendeesManager()) manager->associateAttendee(id, key);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeAudioKeyChanged(id, key);
}

void AttendeesController::handleSetMedia(types::SessionId id, uint32_t flags) {
  auto attendee = find(id);
  if (!attendee) return;
  // The setter hands back the old flags, which serve both to drop a repeated notice and to tell
  // the client what its own media were.
  uint32_t previous = attendee->setMediaFlags(flags);
  if (previous == flags) return;
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeMediaChanged(id, flags);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeMediaChanged(id, flags);
  if (id == client->getOwnSessionId()) client->onOwnMediaFlagsChanged(previous);
}

void AttendeesController::handleMute(types::SessionId id, bool muted, types::MutePolicy p1, types::MutePolicy p2,
                                     types::MutePolicy p3) {
  auto attendee = find(id);
  if (!attendee) return;
  // All values are stored before the notices, so a listener that reads the attendee sees the mute
  // state and the three policies together.
  attendee->setMuted(muted);
  attendee->setSelfMutePolicy(p1);
  attendee->setMutePolicy(p2);
  attendee->setQAMutePolicy(p3);
  auto manager = client->getAttendeesManager();
  // A public line in a bundle: the bundle's own connection follows its mute.
  if (attendee->getConnectionKind() == 2 && manager) {
    // The command goes out only while the bundle's audio mute differs from the line's, and not
    // when the line is itself the bundle's session; a pair that already matches causes no further
    // command.
    auto bundle = manager->findBundleOf(id);
    if (bundle && bundle->getSessionId() != id && attendee->isMuted() != bundle->isAudioMuted())
      muteSelf(bundle->getSessionId(), p1, false);
  }
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeMuteChanged(id, p1, p2, p3, muted);
  if (manager) manager->onAttendeeMuteChanged(id, p1, p2, p3, muted);
}

void AttendeesController::handleHold(types::SessionId id, bool h1, bool h2, bool h3) {
  auto attendee = find(id);
  if (!attendee) return;
  attendee->setHeldBySelf(h1);
  attendee->setHeldByModerator(h2);
  attendee->setHeldByGroup(h3);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeHoldChanged(id, h1, h2, h3);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeHoldChanged(id, h1, h2, h3);
}

void AttendeesController::handleSetRole(types::SessionId id, types::CallRole role) {
  auto attendee = find(id);
  if (!attendee) return;
  // Only the write is skipped for an unchanged role; the notices still go out, which handleTags
  // counts on.
  if (attendee->getRole() != role) attendee->setRole(role);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeRoleChanged(id, role);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeRoleChanged(id, role);
}

void AttendeesController::handleTags(types::SessionId id, types::CallTags tags) {
  auto attendee = find(id);
  if (!attendee) return;
  if (!(attendee->getTags() == tags)) attendee->setTags(tags);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeTagsChanged(id, tags);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeTagsChanged(id, tags);
  // Follows the tags notice with a role notice carrying the role as it stands.
  handleSetRole(id, attendee->getRole());
}

void AttendeesController::handleSetCustomName(types::SessionId id, const std::string& name) {
  auto attendee = find(id);
  if (!attendee) return;
  // Taken before setName, since the change may be in the flag alone: the same text turning from
  // original to custom is still reported.
  bool wasCustom = !attendee->hasOriginalName();
  std::string previous = attendee->setName(name);
  refreshIdentity(*attendee);
  // Read back instead of using the argument, so that the comparison and the notices use the name
  // as the attendee holds it.
  std::string current = attendee->getName();
  bool custom = !attendee->hasOriginalName();
  if (custom == wasCustom && current == previous) return;
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeNameChanged(id, current, custom);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeCustomNameChanged(id, current, custom);
}

void AttendeesController::handleSetCallingNumber(types::SessionId id, const std::string& number) {
  auto attendee = find(id);
  if (!attendee) return;
  attendee->updateCallingNumber(number);
  refreshIdentity(*attendee);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeCallingNumberChanged(id, number);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeCallingNumberChanged(id, number);
}

void AttendeesController::handleAttendee(types::SessionId id, const std::string& name, const std::string& number) {
  auto attendee = find(id);
  // Locked attendees keep their name and number; the notice is ignored.
  if (!attendee || attendee->isInfoLocked()) return;
  bool nameChanged = false;
  bool numberChanged = false;
  if (name != attendee->getName()) {
    attendee->setName(name);
    nameChanged = true;
  }
  if (number != attendee->getCallingNumber()) {
    attendee->updateCallingNumber(number);
    numberChanged = true;
  }
  // Both changes are in and the identity is fresh before the first notice, so a listener told of
  // the new name does not read the old number.
  refreshIdentity(*attendee);
  auto* d = client->getAttendeeNotificationsDelegate();
  auto manager = client->getAttendeesManager();
  if (nameChanged) {
    std::string current = attendee->getName();
    bool custom = !attendee->hasOriginalName();
    if (d) d->onAttendeeNameChanged(id, current, custom);
    if (manager) manager->onAttendeeCustomNameChanged(id, current, custom);
  }
  if (numberChanged) {
    if (d) d->onAttendeeCallingNumberChanged(id, number);
    if (manager) manager->onAttendeeCallingNumberChanged(id, number);
  }
}

void AttendeesController::handleQAStatus(types::SessionId id, bool requesting, bool talking) {
  auto attendee = find(id);
  if (!attendee) return;
  auto* d = client->getAttendeeNotificationsDelegate();
  auto manager = client->getAttendeesManager();
  // The two flags are compared one by one: a notice that changes only the talk flag brings only a
  // talk notice.
  if (attendee->hasQARequest() != requesting) {
    attendee->setQARequest(requesting);
    if (d) d->onAttendeeQARequestChanged(id, requesting);
    if (manager) manager->onAttendeeQARequestChanged(id, requesting);
  }
  if (attendee->hasQATalk() != talking) {
    attendee->setQATalk(talking);
    if (d) d->onAttendeeQATalkChanged(id, talking);
    if (manager) manager->onAttendeeQATalkChanged(id, talking);
  }
}

void AttendeesController::handleLobbyAdmit(types::SessionId id) {
  auto attendee = find(id);
  if (!attendee) return;
  attendee->setInLobby(false);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeLobbyAdmitted(id);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeLobbyAdmitted(id);
}

void AttendeesController::handleLobbyReject(types::SessionId id) {
  auto attendee = find(id);
  if (!attendee) return;
  // Rejection clears the lobby flag just as admission does; only the notice tells the two apart.
  attendee->setInLobby(false);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeLobbyRejected(id);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeLobbyRejected(id);
}

void AttendeesController::handleSubConferenceEnter(types::SessionId id, int32_t room) {
  auto attendee = find(id);
  if (!attendee) return;
  attendee->setSubconferenceRoom(room);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeSubconferenceEntered(id, room);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeSubconferenceEntered(id, room);
}

void AttendeesController::handleSubConferenceLeave(types::SessionId id) {
  auto attendee = find(id);
  if (!attendee) return;
  // Read before the reset to -1, because the notice names the room that was left.
  int32_t room = attendee->getSubconferenceRoom();
  attendee->setSubconferenceRoom(-1);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeSubconferenceLeft(id, room);
  if (auto manager = client->getAttendeesManager()) manager->onAttendeeSubconferenceLeft(id, room);
}

void AttendeesController::handleTelemoji(types::SessionId id, types::ReactionType reaction) {
  auto attendee = find(id);
  if (!attendee) return;
  attendee->setReaction(reaction);
  if (auto* d = client->getAttendeeNotificationsDelegate()) d->onAttendeeReaction(id, reaction);
  // The reaction goes to a second delegate in place of the manager, which is not told.
  if (auto* bundled = client->getBundledAttendeeNotificationsDelegate()) bundled->onAttendeeReaction(id, reaction);
}

}  // namespace tb
