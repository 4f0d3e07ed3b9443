// The chat feature and the raw real-time message feature: each operation
// writes its info line and forwards to one session operation.
#include <string>

#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "voip/src/RTFilter.h"

namespace tb::meeting {

using detail::logApiCall;

namespace {

// Chat bodies never reach the log.
std::string masked(const std::string& text) { return text.empty() ? std::string() : std::string("***"); }

}  // namespace

uint32_t MeetingChatFeatureImpl::sendPrivateMessage(types::SessionId recipient, const std::string& text) {
  logApiCall(tag(), "sendPrivateMessage", recipient, masked(text));
  auto session = owner()->lockSession();
  return session ? session->sendPrivateMessage(recipient, text) : 0;
}

uint32_t MeetingChatFeatureImpl::sendBroadcastMessage(uint32_t roles, const std::string& text) {
  logApiCall(tag(), "sendBroadcastMessage", roles, masked(text));
  auto session = owner()->lockSession();
  return session ? session->sendBroadcastMessage(static_cast<int32_t>(roles), text) : 0;
}

uint32_t MeetingChatFeatureImpl::sendRoomMessage(int32_t room, const std::string& text) {
  logApiCall(tag(), "sendRoomMessage", room, masked(text));
  auto session = owner()->lockSession();
  // The session keeps the room's bits as they are.
  return session ? session->sendRoomMessage(static_cast<uint32_t>(room), text) : 0;
}

void RawRTMessagesFeatureImpl::sendMessage(const std::string& message) {
  // RT texts carry PINs and chat bodies: only each line's command word.
  logApiCall("[SDK][API][RT]", "sendMessage", gn::loggableRTText(message));
  if (auto session = owner()->lockSession()) session->sendRawRTMessage(message);
}

}  // namespace tb::meeting
