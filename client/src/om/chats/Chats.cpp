/*
 * Turns script calls into calls on the team-chat controller, or into walks over the main persona's
 * chats list. The list is looked up anew in each method, and a missing link on the way ends in an
 * empty result or no action. Chats leave either as new Chat objects, which scripts can act on, or
 * as value maps for the call-related properties. Searching goes further than the chats: users
 * without a listed private chat are added as contact proxies. The last opened chat id and the
 * avatar switch come from the preferences, not from the controller.
 */
#include "om/chats/Chats.h"

#include <optional>
#include <set>

#include "analytics/AnalyticsController.h"
#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "async/DeferTask.h"
#include "om/chat/Chat.h"
#include "om/chats/ChatContactProxy.h"
#include "om/chatvalues/ChatValues.h"
#include "preferences/Preferences.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Follows controller, client, main persona and list, and gives null as soon as one is missing or
// the list is of another type. Callers therefore need a single check, and a list in hand means
// that the controller, client and persona were there too.
Team::TeamChatList* chatsListOf(const std::shared_ptr<::Controllers::TeamChatController>& controller) {
  Team::TeamClient* client = controller ? controller->teamClient() : nullptr;
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  return persona ? dynamic_cast<Team::TeamChatList*>(persona->chatsList()) : nullptr;
}

// The set drops duplicates and the caller's order: "7", "5", "7" becomes {5, 7}.
std::set<uint64_t> userIdsOf(const std::vector<std::string>& texts) {
  std::set<uint64_t> ids;
  for (const std::string& text : texts) ids.insert(Team::toId(text));
  return ids;
}

// Makes a new script object per call, so two reads of the same chat give two distinct objects.
uie::Value chatObject(Team::TeamChat* chat, const std::shared_ptr<::Controllers::TeamChatController>& controller) {
  return uie::Value::asset(new Chat(chat, controller));
}

// The meeting's own chat while a meeting runs (state above 1); none else.
std::optional<Team::ChatKey> runningMeetingChat(const std::shared_ptr<::Controllers::TeamChatController>& c) {
  // The result is also empty while a running meeting has no chat id, and recentChats then leaves
  // nothing out.
  if (!c || c->meetingState() < ::Meeting::kMeetingRunning) return std::nullopt;
  return c->meetingChatId;
}

}  // namespace

void Chats::startPrivateChat(const std::string& userId) {
  if (controller) controller->openPrivateChat(Team::toId(userId));
}

void Chats::startGroupChat(const std::vector<std::string>& userIds, const std::string& title) {
  if (controller) controller->startGroupChat(userIdsOf(userIds), title);
}

void Chats::startChat(const std::vector<std::string>& userIds) {
  // Exactly one id opens a private chat; none or several take the group path with an empty title.
  // The texts are counted before duplicates are dropped, so "5", "5" is a group request for the
  // set {5}.
  if (userIds.size() == 1) {
    startPrivateChat(userIds.front());
  } else {
    startGroupChat(userIds, std::string());
  }
}

uie::Value Chats::recentChats() {
  uie::Value out = uie::Value::array();
  Team::TeamChatList* list = chatsListOf(controller);
  if (!list) return out;
  const std::optional<Team::ChatKey> skipped = runningMeetingChat(controller);
  for (const auto* group : {&list->favourites(), &list->others()})
    for (Team::TeamChat* chat : *group) {
      // Compares keys, not chat pointers, because the controller knows the meeting's chat by its
      // key.
      if (skipped && Team::chatKeyOf(chat->id()) == *skipped) continue;
      out.append(chatObject(chat, controller));
    }
  return out;
}

bool Chats::fetchMoreChats(int32_t count) {
  Team::TeamChatList* list = chatsListOf(controller);
  // Refuses while an earlier load is pending, once the list is complete, and for counts of 0 or
  // below, which the unsigned cast would turn into huge ones. True means that a load was
  // requested, not that chats have arrived.
  if (!list || list->pendingRecent() != 0 || list->completed() || count <= 0) return false;
  list->loadRecent(static_cast<uint32_t>(count));
  return true;
}

int32_t Chats::getOnlineStatus() {
  if (!controller) return -1;
  // Between two tries the client is not connecting: -1 (the connection
  // event says whether it will try again).
  if (!controller->connected()) return controller->connecting() ? -2 : -1;
  Team::TeamClient* client = controller->teamClient();
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  UCC::UI::AUser* own = persona ? persona->owner() : nullptr;
  // A connected client whose persona or owner is missing also reads as -1, the same as
  // disconnected.
  return own ? static_cast<int32_t>(own->info().status().kind) : -1;
}

