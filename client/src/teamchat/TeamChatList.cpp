#include "teamchat/TeamChatList.h"

#include <cstring>
#include <string_view>

#include "common/Logger.h"
#include "teamchat/TeamCallHistory.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamContactsList.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/ChatMessagesManager.h"

namespace Team {

namespace {
uint32_t unreadOf(const UCC::UI::AChat* chat) {
  return const_cast<UCC::UI::AChat*>(chat)->messages().unreadCount();
}
UCC::MessageTS activityOf(const UCC::UI::AChat* chat) {
  if (auto* team = dynamic_cast<const TeamChat*>(chat)) return team->activity();
  return UCC::MessageTS(chat->info().la);
}
const std::string& titleKey(const UCC::UI::AChat* chat) {
  static const std::string none;
  if (auto* team = dynamic_cast<const TeamChat*>(chat)) return team->lowerMain();
  return none;
}
bool contains(const std::string& text, const std::string& query) { return text.find(query) != std::string::npos; }
}  // namespace

// --- ChatList --------------------------------------------------------------

void ChatList::place(TeamChat* chat, bool notify) {
  if (!chat) return;
  if (chat->isSms() && !includeSms_) return;
  const uint32_t unread = chat->isMuted() ? 0 : chat->messages().unreadCount();
  const size_t before = unread_.size();
  const ChatKey key = chatKeyOf(chat->id());
  if (unread) unread_.insert(key);
  else unread_.erase(key);
  if (notify && unread_.size() != before) reportUnread();
}

void ChatList::clear() {
  unread_.clear();
  reportUnread();
}

void ChatList::reportUnread() {
  if (listener_) listener_->onUnreadCountChanged(static_cast<int32_t>(unread_.size()));
}

// --- TeamChatList ----------------------------------------------------------

TeamChatList::TeamChatList(UCC::UI::NetClient* net, TeamClientListener* listener, TeamClient* client)
    : UCC::UI::AChatsList(net), ChatList(listener, client) {}

UCC::UI::AChat* TeamChatList::createChat(UCC::UI::AChatInfo* info) {
  return new TeamChat(listener_, info, owner(), client_);
}

void TeamChatList::onChatPlaced(UCC::UI::AChat* chat, int32_t previous) {
  if (previous == -1) chat->messages().requestHistory(100);
  auto* team = dynamic_cast<TeamChat*>(chat);
  if (!team || (team->isSms() && !includeSms_)) return;
  if (listener_) listener_->onChatPlaced(team, previous);
}

void TeamChatList::onListChanged() {
  rebuildViews();
  if (listener_) listener_->onChatsChanged();
}

void TeamChatList::onLoadRecent(uint32_t count) {
  UCC::UI::AChatsList::onLoadRecent(count);
  LOG_EVT("On recent loaded: %u", count);
  if (listener_) listener_->onMoreChatsAvailable(count);
}

void TeamChatList::onLoadRecentFailed(uint32_t code, const std::string& text) {
  UCC::UI::AChatsList::onLoadRecentFailed(code, text);
  if (listener_) listener_->onChatsLoadFailed(static_cast<int32_t>(code), text);
}

void TeamChatList::place(TeamChat* chat, bool notify) {
  if (chat) {
    ChatList::place(chat, notify);
    return;
  }
  unread_.clear();
  for (UCC::UI::AChat* c = first(); c; c = c->next)
    if (auto* team = dynamic_cast<TeamChat*>(c)) ChatList::place(team, false);
  if (notify) reportUnread();
}

void TeamChatList::clear() {
  for (UCC::UI::AChat* c = first(); c; c = c->next) c->messages().updateMRS(UCC::MessageTS());
  ChatList::clear();
}

void TeamChatList::includeSms() {
  ChatList::includeSms();
  rebuildViews();
  place(nullptr, true);
}

void TeamChatList::excludeSms() {
  ChatList::excludeSms();
  rebuildViews();
  place(nullptr, true);
}

void TeamChatList::rebuildViews() {
  favourites_.clear();
  others_.clear();
  for (UCC::UI::AChat* c = first(); c; c = c->next) {
    auto* team = dynamic_cast<TeamChat*>(c);
    if (!team || (team->isSms() && !includeSms_)) continue;
    (team->isFavorite() ? favourites_ : others_).push_back(team);
  }
}

const TeamChatList::SearchIndex& TeamChatList::searchIndex() const {
  if (index_.linkVersion == linkVersion() && index_.nameVersion == TeamChat::nameVersion()) return index_;
  index_.text.clear();
  index_.entries.clear();
  for (UCC::UI::AChat* c = first(); c; c = c->next) {
    auto* team = static_cast<TeamChat*>(c);
    const auto offset = static_cast<uint32_t>(index_.text.size());
    index_.text += team->lowerMain();
    // The zero byte keeps a match from running across the two lines.
    if (!team->lowerAdditional().empty()) index_.text.append(1, '\0').append(team->lowerAdditional());
    index_.entries.push_back(
        {offset, static_cast<uint32_t>(index_.text.size()) - offset, team, team->peerType() == 1 && team->isSms()});
    index_.text.push_back('\0');
  }
  index_.counts.fill(0);
  for (unsigned char c : index_.text) ++index_.counts[c];
  index_.linkVersion = linkVersion();
  index_.nameVersion = TeamChat::nameVersion();
  return index_;
}

size_t TeamChatList::SearchIndex::anchorOf(const std::string& query) const {
  size_t best = 0;
  for (size_t i = 1; i < query.size(); ++i)
    if (counts[static_cast<unsigned char>(query[i])] < counts[static_cast<unsigned char>(query[best])]) best = i;
  return best;
}

size_t TeamChatList::SearchIndex::find(const std::string& query, size_t anchor, size_t from) const {
  // Looks for the query's rarest byte in the block and checks the query
  // around each one found.
  const char* const base = text.data();
  const size_t size = text.size();
  const char key = query[anchor];
  for (size_t at = from + anchor; at < size;) {
    const auto* hit = static_cast<const char*>(std::memchr(base + at, key, size - at));
    if (!hit) break;
    const size_t start = static_cast<size_t>(hit - base) - anchor;
    if (start + query.size() <= size && std::memcmp(base + start, query.data(), query.size()) == 0) return start;
    at = static_cast<size_t>(hit - base) + 1;
  }
  return size;
}

void TeamChatList::findByText(const std::string& query, bool caseSensitive, std::vector<TeamChat*>& result) const {
  const std::string q = caseSensitive ? query : lowerCase(query);
  if (!caseSensitive && q.find('\0') == std::string::npos) {
    // One pass over the block: each hit names the chat whose lines hold it
    // (a zero byte ends every chat's lines, and the query has none).
    const SearchIndex& index = searchIndex();
    const size_t anchor = index.anchorOf(q);
    size_t pos = 0;
    for (const SearchIndex::Entry& e : index.entries) {
      const size_t end = e.offset + e.length;
      if (pos <= end && !q.empty()) {
        pos = index.find(q, anchor, pos);
      }
      if ((q.empty() || pos < end) || (e.sms && contains(e.chat->peerAddress(), q))) result.push_back(e.chat);
      if (pos < end) pos = end + 1;
    }
    return;
  }
  for (UCC::UI::AChat* c = first(); c; c = c->next) {
    // The factory makes every chat of this list a team chat.
    auto* team = static_cast<TeamChat*>(c);
    const ChatName& name = team->name();
    // A title of several names is searched as it reads, without their isolates.
    if (contains(caseSensitive ? team->plainMain() : team->lowerMain(), q) ||
        contains(caseSensitive ? name.additional : team->lowerAdditional(), q) ||
        (team->isSms() && contains(team->peerAddress(), q)))
      result.push_back(team);
  }
}

// --- ConferenceChatList ----------------------------------------------------

ConferenceChatList::ConferenceChatList(UCC::UI::NetClient* net, TeamClientListener* listener, TeamClient* client)
    : UCC::UI::AConfChatsList(net), ChatList(listener, client) {}

UCC::UI::AChat* ConferenceChatList::createChat(UCC::UI::AChatInfo* info) {
  return new TeamChat(listener_, info, chatPersona(), client_);
}

void ConferenceChatList::onChatPlaced(UCC::UI::AChat* chat, int32_t previous) {
  if (previous == -1) chat->messages().requestHistory(100);
  if (listener_) listener_->onChatPlaced(dynamic_cast<TeamChat*>(chat), previous);
}

void ConferenceChatList::onLoadRecent(uint32_t count) {
  UCC::UI::AConfChatsList::onLoadRecent(count);
  LOG_EVT("On recent loaded: %u", count);
  if (listener_) listener_->onMoreChatsAvailable(count);
}

void ConferenceChatList::onLoadRecentFailed(uint32_t code, const std::string& text) {
  UCC::UI::AConfChatsList::onLoadRecentFailed(code, text);
  if (listener_) listener_->onChatsLoadFailed(static_cast<int32_t>(code), text);
}

void ConferenceChatList::clear() {
  for (UCC::UI::AChat* c = first(); c; c = c->next) c->messages().updateMRS(UCC::MessageTS());
  ChatList::clear();
}

// --- Comparators -----------------------------------------------------------

bool isOlderActivity(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return activityOf(a) < activityOf(b); }
bool isNewerActivity(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return activityOf(a) > activityOf(b); }
bool isTitleAfter(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return titleKey(a) > titleKey(b); }
bool isTitleBefore(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return titleKey(a) < titleKey(b); }
bool hasFewerUnread(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return unreadOf(a) < unreadOf(b); }
bool hasMoreUnread(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return unreadOf(a) > unreadOf(b); }

// --- Users -----------------------------------------------------------------

TeamUser::TeamUser(TeamClientListener* listener, UCC::UI::AUserInfo* info, UCC::UI::NetClient* net, uint64_t owner)
    : UCC::UI::AUser(info, net, owner), listener_(listener) {}

TeamUserList::TeamUserList(UCC::UI::NetClient* net, TeamClientListener* listener, TeamClient* client)
    : UCC::UI::AUsersList(net, 0), listener_(listener), client_(client) {}

UCC::UI::AUser* TeamUserList::createUser(UCC::UI::AUserInfo* info, UCC::UI::NetClient* net) {
  return new TeamUser(listener_, info, net, persona() ? persona()->uid() : 0);
}

void TeamUserList::onUserAdded(UCC::UI::AUser* user) {
  if (listener_) listener_->onUserAdded(user);
}

void TeamUserList::onUserChanged(UCC::UI::AUser* user) {
  renamePrivateChat(user);
  if (listener_) listener_->onUserChanged(user);
}

void TeamUserList::onTmpUserChanged(UCC::UI::AUser* user) {
  renamePrivateChat(user);
  if (listener_) listener_->onUserChanged(user);
}

void TeamUserList::renamePrivateChat(UCC::UI::AUser* user) {
  UCC::UI::APersona* owner = persona();
  UCC::UI::BaseChatsList* chats = owner ? owner->chatsList() : nullptr;
  if (!user || !chats || user->isMe()) return;
  const uint64_t me = owner->uid();
  if (auto* chat = dynamic_cast<TeamChat*>(chats->findChat(UCC::UserChatID::privateChat(me, user->uid(), me))))
    chat->refreshName();
}

void TeamUserList::findUsers(const std::string& query, std::vector<UCC::UI::AUser*>& result,
                             const UserFilter& filter) const {
  const std::string q = filter.caseSensitive ? query : lowerCase(query);
  auto folded = [&](const std::string& text) { return filter.caseSensitive ? text : lowerCase(text); };
  for (UCC::UI::AUser* u = firstRegular(); u; u = u->next) {
    if (filter.onlineOnly && u->info().status().kind == 0) continue;
    if (filter.excluded.count(u->uid())) continue;
    if ((filter.byName && contains(folded(u->displayName()), q)) ||
        (filter.byEmail && contains(folded(u->info().email), q)))
      result.push_back(u);
  }
}

// --- Persona ---------------------------------------------------------------

TeamPersona::TeamPersona(UCC::UI::NetClient* net, uint64_t uid, TeamClientListener* listener, TeamClient* client)
    : UCC::UI::APersona(net, uid), listener_(listener), client_(client) {}

UCC::UI::AUsersList* TeamPersona::createUsersList() { return new TeamUserList(client(), listener_, client_); }

UCC::UI::AContactsList* TeamPersona::createContactsList() {
  return isMain() ? new TeamContactsList(client()) : nullptr;
}

UCC::UI::ACallHistory* TeamPersona::createCallHistory() {
  return isMain() ? new TeamCallHistory(client(), uid()) : nullptr;
}

UCC::UI::BaseChatsList* TeamPersona::createChatsList() {
  auto* list = new TeamChatList(client(), listener_, client_);
  list->setComparators(isOlderActivity, isNewerActivity);
  list->resort(false);
  return list;
}

}  // namespace Team
