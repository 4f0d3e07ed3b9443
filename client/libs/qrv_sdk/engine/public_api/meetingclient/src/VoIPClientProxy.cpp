/*
 * Passes VoIP notifications on to the delegate given at construction, on the calling thread. The
 * override here checks the pointer and calls the matching forward function, which in turn calls
 * the delegate's own override. Once the pointer is null, by detach or from the start, events are
 * dropped silently.
 */
#include "meetingclient/src/VoIPClientProxy.h"

#include "common/Logger.h"

namespace tb {

VoIPClientProxy::VoIPClientProxy(VoIPClientDelegate* c) : client(c) {}

// Only clears the back pointer; the delegate belongs to someone else and is not deleted.
VoIPClientProxy::~VoIPClientProxy() {
  client = nullptr;
  // Logs the address of the delegate base, so it equals the one the VoIPClientDelegate destructor
  // logs next.
  LOG_EVT("VoIPClientProxy::~VoIPClientProxy - %p", static_cast<void*>(static_cast<VoIPClientDelegate*>(this)));
}

void VoIPClientProxy::onTransportCallStarted(int32_t code) {
  if (client) forwardCallStarted(*client, code);
}
void VoIPClientProxy::onTransportCallHungUp(int32_t code) {
  if (client) forwardCallHungUp(*client, code);
}
void VoIPClientProxy::onTransportCallMuted(int32_t code) {
  if (client) forwardCallMuted(*client, code);
}
void VoIPClientProxy::onTransportCallHeld(int32_t code) {
  if (client) forwardCallHeld(*client, code);
}
void VoIPClientProxy::onTransportDTMFSent(int32_t code) {
  if (client) forwardDTMFSent(*client, code);
}
void VoIPClientProxy::onTransportMessageSent(int32_t code) {
  if (client) forwardMessageSent(*client, code);
}
void VoIPClientProxy::onTransportCallStateChanged(int32_t state) {
  if (client) forwardCallStateChanged(*client, state);
}
void VoIPClientProxy::onTransportRetainedCallStateChanged(int32_t callId, int32_t state) {
  if (client) forwardRetainedCallStateChanged(*client, callId, state);
}
void VoIPClientProxy::onTransportMediaStateChanged(int32_t media, int32_t state) {
  if (client) forwardMediaStateChanged(*client, media, state);
}
void VoIPClientProxy::onTransportConnectionChanged(bool lost) {
  if (client) forwardConnectionChanged(*client, lost);
}
void VoIPClientProxy::onRTNotification(const gn::RTMessage* message) {
  if (client) forwardRTNotification(*client, message);
}
void VoIPClientProxy::onTransportMediaBroadcastChanged(uint32_t media, uint32_t enabled, uint32_t presenter) {
  if (client) forwardMediaBroadcastChanged(*client, media, enabled, presenter);
}

}  // namespace tb