int32_t Chats::setOnlineStatus(int32_t status) {
  if (!controller) return status;
  if (status < 0) {
    // Automatic presence: any custom text goes, the status follows the
    // user's activity again.
    if (controller->teamClient()) controller->setPresenceStatus(1, std::string());
    return status;
  }
  // A chosen status is kept on the controller as well as sent; the automatic branch above leaves
  // the kept value as it was.
  controller->presenceStatus = status;
  controller->setPresenceStatus(status, std::string());
  if (!controller->connected() && !controller->connecting()) {
    // The deferred task holds the controller weakly and does not capture this object, so it
    // prolongs neither life; if the controller is gone by then, nothing is started.
    std::weak_ptr<::Controllers::TeamChatController> weak = controller;
    async::defer([weak] {
      if (auto c = weak.lock()) c->startClientForAccount();
    });
  }
  return status;
}

void Chats::resetUnreadChats() {
  Team::TeamClient* client = controller ? controller->teamClient() : nullptr;
  if (!client) return;
  if (Team::ChatList* list = client->mainChatList()) list->clear();
  // The conference list comes as a more general type, so it is cleared only if the cast succeeds.
  if (auto* conference = dynamic_cast<Team::ChatList*>(client->confChatsList())) conference->clear();
}

// Takes the two comparators of one order, "goes after" first and "goes before" second; swapping
// them would turn the order round. sortByUnread, for example, passes hasFewerUnread and then
// hasMoreUnread, which puts a chat with 3 unread before one with 1. The pair is set before resort
// so that the sorting uses it.
void Chats::sortBy(bool (*after)(const UCC::UI::AChat*, const UCC::UI::AChat*),
                   bool (*before)(const UCC::UI::AChat*, const UCC::UI::AChat*)) {
  Team::TeamChatList* list = chatsListOf(controller);
  if (!list) return;
  list->setComparators(after, before);
  list->resort(true);
}

void Chats::sortByTime() { sortBy(&Team::isOlderActivity, &Team::isNewerActivity); }
void Chats::sortByName() { sortBy(&Team::isTitleAfter, &Team::isTitleBefore); }
void Chats::sortByUnread() { sortBy(&Team::hasFewerUnread, &Team::hasMoreUnread); }

// Builds the result in up to three passes: group chats, private chats, then contacts for users not
// yet covered. The caseSensitive option applies to the chat search only.
uie::Value Chats::findChats(const std::string& text, uie::Value options, const std::string& kind) {
  uie::Value out = uie::Value::array();
  Team::TeamChatList* list = chatsListOf(controller);
  if (!list) return out;
  const uie::Value* flag = options.isMap() ? options.get("caseSensitive") : nullptr;
  // Options that are no map, a missing flag and a flag without an integer reading all mean
  // case-insensitive.
  const bool caseSensitive = flag && flag->intReading().value_or(0) != 0;
  std::vector<Team::TeamChat*> found;
  list->findByText(text, caseSensitive, found);
  const bool inMeeting = controller->meetingState() >= ::Meeting::kMeetingRunning;
  const uint64_t own = controller->teamClient() ? controller->teamClient()->myUID() : 0;
  auto left = [&](Team::TeamChat* chat) {
    // In a meeting, the chats whose call the user is in stay out.
    return inMeeting && chat->currentCall() && chat->findMember(own);
  };
  // The false round comes first and yields the group chats. A kind other than "group" or
  // "private", the empty text included, keeps both rounds.
  for (bool privateChats : {false, true}) {
    if (privateChats ? kind == "group" : kind == "private") continue;
    for (Team::TeamChat* chat : found)
      if (chat->isPrivate() == privateChats && !left(chat)) out.append(chatObject(chat, controller));
  }
  // Contacts stand for private chats yet to be made, so they are added for "private" and for no
  // kind, but not for "group".
  if (kind == "group") return out;
  // The users found by name, case-insensitively, become contacts, unless a
  // private chat found above already lists them.
  Team::UserFilter filter;
  filter.byName = true;
  for (Team::TeamChat* chat : found) {
    // A private chat left out because of its call does not exclude its peer, who may then still
    // appear as a contact.
    if (!chat->isPrivate() || left(chat)) continue;
    // The own id is normally not excluded, since it belongs to the chats with others too. A chat
    // whose single member is the own user does exclude it: with own id 7, members 7 and 9 exclude
    // 9, while member 7 alone excludes 7.
    const bool single = chat->firstMember() && !chat->firstMember()->next;
    for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next)
      if (single || m->uid() != own) filter.excluded.insert(m->uid());
  }
  // The client needs no check here, because the list above was reached through it.
  UCC::UI::APersona* persona = controller->teamClient()->mainPersona();
  auto* users = persona ? dynamic_cast<Team::TeamUserList*>(persona->usersList()) : nullptr;
  if (!users) return out;
  std::vector<UCC::UI::AUser*> contacts;
  users->findUsers(text, contacts, filter);
  for (UCC::UI::AUser* user : contacts) out.append(uie::Value::asset(new ChatContactProxy(user, controller)));
  return out;
}

