#include "meetingclient/src/ChatController.h"

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

ChatController::ChatController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

ChatController::~ChatController() { LOG_EVT("ChatController::~ChatController - %p", static_cast<void*>(this)); }

std::string ChatController::base64Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string ChatController::roleList(uint32_t roles) {
  static const char* const kNames[] = {"Moderator", "Speaker", "Listener"};
  std::string list;
  for (int bit = 0; bit < 3; ++bit) {
    if (!(roles & (1u << bit))) continue;
    if (!list.empty()) list += ",";
    list += kNames[bit];
  }
  return list;
}

void ChatController::send(const std::string& parameters, uint32_t requestId) {
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  auto self = shared_from_this();
  // The bound reference keeps the controller until the command is answered
  // or failed at teardown.
  rt->sendCommand(
      "CHAT-SEND", parameters,
      [self](uint32_t id, types::RTResponseCodes result, const std::string& description) {
        self->onSendResult(id, result, description);
      },
      requestId);
}

void ChatController::sendPrivateMessage(types::SessionId recipient, const std::string& text, uint32_t requestId) {
  if (text.empty() || recipient == MeetingClient::kNoSession) return;
  send(std::to_string(recipient.value) + " " + base64Encode(text), requestId);
}

void ChatController::sendBroadcastMessage(uint32_t roles, const std::string& text, uint32_t requestId) {
  std::string list = roleList(roles);
  if (text.empty() || list.empty()) return;
  send(list + " " + base64Encode(text), requestId);
}

void ChatController::sendRoomMessage(int32_t room, const std::string& text, uint32_t requestId) {
  if (text.empty()) return;
  send("SC:" + std::to_string(room) + " " + base64Encode(text), requestId);
}

void ChatController::onChatMessage(types::SessionId sender, uint32_t kind, const std::string& text) {
  if (auto* chat = client->getChatNotificationsDelegate()) chat->onChatMessageReceived(sender, kind, text);
}

void ChatController::onChatId(const std::string& chatId) {
  if (auto* chat = client->getChatNotificationsDelegate()) chat->onChatIdReceived(chatId);
}

void ChatController::onSendResult(uint32_t requestId, types::RTResponseCodes result, const std::string&) {
  auto* chat = client->getChatNotificationsDelegate();
  if (!chat) return;
  if (result == types::RT_OK)
    chat->onChatMessageSent(requestId);
  else
    chat->onChatMessageFailed(requestId, result);
}

}  // namespace tb
