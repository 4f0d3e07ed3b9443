// What the meeting client hears of its VoIP client: the call, media and
// real-time events of the session's call, with the VoIP client's own codes
// (result 1 success; call state 4 established, 7 terminated; media 1 audio,
// 2 screen sharing, 4 video).
//
// Threads: called on the VoIP service's loop, where the VoIP client raises
// its notifications.
#pragma once

#include <cstdint>

namespace gn {
struct RTMessage;
}

namespace tb {

class VoIPClientDelegate {
 public:
  VoIPClientDelegate() = default;
  VoIPClientDelegate(const VoIPClientDelegate&) = delete;
  VoIPClientDelegate& operator=(const VoIPClientDelegate&) = delete;
  virtual ~VoIPClientDelegate();

  virtual void onTransportCallStarted(int32_t code) { (void)code; }
  virtual void onTransportCallHungUp(int32_t code) { (void)code; }
  virtual void onTransportCallMuted(int32_t code) { (void)code; }
  virtual void onTransportCallHeld(int32_t code) { (void)code; }
  virtual void onTransportDTMFSent(int32_t code) { (void)code; }
  virtual void onTransportMessageSent(int32_t code) { (void)code; }
  // The RT text received on the call; null is ignored by the meeting client.
  virtual void onRTNotification(const gn::RTMessage* message) { (void)message; }
  virtual void onTransportCallStateChanged(int32_t state) = 0;
  virtual void onTransportRetainedCallStateChanged(int32_t callId, int32_t state) = 0;
  virtual void onTransportMediaStateChanged(int32_t media, int32_t state) = 0;
  // The call's signalling connection was lost and is being reconnected, or is back.
  virtual void onTransportConnectionChanged(bool lost) { (void)lost; }
  // Same form as the VoIP client's own operation, so one override serves both.
  virtual void onTransportMediaBroadcastChanged(uint32_t media, uint32_t enabled, uint32_t presenter) = 0;
};

// One forwarder per operation, so that a caller needs only this interface.
void forwardCallStarted(VoIPClientDelegate& d, int32_t code);
void forwardCallHungUp(VoIPClientDelegate& d, int32_t code);
void forwardCallMuted(VoIPClientDelegate& d, int32_t code);
void forwardCallHeld(VoIPClientDelegate& d, int32_t code);
void forwardDTMFSent(VoIPClientDelegate& d, int32_t code);
void forwardMessageSent(VoIPClientDelegate& d, int32_t code);
void forwardRTNotification(VoIPClientDelegate& d, const gn::RTMessage* message);
void forwardCallStateChanged(VoIPClientDelegate& d, int32_t state);
void forwardRetainedCallStateChanged(VoIPClientDelegate& d, int32_t callId, int32_t state);
void forwardMediaStateChanged(VoIPClientDelegate& d, int32_t media, int32_t state);
void forwardConnectionChanged(VoIPClientDelegate& d, bool lost);
void forwardMediaBroadcastChanged(VoIPClientDelegate& d, uint32_t media, uint32_t enabled, uint32_t presenter);

}  // namespace tb
