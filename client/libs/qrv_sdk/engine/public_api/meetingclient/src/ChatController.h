// The in-meeting chat over the real-time channel: sends the application's
// messages as "CHAT-SEND" commands (to one attendee, to attendees by role,
// to a breakout room), reports each send's outcome, and passes received
// messages and the meeting's chat id to the chat delegate.
//
// Threads: the SDK worker, which carries the sends, the answers and the
// received notifications. No state of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "meetingclient/Types.h"
#include "meetingclient/src/MeetingControllerBase.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

class ChatController : public MeetingControllerBase, public std::enable_shared_from_this<ChatController> {
 public:
  explicit ChatController(std::shared_ptr<MeetingClient> meetingClient);
  ~ChatController() override;

  // An empty text, the empty recipient or no role bit sends nothing and
  // reports nothing. The request id is the one the application was given.
  void sendPrivateMessage(types::SessionId recipient, const std::string& text, uint32_t requestId);
  // Role bits: 1 Moderator, 2 Speaker, 4 Listener.
  void sendBroadcastMessage(uint32_t roles, const std::string& text, uint32_t requestId);
  void sendRoomMessage(int32_t room, const std::string& text, uint32_t requestId);

  // A received message, already decoded; kind 0 private, 1 broadcast,
  // 2 room.
  void onChatMessage(types::SessionId sender, uint32_t kind, const std::string& text);
  void onChatId(const std::string& chatId);
  void onSendResult(uint32_t requestId, types::RTResponseCodes result, const std::string& description);

  // Standard alphabet, padded.
  static std::string base64Encode(const std::string& bytes);
  // "Moderator,Listener" for 5; empty for 0.
  static std::string roleList(uint32_t roles);

 private:
  void send(const std::string& parameters, uint32_t requestId);
};

}  // namespace tb
