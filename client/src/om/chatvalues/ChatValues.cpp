/*
 * Turns chat-model objects into the maps the chat screen reads. chatToValue takes the longest
 * path: it writes the chat's own keys, then a user map for each member that has a user, then
 * nested maps for a conference call and a draft. It shares userValue with userToValue, so a user
 * has the same nine keys in both places, and a member gets "typing" on top. Account, subscription
 * and connection are gathered in a UserContext made for one build and not kept afterwards. The
 * search-kind functions at the end only translate between a number and its text.
 */
#include "om/chatvalues/ChatValues.h"

#include <array>
#include <string_view>

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "contacts/ContactsController.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "om/chatvalues/ValueBuilding.h"
#include "spc/PhoneNumber.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AUser.h"
#include "webapi/webdata/Subscription.h"

namespace OM {

namespace {

// The index is the kind's number in ChatSearchKind, so the order here must follow that
// enumeration. Both search-kind functions read this table.
constexpr std::array<const char*, 4> kSearchKindTexts = {"any", "message", "file", "url"};

// Entries of a user's value, and of a chat's without "call" and "draft".
constexpr size_t kUserKeys = 9;
// Counts "mrs" and "members" too. chatToValue asks for two more entries, for the optional "call"
// and "draft"; a key added there should raise this number.
constexpr size_t kChatKeys = 23;

// What every user's value reads beyond the user: the signed-in account (its
// own entry takes the names from the account's profile) and whether the team
// chat is connected. A chat's value looks them up once for all its members.
struct UserContext {
  // May be null. userValue reads it only after finding the subscription set, which userContext
  // does only when there is an account.
  std::shared_ptr<Controllers::AccountController> account;
  std::shared_ptr<web::Subscription> subscription;  // null unless signed in
  bool connected = false;
};

// Without a controller the answer is simply "not connected".
bool teamChatConnected() {
  auto controller = Application::App::getTeamChatController();
  return controller && controller->connected();
}

UserContext userContext() {
  UserContext context;
  context.connected = teamChatConnected();
  context.account = Application::App::getAccountController();
  if (context.account && context.account->isSignedIn()) context.subscription = context.account->subscription();
  return context;
}

// room is the number of entries the map is made for. A caller that adds keys of its own passes
// more, as chatToValue does for "typing".
uie::Value userValue(const UserContext& context, UCC::UI::AUser& user, size_t room) {
  const UCC::UI::AUserInfo& info = user.info();
  const bool self = user.isMe();
  const int32_t status = static_cast<int32_t>(info.status().kind);
  // Status 0 goes out as -1, except for the user's own entry while the team chat is connected,
  // which keeps 0. A status of 2, say, goes out as 2 for anyone.
  int32_t online = status;
  if (!(self && context.connected) && status == 0) online = -1;

  uie::Value value = uie::Value::map(room);
  add(value, u"id", uidText(info.userId));
  add(value, u"isSelf", uie::Value(self));
  // The subscription holds its id as text, so the user id is brought into that form first. This
  // match picks the source of the names, while "isSelf" comes from isMe(): the two are decided
  // separately.
  if (context.subscription && context.subscription->id == Team::uidToString(info.userId)) {
    const auto& profile = context.account->getHostProfile();
    add(value, u"name", nameText(profile.first_name + " " + profile.last_name));
    add(value, u"firstName", nameText(profile.first_name));
    add(value, u"lastName", nameText(profile.last_name));
    add(value, u"email", text(profile.email));
  } else {
    add(value, u"name", nameText(info.displayName));
    add(value, u"firstName", nameText(info.firstName));
    add(value, u"lastName", nameText(info.lastName));
    add(value, u"email", text(info.email));
  }
  add(value, u"onlineStatus", uie::Value(online));
  // A user in no group counts as removed, but the own entry never does, with or without groups.
  add(value, u"isRemoved", uie::Value(info.groupCount() == 0 && !self));
  add(value, u"isFavorite", uie::Value((user.flags & UCC::UI::AUser::kFavorite) != 0));
  return value;
}

// An empty address is never blocked, so a chat without a peer address does not reach the contacts
// lookup.
bool isBlockedAddress(const std::string& address) {
  if (address.empty()) return false;
  auto contacts = Application::App::getContactsController();
  return contacts && contacts->blocked().findByNumber(address) != nullptr;
}

}  // namespace

// The shift drops the low half: the stamp 0x0000000500000007 gives 5, written as nineteen zeros
// and a 5.
std::string secondsText(uint64_t stamp) { return Team::idToString(stamp >> 32); }

uie::Value chatNameToValue(const Team::ChatName& name) {
  uie::Value value = uie::Value::map(2);
  // A title built from several names keeps the isolates around them.
  add(value, u"main", name.namesIsolated ? text(Utils::neutralizeSentence(name.main)) : nameText(name.main));
  add(value, u"additional", nameText(name.additional));
  return value;
}

uie::Value userToValue(UCC::UI::AUser* user) {
  if (!user) return {};
  return userValue(userContext(), *user, kUserKeys);
}

uie::Value callInfoToValue(UCC::UI::AChat* chat, UCC::UI::ACallInfo* call) {
  // The cast gives null both for a null call and for a call of another class, so one test below
  // covers the two cases.
  auto* tcc = dynamic_cast<UCC::UI::TCCCallInfo*>(call);
  if (!chat || !tcc) return {};
  const Team::ChatKey key = Team::chatKeyOf(chat->id());
  if (key == Team::ChatKey{}) return {};
  const UCC::ConfInvite& invite = tcc->invite();
  const uint64_t callId = invite.callId;

  uie::Value value = uie::Value::map();
  add(value, u"jid", text(Team::chatIdToString(key)));
  add(value, u"id", text(Team::idToString(callId)));
  // The call id is read as a stamp as well: its high half supplies the seconds.
  add(value, u"seconds", text(secondsText(callId)));
  add(value, u"from", text(Team::uidToString(invite.sender)));
  add(value, u"joined", uie::Value(tcc->ownState == Team::TeamChat::kCallJoined));
  add(value, u"self", uie::Value(invite.own));
  add(value, u"ciid", text(tcc->ciid));
  add(value, u"tccId", text(tcc->tccId));
  add(value, u"onlineId", text(tcc->onlineId));
  add(value, u"accessCode", text(tcc->accessCode));
  add(value, u"token", text(tcc->token));
  add(value, u"isStarted", uie::Value(callId != 0));
  // A call rings only if someone else started it and both states are still 0; a change in either
  // one ends the ringing.
  add(value, u"isRinging", uie::Value(!invite.own && tcc->ownState == 0 && tcc->mudState == 0));
  return value;
}

uie::Value chatAttendeeToValue(UCC::UI::AChat* chat, const Team::ChatAttendee& attendee) {
  // A null chat, or one that is not a team chat, leaves this null, and "type" is then an empty
  // text.
  auto* team = dynamic_cast<Team::TeamChat*>(chat);
  uie::Value value = uie::Value::map();
  add(value, u"id", text(attendee.id()));
  add(value, u"name", text(attendee.name()));
  add(value, u"guest", uie::Value(attendee.guest() != nullptr));
  add(value, u"type", uie::Value(team && team->isSms() ? "phone" : ""));
  // The four keys below exist only for an attendee with a conference attendee behind it, so
  // readers must expect them to be missing.
  if (const auto& conference = attendee.attendee()) {
    add(value, u"role", uie::Value(static_cast<int32_t>(conference->getRole())));
    add(value, u"extraRole", uie::Value(conference->getExtraRole()));
    add(value, u"room", uie::Value(conference->getRoom()));
    add(value, u"session_id", text(std::to_string(conference->getSessionId().value)));
  }
  return value;
}

uie::Value chatToValue(Team::TeamChat* chat) {
  if (!chat) return {};
  const UCC::UI::AChatInfo& info = chat->info();
  const uint32_t kind = info.type;
  const std::string address = chat->peerAddress();
  UCC::UI::ChatMessagesManager& messages = chat->messages();

  uie::Value value = uie::Value::map(kChatKeys + 2);
  add(value, u"position", uie::Value(chat->place));
  add(value, u"runtimeId", uie::Value(static_cast<int32_t>(info.serial)));
  // Kind 1 is the private chat and every other kind counts as a group. A chat of kind 4 therefore
  // has both "isGroup" and "isConference" true.
  add(value, u"isGroup", uie::Value(kind != 1));
  add(value, u"isPrivate", uie::Value(kind == 1));
  add(value, u"id", text(Team::chatIdToString(chat->id())));
  add(value, u"title", text(info.profile.title));
  add(value, u"name", chatNameToValue(chat->name()));
  add(value, u"timestamp", idText(info.la));
  add(value, u"seconds", idText(info.la >> 32));
  add(value, u"inChat", uie::Value(chat->isMember()));
  add(value, u"hasCall", uie::Value(chat->currentCall() != nullptr));
  add(value, u"isFavorite", uie::Value(chat->isFavorite()));
  add(value, u"isRemoved", uie::Value((chat->flags & UCC::UI::AChat::kRemoved) != 0));
  add(value, u"isMuted", uie::Value(chat->isMuted()));
  add(value, u"hasUnread", uie::Value(messages.hasUnread()));
  add(value, u"unreadMessageCount", uie::Value(static_cast<int32_t>(messages.unreadCount())));
  add(value, u"type", uie::Value(static_cast<int32_t>(kind)));
  add(value, u"isConference", uie::Value(kind == 4));
  add(value, u"isSMS", uie::Value(chat->isSms()));
  add(value, u"phoneNumber", text(address.empty() ? std::string() : ::formatPhoneNumber(address)));
  add(value, u"blocked", uie::Value(isBlockedAddress(address)));

  uie::Value mrs = uie::Value::map(2);
  add(mrs, u"val", idText(messages.mrs().first.value));
  add(mrs, u"ts", idText(messages.mrs().second.value));
  add(value, u"mrs", std::move(mrs));

  const UserContext context = userContext();
  std::vector<uie::Value> members;
  members.reserve(chat->memberCount());
  for (UCC::UI::AMember* member = chat->firstMember(); member; member = member->next) {
    // Members without a user are passed over, so the array can be shorter than memberCount().
    if (!member->user()) continue;
    uie::Value user = userValue(context, *member->user(), kUserKeys + 1);
    add(user, u"typing", uie::Value(member->typingUntil != 0));
    members.push_back(std::move(user));
  }
  add(value, u"members", uie::Value::array(std::move(members)));

  // "hasCall" is true for any current call, but this value is defined only for a conference call.
  // A reader can therefore meet "hasCall" true with no "call" key.
  uie::Value call = callInfoToValue(chat, chat->currentCall());
  if (!call.isUndefined()) add(value, u"call", std::move(call));
  if (const auto& draft = chat->draft()) {
    uie::Value d = uie::Value::map(2);
    add(d, u"message", text(draft->message));
    add(d, u"timestamp", idText(draft->timestamp));
    add(value, u"draft", std::move(d));
  }
  return value;
}

int32_t searchKindFromText(const std::string& text, int32_t fallback) {
  // The whole text must match, case included: "file" gives 2, "File" gives the fallback.
  for (size_t i = 0; i < kSearchKindTexts.size(); ++i)
    if (text == kSearchKindTexts[i]) return static_cast<int32_t>(i);
  return fallback;
}

std::string searchKindToText(int32_t kind) {
  // The range is tested before the cast to size_t, which would turn -1 into a huge index.
  if (kind < 0 || kind >= static_cast<int32_t>(kSearchKindTexts.size())) return kSearchKindTexts[0];
  return kSearchKindTexts[static_cast<size_t>(kind)];
}

}  // namespace OM
