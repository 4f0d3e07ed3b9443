// The softphone's calls over the library's calls: an outgoing call being set
// up, an incoming call ringing, and the established call. Each plays its
// phone sounds and tells its host (the phone controller) when it is
// established or ended.
//
// Thread: UI thread only. The host outlives its calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "spc/ACall.h"

namespace Phone {

class Call;
class IncomingCall;

// How a call reports to the phone controller.
class ICallHost {
 public:
  virtual void onCallEnded(std::shared_ptr<Call> call) = 0;
  virtual void onIncomingCallEstablished(std::shared_ptr<Call> call) = 0;
  virtual void onOutgoingCallEstablished(std::shared_ptr<Call> call) = 0;
  virtual void notifyCallStart() = 0;
  virtual void notifyOutgoingCallError(const std::string& error) = 0;
  // The phone sounds (numbers as the controller's playSound takes them).
  virtual void playSound(int soundId, bool loop) = 0;
  virtual void stopSound() = 0;

 protected:
  ~ICallHost() = default;
};

class Call : public std::enable_shared_from_this<Call> {
 public:
  // call: the library's call; none for a call the library no longer knows.
  Call(SPC::ACall* call, ICallHost& host);
  virtual ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  uint64_t id() const { return id_; }
  SPC::ACall* libraryCall() const { return call_.as<SPC::ACall>(); }
  int32_t status() const;
  // The number as displayed, and the contact name or the library's remote
  // name.
  std::string formattedNumber() const;
  const std::string& remoteNumber() const { return remoteNumber_; }
  const std::string& remoteName() const { return remoteName_; }
  // Seconds since the call was established; 0 before.
  uint32_t durationSeconds() const;
  void updateNames();

  // The library's events (the controller forwards them).
  virtual bool onSPC_CallChanged();
  virtual void onSPC_CallFinished(const std::string& reason);

  // Drops the library call once (without its slave calls).
  void drop();

  bool droppedByUser = false;
  bool dropped = false;
  bool connected = false;
  bool movedToMyMeeting = false;
  bool silent = false;

 protected:
  // The end: the host forgets the call, then the end sound.
  void processComplete();
  void markConnected();

  RefObj::Ptr call_;
  ICallHost& host_;
  uint64_t id_ = 0;
  std::string remoteNumber_;
  std::string remoteName_;
  uint64_t connectedAtMs_ = 0;
  bool completed_ = false;
  bool failureShown_ = false;
};

class OutgoingCall : public Call {
 public:
  OutgoingCall(SPC::ACall* call, ICallHost& host);
  bool onSPC_CallChanged() override;
  void onSPC_CallFinished(const std::string& reason) override;
};

class IncomingCall : public Call {
 public:
  // silent: it rings without sound (calls are not accepted, or blocked).
  IncomingCall(SPC::ACall* call, ICallHost& host, bool silent, bool busy);
  // 1 a plain answer, 2 an answer replacing the running meeting; 4 (into the
  // own meeting) needs the meeting sessions and answers false.
  bool accept(int mode);
  bool onSPC_CallChanged() override;
  void onSPC_CallFinished(const std::string& reason) override;

  bool accepted = false;
};

}  // namespace Phone
