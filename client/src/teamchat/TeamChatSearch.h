// The team chat's messages and its searches inside one chat: the message
// class its chats, searches and result windows make, a search of one kind
// that reports its batches to the client's listeners, and the window of
// history messages around the found message the user selected.
//
// Thread: UI thread only (the chat model's UI side).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "teamchat/TeamNotifications.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ASearchRequest.h"
#include "ucc/ui/ASearchResult.h"

namespace Team {

class TeamChat;
class TeamChatSearchResult;

class TeamChatMessage : public UCC::UI::AMessage {
 public:
  TeamChatMessage() = default;
  static TeamChatMessage* fromInfo(const UCC::UI::MessageInfo& info);

  UCC::UI::AMessage* clone() const override;

  // A search copy whose message was changed into one without text and
  // without meta data.
  bool deleted = false;

 protected:
  ~TeamChatMessage() override = default;
};

// The search kinds, the chat's key for each of its searches.
enum : SearchKind { kSearchAny = 0, kSearchMessage = 1, kSearchFile = 2, kSearchUrl = 3, kSearchKinds = 4 };

class TeamChatSearchRequest : public UCC::UI::ASearchRequest, public TeamChatMessageListener {
 public:
  // What result windows call back through: it reaches the request only
  // while the request lives.
  class TeamChatMessageSharedListener : public std::enable_shared_from_this<TeamChatMessageSharedListener>,
                                        public TeamChatMessageListener {
   public:
    explicit TeamChatMessageSharedListener(TeamChatMessageListener* target) : target(target) {}
    void onMessageReceived(TeamChat* chat, UCC::UI::AMessage* message, bool history) override;
    void onHistoryFailed(TeamChat* chat, int32_t code, const std::string& text) override;
    void onHistoryLoaded(TeamChat* chat, int32_t count, bool flag, bool firstLoad) override;

    TeamChatMessageListener* target;
  };

  TeamChatSearchRequest(TeamClientListener* listener, TeamChat* chat);

  // Shows the current found message in its window: reports the window when
  // it is loaded, else loads around it (or waits for the first batch).
  void showCurrent();
  // The found message with that stamp becomes current and is shown; false
  // (nothing changed) when none has it.
  bool select(uint64_t timestamp);

  UCC::UI::AMessage* current() const { return current_; }
  // The current message's window when it was made, else null.
  TeamChatSearchResult* currentResult() const;
  uint32_t total() const { return total_; }
  int32_t position = 0;
  uint32_t pageBefore = 100;
  uint32_t pageAfter = 100;
  bool selectPending() const { return selectPending_; }

 protected:
  ~TeamChatSearchRequest() override;

  UCC::UI::AMessage* createMessage(const UCC::UI::MessageInfo& info) override;
  UCC::UI::ASearchResult* createResult(UCC::UI::AMessage* message) override;
  void onMessageFound(UCC::UI::AMessage* message) override;
  void onCompleted(uint32_t count) override;
  void onSearchFailed(uint32_t code, const std::string& text) override;

  // Reached through the shared listener.
  void onHistoryFailed(TeamChat* chat, int32_t code, const std::string& text) override;
  void onHistoryLoaded(TeamChat* chat, int32_t count, bool flag, bool firstLoad) override;

 private:
  void reportResults();
  ITeamChatNotifications* notifications() const;

  TeamClientListener* listener_;
  std::shared_ptr<TeamChatMessageSharedListener> shared_;
  TeamChat* chat_;
  uint32_t total_ = 0;
  UCC::UI::AMessage* current_ = nullptr;
  bool selectPending_ = false;
  // The windows made so far (the base holds them).
  std::map<uint64_t, TeamChatSearchResult*> windows_;
};

class TeamChatSearchResult : public UCC::UI::ASearchResult {
 public:
  TeamChatSearchResult(std::weak_ptr<TeamChatSearchRequest::TeamChatMessageSharedListener> listener,
                       UCC::UI::NetClient* client, TeamChat* chat, UCC::UI::AMessage* found);

  int32_t index() const { return index_; }
  uint64_t timestamp() const { return timestamp_; }
  bool loaded() const { return loaded_; }

  UCC::UI::AMessage* createMessage(const UCC::UI::MessageInfo& info) override;
  void onMessageAdded(UCC::UI::AMessage* message) override;
  void onLoaded(bool backward, uint32_t count) override;
  void onSearchFailed(bool backward, uint32_t code, const std::string& text) override;

 protected:
  ~TeamChatSearchResult() override = default;

 private:
  std::weak_ptr<TeamChatSearchRequest::TeamChatMessageSharedListener> listener_;
  TeamChat* chat_;
  int32_t index_ = 0;
  uint64_t timestamp_;
  bool loaded_ = false;
};

}  // namespace Team
