/*
 * Turns each VoIP event into a virtual call on a delegate, made directly on the caller's thread.
 * The forwarders take the delegate by reference, so a caller that holds a pointer must check it
 * for null first.
 */
#include "meetingclient/src/VoIPClientDelegate.h"

#include "common/Logger.h"

namespace tb {

// Defined out of line, which gives the class's virtual table a single home with compilers that
// place it by the first non-inline virtual function.
VoIPClientDelegate::~VoIPClientDelegate() {
  LOG_EVT("VoIPClientDelegate::~VoIPClientDelegate - %p", static_cast<void*>(this));
}

void forwardCallStarted(VoIPClientDelegate& d, int32_t code) { d.onTransportCallStarted(code); }
void forwardCallHungUp(VoIPClientDelegate& d, int32_t code) { d.onTransportCallHungUp(code); }
void forwardCallMuted(VoIPClientDelegate& d, int32_t code) { d.onTransportCallMuted(code); }
void forwardCallHeld(VoIPClientDelegate& d, int32_t code) { d.onTransportCallHeld(code); }
void forwardDTMFSent(VoIPClientDelegate& d, int32_t code) { d.onTransportDTMFSent(code); }
void forwardMessageSent(VoIPClientDelegate& d, int32_t code) { d.onTransportMessageSent(code); }
// The message pointer is passed on unchecked, so a null reaches the override.
void forwardRTNotification(VoIPClientDelegate& d, const gn::RTMessage* message) { d.onRTNotification(message); }
void forwardCallStateChanged(VoIPClientDelegate& d, int32_t state) { d.onTransportCallStateChanged(state); }
void forwardRetainedCallStateChanged(VoIPClientDelegate& d, int32_t callId, int32_t state) {
  d.onTransportRetainedCallStateChanged(callId, state);
}
void forwardMediaStateChanged(VoIPClientDelegate& d, int32_t media, int32_t state) {
  d.onTransportMediaStateChanged(media, state);
}
void forwardConnectionChanged(VoIPClientDelegate& d, bool lost) { d.onTransportConnectionChanged(lost); }
void forwardMediaBroadcastChanged(VoIPClientDelegate& d, uint32_t media, uint32_t enabled, uint32_t presenter) {
  d.onTransportMediaBroadcastChanged(media, enabled, presenter);
}

}  // namespace tb
