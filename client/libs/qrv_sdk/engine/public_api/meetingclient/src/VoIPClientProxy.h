// The VoIP client of a meeting client: a gn::VoIPClient whose notifications
// go, unchanged, to the meeting client's delegate operations. The two
// notifications the meeting client does not use (chat sent, chat message)
// keep the VoIP client's do-nothing defaults.
//
// The back pointer does not own the meeting client; the meeting client clears
// it first thing in its destructor (detach), and every forward checks it, so
// no notification reaches a meeting client that is going away.
//
// Threads: the VoIP service's loop.
#pragma once

#include "meetingclient/src/VoIPClientDelegate.h"
#include "voip/src/VoIPClient.h"

namespace tb {

class VoIPClientProxy : public gn::VoIPClient, public VoIPClientDelegate {
 public:
  explicit VoIPClientProxy(VoIPClientDelegate* client);
  ~VoIPClientProxy() override;

  void detach() { client = nullptr; }

  void onTransportCallStarted(int32_t code) override;
  void onTransportCallHungUp(int32_t code) override;
  void onTransportCallMuted(int32_t code) override;
  void onTransportCallHeld(int32_t code) override;
  void onTransportDTMFSent(int32_t code) override;
  void onTransportMessageSent(int32_t code) override;
  void onTransportCallStateChanged(int32_t state) override;
  void onTransportConnectionChanged(bool lost) override;
  void onTransportRetainedCallStateChanged(int32_t callId, int32_t state) override;
  void onTransportMediaStateChanged(int32_t media, int32_t state) override;
  void onRTNotification(const gn::RTMessage* message) override;
  void onTransportMediaBroadcastChanged(uint32_t media, uint32_t enabled, uint32_t presenter) override;

 private:
  VoIPClientDelegate* client;
};

}  // namespace tb
