// One call of the softphone client: an outgoing call this device started,
// an incoming call, or a call of the same account on another device. It
// keeps what groups and matches calls (marks, master, transfer partner) and
// turns each action into operations of its implementation. Made only by the
// client's factory; UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "libws2sip/spp/Misc.h"

namespace SPC {

class ACallImpl;
class AClient;
class NetClient;

class ACall : public RefObj {
 public:
  enum Mark : uint32_t {
    Confirmed = 0x1,
    DropRequested = 0x2,
    Master = 0x4,
    Slave = 0x8,
    Transfer = 0x10,
    VirtualMaster = 0x20,
    HangupPending = 0x40,
    SelfCall = 0x80,
    ChangePosted = 0x100,
  };

  // Takes one reference on the network client and owns the implementation.
  ACall(NetClient* netClient, ACallImpl* impl);
  ~ACall() override;

  // Answers on this device, optionally towards another destination.
  void answer(bool ttd, const std::string& destination);
  // Answers into the meeting: "meeting:<id>_<pin>".
  void answerToMeeting(const std::string& meetingId, const std::string& pin);
  // Ends the call for everybody.
  void drop(bool withSlaves);
  // Lets the call go from this device's session.
  void detach(bool withSlaves, bool session);
  // Ends this device's part of the call.
  void hangup(bool clearAttached);
  // hangup; a conference master takes every related call with it.
  void hangupWithRelated(bool clearAttached);
  void makeMaster();
  // The first slave of this master becomes the master; answers it, or none.
  ACall* promoteSlave();
  void setTransferOf(uint64_t callId);
  // Applies a call record; true when the call changed.
  bool sync(const SPP::CallInfo& info);
  // Tells the client once, on a later turn of the UI loop, that the call changed.
  void postChanged();

  std::string getHostConferenceId() const;
  std::string getSBC() const;

  uint64_t id() const;
  int32_t direction() const;
  int32_t status() const;
  const std::string& remote() const;
  const std::string& destinationText() const;
  int32_t destinationKind() const;
  ACallImpl* impl() const { return m_impl; }
  NetClient* netClient() const { return m_netClient; }

  uint32_t marks() const { return m_marks; }
  bool has(Mark mark) const { return (m_marks & mark) != 0; }
  void setMark(Mark mark) { m_marks |= mark; }
  void clearMark(Mark mark) { m_marks &= ~static_cast<uint32_t>(mark); }
  uint32_t created() const { return m_created; }
  uint64_t masterId() const { return m_masterId; }
  void setMasterId(uint64_t id) { m_masterId = id; }
  uint64_t transferId() const { return m_transferId; }
  void setTransferId(uint64_t id) { m_transferId = id; }

 private:
  AClient* client() const;

  NetClient* m_netClient;  // one counted reference
  uint32_t m_marks = 0;
  uint32_t m_created = 0;
  ACallImpl* m_impl;
  uint64_t m_masterId = 0;
  uint64_t m_transferId = 0;
};

}  // namespace SPC
