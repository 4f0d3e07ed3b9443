// The team-chat controller: the chat screen's events, posted to the pages
// as the chats list and its chats change.
#include "teamchat/TeamChatController.h"

#include <utility>

#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "async/WaitForTask.h"
#include "async/WaitForWithTimeoutTask.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/chatcall/IChatCall.h"
#include "notifications/NotificationController.h"
#include "phone/PhoneState.h"
#include "preferences/Preferences.h"
#include "remotefile/Attachment.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "spc/PhoneNumber.h"
#include "teamchat/ChatSummary.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/ChatValueBuilder.h"
#include "teamchat/FileStorageClient.h"
#include "teamchat/InviteBody.h"
#include "teamchat/TaskGetPresenceConfig.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatControllerParts.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/Error.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ui/UIEvents.h"
#include "update/WebConfig.h"
#include <utility>

namespace Controllers {

using namespace team_chat_controller;

// ---- the chat screen's events ----


void TeamChatController::postChatChange(Team::TeamChat* chat) { postUIEventValue("chat-change", chatMap(chat)); }

void TeamChatController::postChatParticipantsChange(Team::TeamChat* chat) {
  postUIEventValue("chat-participants-change", chatMap(chat));
}

// The page event goes out first, then the controller's own hook chatAdded. The map from chatMap is
// extended by one key, so the pages get the usual chat fields plus "started". A null chat still
// posts and is reported to the hook with place 0.
void TeamChatController::postChatAdd(Team::TeamChat* chat, bool started) {
  uie::Value value = chatMap(chat);
  value.set("started", uie::Value(started));
  postUIEventValue("chat-add", value);
  chatAdded(chat, chat ? static_cast<uint32_t>(chat->place) : 0, started);
}

void TeamChatController::postChatsChange(uint32_t count) {
  uie::Value value = uie::Value::map();
  value.set("chatsCount", uie::Value(static_cast<int32_t>(count)));
  postUIEventValue("chats-change", value);
}

void TeamChatController::postMoreChatsAvailable(uint32_t count) {
  uie::Value value = uie::Value::map();
  value.set("chatsCount", uie::Value(static_cast<int32_t>(count)));
  postUIEventValue("more-chats-available", value);
}

// The chat is named by its id text alone, so a page that needs more than the count and the two
// flags has to ask for it. All three are passed on as the caller gave them.
void TeamChatController::postChatMessagesChange(Team::TeamChat* chat, int32_t count, bool top, bool initial) {
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("count", uie::Value(count));
  value.set("top", uie::Value(top));
  value.set("initial", uie::Value(initial));
  postUIEventValue("chat-messages-change", value);
}

void TeamChatController::postChatMessageChange(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  postUIEventValue("chat-message-change", Team::messageValue(chat, message, true, false));
}

// The newest message is looked up at the time of posting, not handed in. With a null chat the
// event is still sent, built from a null message.
void TeamChatController::postChatMessageRecentChange(Team::TeamChat* chat) {
  UCC::UI::AMessage* newest = chat ? chat->messages().newest() : nullptr;
  postUIEventValue("chat-message-recent-change", Team::messageValue(chat, newest, true, false));
}

// The state comes from the caller, but the reconnecting flag is read from the controller while the
// event is built. What reconnecting() depends on must therefore be up to date before this is
// called.
void TeamChatController::postConnectionChanged(int32_t state) {
  uie::Value value = uie::Value::map();
  value.set("state", uie::Value(state));
  // Whether the client tries again by itself: a connection that was up is
  // being restored, also while the client waits between two tries.
  value.set("reconnecting", uie::Value(reconnecting()));
  postUIEventValue("chat-connection-changed", value);
}

// The id travels as text: a 64-bit id can exceed 2^53, above which a double no longer holds every
// integer exactly.
void TeamChatController::postUserChange(uint64_t userId) {
  postUIEventValue("chat-user-change", uie::Value(Team::uidToString(userId)));
}

void TeamChatController::postAttendeeChange(Team::TeamChat* chat, const std::string& attendee) {
  if (!chat) return;
  uie::Value value = uie::Value::map();
  value.set("chatId", uie::Value(chatIdText(chat)));
  value.set("id", uie::Value(attendee));
  postUIEventValue("chat-attendee-change", value);
}

// The count is read once and used for both the page event and chatUnreadChanged, so the two can't
// disagree even if a message arrives in between.
void TeamChatController::postUnreadMessagesCount(Team::TeamChat* chat) {
  if (!chat) return;
  const uint32_t count = chat->messages().unreadCount();
  uie::Value value = uie::Value::map();
  value.set("id", uie::Value(chatIdText(chat)));
  value.set("count", uie::Value(static_cast<int32_t>(count)));
  value.set("conference", uie::Value(isConference(chat)));
  postUIEventValue("unread-messages-count-change", value);
  chatUnreadChanged(chat, count);
}

// Adds to the main list's count at most one for the call's chat, however many messages are unread
// in it. With 3 from the list and a conference chat holding 5 unread messages the result is 4, not
// 8. The conference chat is added by hand because such chats are kept in a list of their own; a
// call chat that is no conference is left to the main list.
uint32_t TeamChatController::unreadChatsCount() const {
  if (!client_) return 0;
  uint32_t count = 0;
  if (Team::ChatList* list = client_->mainChatList()) count = static_cast<uint32_t>(list->unreadCount());
  if (activeCallChat_ && isConference(activeCallChat_) && activeCallChat_->messages().unreadCount() != 0) ++count;
  return count;
}

// Goes from the file's key to its attachment record, from the record's chat key to the chat, and
// from the record's timestamp to the message. The result holds both pointers or two nulls, so
// callers need to test just one. Both are plain pointers into the chat model and nothing here
// keeps their targets alive.
std::pair<Team::TeamChat*, UCC::UI::AMessage*> TeamChatController::findMessageOfFile(const std::string& key) const {
  RemoteFile::IRemoteFileContainer* files = neighbours_.remoteFiles();
  std::shared_ptr<RemoteFile::Attachment> record = files ? files->findAttachment(key) : nullptr;
  if (!record || !client_ || !client_->mainPersona()) return {nullptr, nullptr};
  // The stored key has to be read from the signed-in user's side, which is why the main persona's
  // uid is needed and its absence ends the search above.
  Team::TeamChat* chat = findChat(
      UCC::UserChatID::fromChatKey(Team::chatIdToString(record->chatKey()), client_->mainPersona()->uid()));
  if (!chat) return {nullptr, nullptr};
  UCC::UI::AMessage* message = chat->findMessage(record->messageTimestamp());
  if (!message) return {nullptr, nullptr};
  return {chat, message};
}

void TeamChatController::onUserAdded(UCC::UI::AUser* user) { postUIEventValue("chats-user-added", Team::userValue(user)); }

void TeamChatController::onFavoritesChanged() { postUIEvent("chats-users-favorites-change"); }

// A previous place of -1 means the chat was not listed before. Such a chat placed at 0 gives
// chat-add, chatAdded and then chatPlaced, in that order; one that moves from 4 to 0 gives
// chatPlaced alone.
void TeamChatController::onChatPlaced(Team::TeamChat* chat, int32_t previous) {
  if (!chat) return;
  // A chat placed in the list came from the server (a colleague wrote or
  // began typing in it, or the list loaded it): never one the user started,
  // which is announced by onChatAdded or by the call that opened it. The
  // pages show a started chat at once; this one they only list.
  if (previous == -1) postChatAdd(chat, false);
  chatPlaced(chat, static_cast<uint32_t>(chat->place));
}

void TeamChatController::onMoreChatsAvailable(uint32_t count) { postMoreChatsAvailable(count); }

void TeamChatController::onChatsLoadFailed(int32_t code, const std::string& text) {
  uie::Value value = uie::Value::map();
  value.set("code", uie::Value(code));
  value.set("message", uie::Value(text));
  postUIEventValue("chats-load-failed", value);
}

// The model's event has no count, so the list's present size is read here.
void TeamChatController::onChatsChanged() { postChatsChange(chatsInList(client_)); }

void TeamChatController::onChatAdded(Team::TeamChat* chat) {
  if (chat) postChatAdd(chat, true);
}

// Posts the named event first and then the general member updates. A null member, or one without a
// user, still gives an event, with an empty userId and self false; just a null chat stops it.
void TeamChatController::postMemberChange(const char* event, Team::TeamChat* chat, UCC::UI::AMember* member) {
  if (!chat) return;
  UCC::UI::AUser* user = member ? member->user() : nullptr;
  uie::Value value = uie::Value::map();
  value.set("chatId", uie::Value(chatIdText(chat)));
  value.set("userId", uie::Value(user ? Team::uidToString(user->uid()) : std::string()));
  value.set("self", uie::Value(user && user->isMe()));
  postUIEventValue(event, value);
  postMembersChanged(chat);
}

// The common end of member and guest changes: participants first, then the chat as a whole, then
// the controller's hook. Code that needs both page events sent can rely on that order in
// chatMembersChanged.
void TeamChatController::postMembersChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postChatParticipantsChange(chat);
  postChatChange(chat);
  chatMembersChanged(chat);
}

void TeamChatController::onMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember* member) {
  postMemberChange("chat-member-removed", chat, member);
}

void TeamChatController::onMemberAdded(Team::TeamChat* chat, UCC::UI::AMember* member) {
  postMemberChange("chat-member-added", chat, member);
}

// Guests have no event of their own. The pages get the chat's new state, so the guest argument is
// not used in these three.
void TeamChatController::onGuestAdded(Team::TeamChat* chat, UCC::UI::AGuest*) { postMembersChanged(chat); }
void TeamChatController::onGuestChanged(Team::TeamChat* chat, UCC::UI::AGuest*) { postMembersChanged(chat); }
void TeamChatController::onGuestRemoved(Team::TeamChat* chat, UCC::UI::AGuest*) { postMembersChanged(chat); }

void TeamChatController::onTitleChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postUIEventValue("chat-title-change", chatMap(chat));
  postChatChange(chat);
}

// Besides the chat's own event the list event is sent with the current count, so pages that follow
// just the list hear of the change too.
void TeamChatController::onFavoriteChanged(Team::TeamChat* chat) {
  if (!chat) return;
  postChatChange(chat);
  postChatsChange(chatsInList(client_));
}

}  // namespace Controllers
