// The phone-call manager of the chat account and the information records
// that travel with its operations. This system supplies no concrete
// manager: the base keeps no calls, and its posting operation and the
// operations the phone-call handler calls do nothing. An application that
// supplies one overrides them.
//
// Threads: the information records are built on the network worker and
// read on the chat client's loop; the manager's operations run on the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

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
  // Runs fn on the chat client's loop.
  virtual void post(std::function<void()> fn) { (void)fn; }

  // The operations of the network side's phone-call handler.
  virtual void onCallInfo(PhoneCallInfo*, uint32_t /*status*/) {}
  virtual void onCallStarted(uint64_t /*callId*/, uint32_t /*localNumber*/) {}
  virtual void closeCall(uint64_t /*callId*/, bool /*reportMissing*/) {}
  virtual void onConnected(uint64_t /*callId*/) {}
  virtual void onDisconnected(uint64_t /*callId*/) {}
  virtual void onStatus(uint64_t /*callId*/, uint32_t /*status*/) {}
  virtual void onPrice(uint64_t /*callId*/, uint32_t /*price*/) {}
  virtual void onShared(uint64_t /*callId*/, const std::string& /*code*/) {}
  virtual void onMoved(PhoneCallMoveInfo*) {}
  virtual void onMemberInfo(uint64_t /*callId*/, PCMemberInfo*, uint32_t /*status*/) {}
  virtual void onMemberClosed(uint64_t /*callId*/, uint64_t /*memberId*/) {}
  virtual void onFlushMembers(uint64_t /*callId*/) {}
  virtual void onMeetingCreated(uint64_t /*personaId*/, uint64_t /*meetingId*/, uint32_t, uint32_t) {}
  virtual void onMeetingEnded(uint64_t /*meetingId*/) {}
  virtual void onCallsSynced(uint64_t /*personaId*/) {}
  // After a new connection: every call and meeting waits to be reported
  // again.
  virtual void reset() {}
};

}  // namespace UCC::UI
