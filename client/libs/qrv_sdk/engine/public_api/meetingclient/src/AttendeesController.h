// The meeting client's controller for acting on attendees. Its command side
// turns each attendee operation into one real-time command and handles the
// answer; its notification side applies the server's attendee
// notifications to the attendee model, reporting each change to the
// attendee delegate, then the attendees manager, then the meeting client.
// Sending a command never changes the model: only the notification does.
//
// Threads: commands, answers and notifications all run on the SDK worker,
// so `m_pendingRequests` and `m_dropSelfTarget` need no lock; asserted in
// debug builds. Held by the meeting client through a shared pointer; bound
// answers keep it until they have run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

class MeetingAttendee;

class AttendeesController : public MeetingControllerBase, public std::enable_shared_from_this<AttendeesController> {
 public:
  explicit AttendeesController(std::shared_ptr<MeetingClient> meetingClient);
  ~AttendeesController() override;

  // --- commands; the empty session id sends nothing where marked ---
  void dropAttendee(types::SessionId target);  // empty: nothing
  void enterSubconference(types::SessionId target, int32_t room);
  void leaveSubconference(types::SessionId target);
  void holdAttendee(types::SessionId target, bool hold);              // empty: nothing
  void holdSelf(types::SessionId self, bool hold, bool noVoice);      // empty: nothing
  void holdGroup(bool hold, types::CallRole role);
  void muteAttendee(types::SessionId target, types::MutePolicy policy);          // empty: nothing
  void muteSelf(types::SessionId self, types::MutePolicy policy, bool noVoice);  // empty: nothing
  void muteGroup(types::MutePolicy policy, types::CallRole role);
  void lobbyAdmit(types::SessionId target);
  void lobbyReject(types::SessionId target);
  // A mode outside 1 to 4 sends the command without a parameter.
  void setLobbyMode(types::LobbyMode mode);
  void setQAMode(bool on);
  void qaRequestAttendee(types::SessionId target, bool on);
  void qaTalkAttendee(types::SessionId target, bool on);
  void qaTalkNext();
  void qaClearQueue();
  // Moderator, Speaker, CoHost and Panelist only; another role is refused
  // with a WRN line.
  void setAttendeeRole(types::SessionId target, types::CallRole role);
  // Only from bridge protocol "4.0.189" on (compared as text).
  void setCallingNumber(types::SessionId target, const std::string& number);
  void setAttendeeCustomName(types::SessionId target, const std::string& name, const std::string& address,
                             bool withAddress);
  void setAttendeeCustomName(types::SessionId target, const std::string& name) {
    setAttendeeCustomName(target, name, std::string(), false);
  }
  void attendeeSetEmoji(types::SessionId target, types::ReactionType reaction);
  void setAttendeeEmoji(types::SessionId target, types::ReactionType reaction) { attendeeSetEmoji(target, reaction); }
  // Leaves through the bundle's audio connection when the own connection
  // is bundled with others; else stops the call at once.
  void dropSelf();

  // --- notifications, typed by the basic handler ---
  void handleJoin(const std::shared_ptr<MeetingAttendee>& attendee);
  void handleDrop(types::SessionId id, bool distributedEnd);
  void handleAssociate(types::SessionId id, types::AudioKey key);
  void handleSetMedia(types::SessionId id, uint32_t flags);
  void handleMediaChanged(types::SessionId id, uint32_t flags) { handleSetMedia(id, flags); }
  void handleMute(types::SessionId id, bool muted, types::MutePolicy p1, types::MutePolicy p2, types::MutePolicy p3);
  void handleHold(types::SessionId id, bool h1, bool h2, bool h3);
  void handleSetRole(types::SessionId id, types::CallRole role);
  void handleRoleChanged(types::SessionId id, types::CallRole role) { handleSetRole(id, role); }
  // Then the role again: a tags notification always repeats the role.
  void handleTags(types::SessionId id, types::CallTags tags);
  void handleSetCustomName(types::SessionId id, const std::string& name);
  void handleSetCallingNumber(types::SessionId id, const std::string& number);
  void handleAttendee(types::SessionId id, const std::string& name, const std::string& number);
  void handleAttendeeInfo(types::SessionId id, const std::string& name, const std::string& number) {
    handleAttendee(id, name, number);
  }
  void handleQAStatus(types::SessionId id, bool requesting, bool talking);
  void handleLobbyAdmit(types::SessionId id);
  void handleLobbyReject(types::SessionId id);
  void handleSubConferenceEnter(types::SessionId id, int32_t room);
  void handleSubconferenceEnter(types::SessionId id, int32_t room) { handleSubConferenceEnter(id, room); }
  void handleSubConferenceLeave(types::SessionId id);
  void handleSubconferenceLeave(types::SessionId id) { handleSubConferenceLeave(id); }
  void handleTelemoji(types::SessionId id, types::ReactionType reaction);
  void handleReaction(types::SessionId id, types::ReactionType reaction) { handleTelemoji(id, reaction); }

  size_t pendingCount() const { return m_pendingRequests.size(); }
  types::SessionId dropSelfTarget() const { return m_dropSelfTarget; }

  // Command words.
  static const char* policyWord(types::MutePolicy policy);
  static const char* flagWord(bool on) { return on ? "True" : "False"; }

 private:
  enum class Tracked { None, Drop, Hold, Mute, CallingNumber, CustomName };
  // Sends one command; a tracked one files its request id under the target.
  // Parameters holding a line break are refused (WRN) and nothing is sent.
  void send(const char* name, const std::string& parameters, const char* handler, Tracked tracked,
            types::SessionId target);
  void onResult(const char* handler, Tracked tracked, uint32_t requestId, types::RTResponseCodes code,
                const std::string& description);
  std::shared_ptr<MeetingAttendee> find(types::SessionId id) const;
  // The identifiers and the resolved name and e-mail, after a change of
  // name or calling number.
  void refreshIdentity(MeetingAttendee& attendee) const;
  void assertOnLoop() const;

  std::map<uint32_t, types::SessionId> m_pendingRequests;
  types::SessionId m_dropSelfTarget;
};

}  // namespace tb
