// The phone-call manager of the chat account and the information records
// that travel with its operations. The manager keeps the account's phone
// calls and phone meetings and tells the application of them through its
// hooks; it is abstract (the application's client root supplies the
// posting operation).
//
// Threads: the information records are built on the network worker and
// read on the chat client's loop; the manager's operations run on the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class NetClient;
struct PhoneCallRecord;
struct PhoneCallMoveRecord;
struct PCMemberRecord;
class PhoneCall;
class PCMember;
class PhoneMeeting;

// The information of one call, replaced as a whole when it changes.
class PhoneCallInfo : public RefObj {
 public:
  // The record's 64-bit values are bridge, extra and peer id in that order,
  // its eight texts the eight texts below; the low byte of its key-48 value
  // holds direction (low 4 bits) and intent (high 4 bits), the byte above
  // it the kind in its low 4 bits.
  PhoneCallInfo(uint64_t callId, const PhoneCallRecord& record, uint64_t ownerId);
  // A copy with its own count (a call that changes its information keeps
  // the record others read intact).
  PhoneCallInfo(const PhoneCallInfo& other);
  PhoneCallInfo& operator=(const PhoneCallInfo&) = delete;

  // Equal when everything but the owner is.
  bool operator==(const PhoneCallInfo& other) const;

  uint64_t callId = 0;
  uint64_t bridgeId = 0;
  uint64_t extraId = 0;
  uint64_t ownerId = 0;
  std::string ownNumber;
  uint64_t peerId = 0;
  std::string peerAddress;
  std::string peerName;
  std::string sbc;
  std::string did;
  std::string accessCode;
  std::string pin;
  std::string key;
  uint32_t kind = 0;
  uint32_t direction = 0;
  uint32_t intent = 0;
};

// Where a call moved: replaces the bridge texts and the kind of its call.
class PhoneCallMoveInfo : public RefObj {
 public:
  PhoneCallMoveInfo(uint64_t callId, const PhoneCallMoveRecord& record, uint32_t kind);

  uint64_t callId = 0;
  uint64_t value = 0;
  std::string sbc;
  std::string did;
  std::string accessCode;
  std::string pin;
  uint32_t kind = 0;
};

// One member of a call.
class PCMemberInfo : public RefObj {
 public:
  PCMemberInfo(uint64_t memberId, const PCMemberRecord& record);

  uint64_t memberId = 0;
  uint64_t memberValue = 0;
  std::string firstText;
  std::string secondText;
};

class APhoneCallManager : public RefObj {
 public:
  // The network client is handed to every call the manager creates.
  explicit APhoneCallManager(NetClient* client = nullptr);
  ~APhoneCallManager() override;

  // Hooks of the application.
  virtual void onCallClosed(PhoneCall*) {}
  virtual void onCallCreated(PhoneCall*) {}
  virtual void onCallChanged(PhoneCall*, bool /*infoChanged*/) {}
  virtual void onMemberAdded(PhoneCall*, PCMember*) {}
  virtual void onMemberRemoved(PhoneCall*, PCMember*) {}
  virtual void onMeetingAdded(PhoneMeeting*) {}
  virtual void onMeetingRemoved(PhoneMeeting*) {}

  // What the network side closes the manager with.
  virtual void close() {}
  // Runs fn on the chat client's loop (from any thread).
  virtual void post(std::function<void()> fn) = 0;

  // The operations of the network side's phone-call handler and of the
  // phone-call plug-in. Events for calls, members or meetings the manager
  // does not hold are logged and ignored.
  virtual void onCallInfo(PhoneCallInfo* info, uint32_t status);
  virtual void onChatCallInfo(PhoneCallInfo* info, uint32_t status, bool joined, bool userJoined);
  virtual void onCallStarted(uint64_t callId, uint32_t localNumber);
  virtual void closeCall(uint64_t callId, bool reportMissing);
  void closeCall(uint64_t callId) { closeCall(callId, false); }
  virtual void onConnected(uint64_t callId);
  virtual void onDisconnected(uint64_t callId);
  virtual void onStatus(uint64_t callId, uint32_t status);
  virtual void onPrice(uint64_t callId, uint32_t price);
  virtual void onShared(uint64_t callId, const std::string& code);
  virtual void onMoved(PhoneCallMoveInfo* move);
  virtual void onMemberInfo(uint64_t callId, PCMemberInfo* member, uint32_t status);
  virtual void onMemberClosed(uint64_t callId, uint64_t memberId);
  virtual void onFlushMembers(uint64_t callId);
  virtual void onMeetingCreated(uint64_t personaId, uint64_t meetingId, uint32_t first, uint32_t second);
  virtual void onMeetingEnded(uint64_t meetingId);
  // The server has re-sent the persona's calls: those still unconfirmed
  // are closed, with the persona's unconfirmed meetings.
  virtual void onCallsSynced(uint64_t personaId);
  virtual void onStartChatCallFailed(const UserChatID& chat);
  // After a new connection: every call and meeting waits to be reported
  // again; the pending calls are closed.
  virtual void reset();
  // Hides each meeting a call is bridged to and shows it again when none is.
  void syncMeetings();

  // A call the user started that has no server id yet; held until the
  // server's "started", a chat's report of it or a failure.
  void addPending(PhoneCall* call);

  NetClient* netClient() const;
  PhoneCall* findCall(uint64_t callId) const;
  PhoneMeeting* findMeeting(uint64_t meetingId) const;
  const std::map<uint64_t, RefObj::Ptr>& calls() const { return m_calls; }
  const std::map<uint64_t, RefObj::Ptr>& meetings() const { return m_meetings; }
  const std::set<uint64_t>& syncedPersonas() const { return m_syncedPersonas; }
  size_t pendingCount() const { return m_pending.size(); }

 private:
  PhoneCall* createCall(PhoneCallInfo* info, uint32_t status);
  // The call of the id; null, logged with the event's name, when unknown.
  PhoneCall* knownCall(uint64_t callId, const char* event) const;
  void updateChatCall(PhoneCall* call, PhoneCallInfo* info, uint32_t status, bool joined, bool userJoined);
  RefObj::Ptr takePending(size_t index);
  void endMeeting(std::map<uint64_t, RefObj::Ptr>::iterator it);
  bool bridged(uint64_t meetingId) const;

  RefObj::Ptr m_netClient;
  std::map<uint64_t, RefObj::Ptr> m_calls;     // PhoneCall
  std::map<uint64_t, RefObj::Ptr> m_meetings;  // PhoneMeeting
  std::set<uint64_t> m_syncedPersonas;
  std::vector<RefObj::Ptr> m_pending;  // PhoneCall
};

}  // namespace UCC::UI