void Chats::setRecentChatById(const std::string& chatId) {
  if (::Controllers::Preferences* prefs = Application::App::getPreferences())
    prefs->presence.settings.last_chat = chatId;
}

uie::Value Chats::byId(const std::string& chatId) {
  Team::TeamChatList* list = chatsListOf(controller);
  if (!list) return uie::Value();
  const Team::ChatKey key = Team::chatIdFromString(chatId);
  // A text that is no chat id, such as "abc", has become the null key and ends here with an empty
  // value.
  if (key == Team::ChatKey{}) return uie::Value();
  const uint64_t owner = controller->teamClient()->mainPersona()->uid();
  // The list is searched by an id made of the chat's key and the own user's id, so the key alone
  // is not enough. The key goes back to text first, which gives it one uniform spelling whatever
  // the script passed.
  auto* chat = dynamic_cast<Team::TeamChat*>(
      list->findChat(UCC::UserChatID::fromChatKey(Team::chatIdToString(key), owner)));
  return chat ? chatObject(chat, controller) : uie::Value();
}

void Chats::openChat(const std::string& chatId) {
  // There is no check for the null key here, unlike in byId: a malformed id reaches the controller
  // as that key.
  if (controller) controller->openChat(Team::chatIdFromString(chatId));
}

void Chats::acceptCall(const std::string& chatId, bool accept, bool withVideo) {
  if (controller) controller->acceptCall(Team::chatIdFromString(chatId), accept, withVideo);
}

void Chats::declineCall(const std::string& chatId) {
  if (!controller || !controller->teamClient() || !controller->teamClient()->mainPersona()) return;
  const Team::ChatKey key = Team::chatIdFromString(chatId);
  if (key == Team::ChatKey{}) return;
  const uint64_t owner = controller->teamClient()->mainPersona()->uid();
  Team::TeamChat* chat = controller->findChat(UCC::UserChatID::fromChatKey(Team::chatIdToString(key), owner));
  if (!chat) return;
  // Reached only for a chat that was found, so an unknown id leaves the ringing as it is. The
  // ringing is cleared even if the chat's call has ended meanwhile; the call state is set only
  // while there is a call.
  controller->setRingingChat(nullptr);
  if (chat->currentCall()) chat->setCallState(1);
}

void Chats::backToMessages() {
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postMeetingTeamchatEvent("back_to_messages");
  // Without a meeting chat id the controller is asked to open the null key.
  if (controller) controller->openChat(controller->meetingChatId.value_or(Team::ChatKey{}));
}

void Chats::startSMSChat(const std::string& number) {
  if (controller) controller->openPhoneChat(number);
}

void Chats::acceptPersonalInvite(bool accept, bool withVideo) {
  if (controller) controller->acceptPersonalInvite(accept, withVideo);
}

void Chats::declinePersonalInvite() {
  if (controller) controller->declinePersonalInvite();
}

void Chats::sendContactUnavailableMessage(const std::string& text) {
  if (controller) controller->sendTextToScreenChat(text);
}

int32_t Chats::unreadChatsCount() {
  return controller ? static_cast<int32_t>(controller->unreadChatsCount()) : 0;
}

std::string Chats::recentChatId() {
  ::Controllers::Preferences* prefs = Application::App::getPreferences();
  // Reads back what setRecentChatById stored; without preferences the text is empty.
  return prefs ? prefs->presence.settings.last_chat : std::string();
}

