// What the meeting side's dial-outs use of the team-chat client: its users, personal
// invitations and the notifications about them. The team-chat client
// implements it and the meeting side finds it through the application's
// registry (the meeting libraries sit below the team-chat library); while no
// client runs the meeting side is given none.
//
// Thread: UI thread only; the client delivers its notifications there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Team {

// Notifications a listener may override; the others do nothing.
class InviteClientListener {
 public:
  virtual ~InviteClientListener() = default;
  // The client is going away; the listener drops its pointer to it.
  virtual void onTeamClientGone() {}
  // A personal invitation to the user was removed, with the reason code.
  virtual void onTeamClientPersonalInviteRemoved(uint64_t /*userId*/, int32_t /*reason*/) {}
  // A user turned a chat call down; kind names how.
  virtual void onTeamChatUserRejected(const std::string& /*chatId*/, uint64_t /*userId*/, int32_t /*kind*/) {}
};

// One known team user as the meeting side shows it.
struct InviteUser {
  uint64_t id = 0;
  std::string displayName;
  std::string secondText;
};

class InviteClient {
 public:
  virtual ~InviteClient() = default;
  // Listeners are held by address and must be removed before they go away.
  virtual void addListener(InviteClientListener* listener) = 0;
  virtual void removeListener(InviteClientListener* listener) = 0;
  // The known user of that id; empty when unknown (no entry is made).
  virtual std::optional<InviteUser> findUser(uint64_t userId) = 0;
  // Sends the user a personal invitation carrying data, valid for the given
  // seconds; the invitation's id, empty when none was sent.
  virtual std::string sendPersonalInvite(uint64_t userId, const std::string& data, int32_t lifetimeSeconds) = 0;
  // Withdraws a personal invite sent earlier (its id); false when the
  // client no longer has it.
  virtual bool cancelPersonalInvite(const std::string& /*inviteId*/) { return false; }
};

}  // namespace Team
