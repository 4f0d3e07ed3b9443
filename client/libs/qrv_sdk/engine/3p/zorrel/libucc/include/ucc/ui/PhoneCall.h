// A telephone call of the chat account as the phone-call manager keeps it,
// its members, and the conference bridges (meetings) calls join. The call
// derives its display state from the events the manager applies (update)
// and sends the user's acceptance and the close through the network worker.
//
// Threads: the chat client's loop; only the packets are built and sent on
// the network worker, inside posted calls that hold the network client.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class APhoneCallManager;
class NetClient;
class PCMemberInfo;
class PhoneCallAction;
class PhoneCallInfo;
class PhoneCallMoveInfo;

class PCMember : public RefObj {
 public:
  PCMember(PCMemberInfo* info, uint32_t status);
  ~PCMember() override;

  PCMemberInfo* info() const;
  uint64_t memberId() const;

  uint32_t status = 0;
  bool stale = false;

 private:
  RefObj::Ptr m_info;
};

class PhoneMeeting : public RefObj {
 public:
  static constexpr uint32_t kHidden = 0x1;
  static constexpr uint32_t kUnconfirmed = 0x2;

  PhoneMeeting(uint64_t personaId, uint64_t meetingId, uint32_t first, uint32_t second)
      : personaId(personaId), meetingId(meetingId), first(first), second(second) {}

  const uint64_t personaId;
  const uint64_t meetingId;
  const uint32_t first;
  const uint32_t second;
  uint32_t flags = 0;
};

class PhoneCall : public RefObj {
 public:
  // Event bits of state().
  static constexpr uint32_t kStarted = 0x1;
  static constexpr uint32_t kNoReaccept = 0x2;
  static constexpr uint32_t kAcceptedHere = 0x4;
  static constexpr uint32_t kConnectedByEvent = 0x8;
  static constexpr uint32_t kBlocksRinging = 0x10;
  static constexpr uint32_t kJoinedElsewhere = 0x20;
  static constexpr uint32_t kUnconfirmed = 0x40;
  // Bits of flags() set from events and the information; 0x2 to 0x40 are
  // derived by update().
  static constexpr uint32_t kPeerIsUser = 0x1;
  static constexpr uint32_t kActiveHere = 0x80;
  static constexpr uint32_t kIntentTwo = 0x100;
  static constexpr uint32_t kDirectionTwo = 0x200;
  static constexpr uint32_t kIncoming = 0x400;
  static constexpr uint32_t kChatCall = 0x800;

  // number 0 takes the next local call number (the first is 1).
  PhoneCall(NetClient* client, PhoneCallInfo* info, uint32_t status, uint32_t number = 0);
  ~PhoneCall() override;

  // Recomputes maxStatus and the derived bits; true when anything changed.
  bool update();
  // Keeps info unless it equals the current one; true when it changed or
  // update reported a change.
  bool setInfo(PhoneCallInfo* info, uint32_t status);
  void applyMove(const PhoneCallMoveInfo& move);
  void accept(bool transfer);
  void reaccept() { accept(false); }
  // Runs the queued actions; from now on actions run when queued.
  void start();
  void queueAction(PhoneCallAction* action);
  void setMember(PCMember* member);
  PCMember* findMember(uint64_t memberId) const;
  // Takes the member out; null when the call has none of that id.
  RefObj::Ptr takeMember(uint64_t memberId);
  // Takes every member out, in member-id order.
  std::vector<RefObj::Ptr> takeMembers();
  void markUnconfirmed();
  void setCallId(uint64_t callId);
  // Posts the close (kind 5) of the call to the network worker; sent only
  // while the network client still has its client root.
  static void sendClose(NetClient* client, uint64_t callId);

  NetClient* netClient() const;
  PhoneCallInfo* info() const;
  uint64_t callId() const;
  uint32_t number() const { return m_number; }
  uint32_t state() const { return m_state; }
  uint32_t flags() const { return m_flags; }
  uint32_t maxStatus() const { return m_maxStatus; }
  const std::map<uint64_t, RefObj::Ptr>& members() const { return m_members; }
  size_t queuedActions() const { return m_actions.size(); }

  // Event bits other code sets; update() reads them.
  void setState(uint32_t bits, bool on) { m_state = on ? (m_state | bits) : (m_state & ~bits); }
  void setFlags(uint32_t bits, bool on) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }
  // A chat call's state as its chat reports it: joined by the user here,
  // and the user's having joined at all (here or on another device).
  void setChatCallState(bool joined, bool userJoined);

  APhoneCallManager* manager = nullptr;  // not counted; set while the manager holds the call
  uint32_t status = 0;
  uint32_t price = 0;
  UserChatID chatId;
  std::string sharedCode;

 private:
  RefObj::Ptr m_netClient;
  RefObj::Ptr m_info;
  uint32_t m_number = 0;
  uint32_t m_state = 0;
  uint32_t m_flags = 0;
  uint32_t m_maxStatus = 0;
  std::map<uint64_t, RefObj::Ptr> m_members;
  std::vector<RefObj::Ptr> m_actions;
};

}  // namespace UCC::UI