bool Chats::showAvatars() {
  ::Controllers::Preferences* prefs = Application::App::getPreferences();
  return prefs && prefs->presence.settings.show_avatars;
}

uie::Value Chats::chatsWithCall() {
  uie::Value out = uie::Value::array();
  Team::TeamChatList* list = chatsListOf(controller);
  if (!list) return out;
  // Walks the whole linked list instead of the favourites and others groups, and gives chat maps,
  // not Chat objects.
  for (UCC::UI::AChat* chat = list->first(); chat; chat = chat->next)
    if (auto* team = dynamic_cast<Team::TeamChat*>(chat); team && team->currentCall())
      out.append(chatToValue(team));
  return out;
}

uie::Value Chats::incomingCallChat() { return controller ? chatToValue(controller->ringingChat()) : uie::Value(); }

uie::Value Chats::personalInvite() {
  // The map has its three entries in any case; without a controller they hold the values of a
  // default-made invite, so scripts must look at the entries, not at whether a map came.
  const ::Controllers::PendingInvite invite = controller ? controller->pendingInvite() : ::Controllers::PendingInvite{};
  uie::Value v = uie::Value::map();
  v.addEntry(u"id", uie::Value(invite.id));
  v.addEntry(u"from", uie::Value(invite.from));
  v.addEntry(u"meeting_url", uie::Value(invite.meetingUrl));
  return v;
}

// Counts the chats outside the favourites, including a running meeting's own chat that recentChats
// skips. With 2 favourites and 5 others, one of them the meeting's chat, the two counts add up to
// 7 while the array holds 6.
int32_t Chats::recentChatsCount() {
  Team::TeamChatList* list = chatsListOf(controller);
  return list ? static_cast<int32_t>(list->others().size()) : 0;
}

int32_t Chats::favoriteChatsCount() {
  Team::TeamChatList* list = chatsListOf(controller);
  return list ? static_cast<int32_t>(list->favourites().size()) : 0;
}

const uie::Passport* Chats::asset_get_passport() const {
  // Built once, at the first call, and shared by all instances. The quoted names are what scripts
  // use, so renaming one breaks the pages that call it.
  static const uie::Passport p = uie::PassportBuilder<Chats>("Chats")
                                     .method<&Chats::startPrivateChat>("startPrivateChat")
                                     .method<&Chats::startGroupChat>("startGroupChat")
                                     .method<&Chats::startChat>("startChat")
                                     .method<&Chats::startSMSChat>("startSMSChat")
                                     .method<&Chats::recentChats>("recentChats")
                                     .method<&Chats::fetchMoreChats>("fetchMoreChats")
                                     .method<&Chats::getOnlineStatus>("getOnlineStatus")
                                     .method<&Chats::setOnlineStatus>("setOnlineStatus")
                                     .method<&Chats::resetUnreadChats>("resetUnreadChats")
                                     .method<&Chats::sortByTime>("sortByTime")
                                     .method<&Chats::sortByName>("sortByName")
                                     .method<&Chats::sortByUnread>("sortByUnread")
                                     .method<&Chats::findChats>("findChats")
                                     .method<&Chats::setRecentChatById>("setRecentChatById")
                                     .method<&Chats::byId>("byId")
                                     .method<&Chats::openChat>("openChat")
                                     .method<&Chats::acceptCall>("acceptCall")
                                     .method<&Chats::declineCall>("declineCall")
                                     .method<&Chats::acceptPersonalInvite>("acceptPersonalInvite")
                                     .method<&Chats::declinePersonalInvite>("declinePersonalInvite")
                                     .method<&Chats::backToMessages>("backToMessages")
                                     .method<&Chats::sendContactUnavailableMessage>("sendContactUnavailableMessage")
                                     .property<&Chats::unreadChatsCount>("unreadChatsCount")
                                     .property<&Chats::recentChatId>("recentChatId")
                                     .property<&Chats::showAvatars>("showAvatars")
                                     .property<&Chats::chatsWithCall>("chatsWithCall")
                                     .property<&Chats::incomingCallChat>("incomingCallChat")
                                     .property<&Chats::personalInvite>("personalInvite")
                                     .property<&Chats::recentChatsCount>("recentChatsCount")
                                     .property<&Chats::favoriteChatsCount>("favoriteChatsCount")
                                     .build();
  return &p;
}

}  // namespace OM
