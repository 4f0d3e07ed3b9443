// The team-chat client's persona, users list, users and chats list, with
// the chats list's unread index, SMS switch, favourite and other views,
// orderings and text search.
//
// Thread: UI thread only (the model calls its factories and hooks from its
// UI-side tasks).
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "teamchat/ChatUtils.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"

namespace Team {

class TeamChat;
class TeamClient;
class TeamClientListener;

// What the chat screen adds to a chats list: the chats with unread messages
// and whether SMS chats take part.
class ChatList {
 public:
  ChatList(TeamClientListener* listener, TeamClient* client) : listener_(listener), client_(client) {}
  // Puts the chat into the unread index or takes it out (a muted chat counts
  // no unread messages); with notify, a change of the index size is reported.
  virtual void place(TeamChat* chat, bool notify);
  virtual ~ChatList() = default;
  // Empties the index and reports 0.
  virtual void clear();
  virtual void includeSms() { includeSms_ = true; }
  virtual void excludeSms() { includeSms_ = false; }
  virtual bool isSmsIncluded() const { return includeSms_; }

  const std::set<ChatKey>& unreadIndex() const { return unread_; }
  size_t unreadCount() const { return unread_.size(); }

 protected:
  void reportUnread();

  TeamClientListener* listener_;
  TeamClient* client_;
  std::set<ChatKey> unread_;
  bool includeSms_ = false;
};

class TeamChatList : public UCC::UI::AChatsList, public ChatList {
 public:
  TeamChatList(UCC::UI::NetClient* net, TeamClientListener* listener, TeamClient* client);

  UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override;
  void onChatPlaced(UCC::UI::AChat* chat, int32_t previous) override;
  void onListChanged() override;
  void onLoadRecent(uint32_t count) override;
  void onLoadRecentFailed(uint32_t code, const std::string& text) override;

  // A null chat rebuilds the index from every chat (and, with notify,
  // reports its size once).
  void place(TeamChat* chat, bool notify) override;
  // Marks every chat read, then empties the index and reports 0.
  void clear() override;
  void includeSms() override;
  void excludeSms() override;

  void rebuildViews();
  const std::vector<TeamChat*>& favourites() const { return favourites_; }
  const std::vector<TeamChat*>& others() const { return others_; }

  // Appends the chats whose main title, additional line or peer address
  // contains the query (titles lower-cased unless case-sensitive).
  void findByText(const std::string& query, bool caseSensitive, std::vector<TeamChat*>& result) const;

 protected:
  ~TeamChatList() override = default;

 private:
  // The lower-cased lines of every chat in list order, side by side, so
  // that a search reads one block instead of walking the chats. Rebuilt
  // when the list's links or any chat's name changed since.
  struct SearchIndex {
    struct Entry {
      uint32_t offset;
      uint32_t length;
      TeamChat* chat;
      bool sms;
    };
    // The first position at or after from where the query starts (the text's
    // size when none), found from the query's byte at anchor.
    size_t find(const std::string& query, size_t anchor, size_t from) const;
    // The position of the query's byte that is rarest in the text.
    size_t anchorOf(const std::string& query) const;

    std::string text;  // every chat's lines, each chat's ended by a zero byte
    std::vector<Entry> entries;
    std::array<uint32_t, 256> counts{};  // how often each byte occurs in text
    uint64_t linkVersion = ~0ull;
    uint64_t nameVersion = ~0ull;
  };
  const SearchIndex& searchIndex() const;

  std::vector<TeamChat*> favourites_;
  std::vector<TeamChat*> others_;
  mutable SearchIndex index_;
};

// The conference chats list: the meetings' chats, with the same unread index
// as the persona's list; a chat placed for the first time asks for its
// first page of history.
class ConferenceChatList : public UCC::UI::AConfChatsList, public ChatList {
 public:
  ConferenceChatList(UCC::UI::NetClient* net, TeamClientListener* listener, TeamClient* client);
  UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override;
  void onChatPlaced(UCC::UI::AChat* chat, int32_t previous) override;
  // This list has no views.
  void onListChanged() override {}
  void onLoadRecent(uint32_t count) override;
  void onLoadRecentFailed(uint32_t code, const std::string& text) override;
  // Marks every chat read, then empties the index and reports 0.
  void clear() override;

 protected:
  ~ConferenceChatList() override = default;
};

// The six orderings, installed in pairs with setComparators: (older, newer)
// newest activity first; (title after, title before) titles ascending;
// (fewer, more unread) most unread first.
bool isOlderActivity(const UCC::UI::AChat* a, const UCC::UI::AChat* b);
bool isNewerActivity(const UCC::UI::AChat* a, const UCC::UI::AChat* b);
bool isTitleAfter(const UCC::UI::AChat* a, const UCC::UI::AChat* b);
bool isTitleBefore(const UCC::UI::AChat* a, const UCC::UI::AChat* b);
bool hasFewerUnread(const UCC::UI::AChat* a, const UCC::UI::AChat* b);
bool hasMoreUnread(const UCC::UI::AChat* a, const UCC::UI::AChat* b);

struct UserFilter {
  bool byName = false;
  bool byEmail = false;
  bool caseSensitive = false;
  bool onlineOnly = false;
  std::set<uint64_t> excluded;
};

class TeamUser : public UCC::UI::AUser {
 public:
  TeamUser(TeamClientListener* listener, UCC::UI::AUserInfo* info, UCC::UI::NetClient* net, uint64_t owner);

 protected:
  ~TeamUser() override = default;

 private:
  TeamClientListener* listener_;
};

class TeamUserList : public UCC::UI::AUsersList {
 public:
  TeamUserList(UCC::UI::NetClient* net, TeamClientListener* listener, TeamClient* client);
  UCC::UI::AUser* createUser(UCC::UI::AUserInfo* info, UCC::UI::NetClient* net) override;
  void onUserAdded(UCC::UI::AUser* user) override;
  void onUserChanged(UCC::UI::AUser* user) override;
  // A user outside the roster whose details arrived (the peer of a private
  // chat, say): the chat with it is named again and the pages hear of it.
  void onTmpUserChanged(UCC::UI::AUser* user) override;

  // Appends the users that pass the filter and whose name (byName) or e-mail
  // address (byEmail) contains the query.
  void findUsers(const std::string& query, std::vector<UCC::UI::AUser*>& result, const UserFilter& filter) const;

 protected:
  ~TeamUserList() override = default;

 private:
  // The private chat with the user takes the user's new name.
  void renamePrivateChat(UCC::UI::AUser* user);

  TeamClientListener* listener_;
  TeamClient* client_;
};

class TeamPersona : public UCC::UI::APersona {
 public:
  TeamPersona(UCC::UI::NetClient* net, uint64_t uid, TeamClientListener* listener, TeamClient* client);
  UCC::UI::AUsersList* createUsersList() override;
  // The main persona keeps the account's address book and call history;
  // the personas of other accounts keep neither.
  UCC::UI::AContactsList* createContactsList() override;
  UCC::UI::ACallHistory* createCallHistory() override;
  UCC::UI::BaseChatsList* createChatsList() override;

 protected:
  ~TeamPersona() override = default;

 private:
  TeamClientListener* listener_;
  TeamClient* client_;
};

}  // namespace Team
