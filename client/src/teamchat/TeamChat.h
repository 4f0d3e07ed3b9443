// A chat of the team-chat client: the chat model's chat that raises its
// events on the client's listener. Least form: what the lists, the client
// and the names need (the rest of the chat screen's operations come later).
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "teamchat/ChatUtils.h"
#include "ucc/MessageTS.h"
#include "ucc/ui/AChat.h"

namespace Team {

class TeamClient;
class TeamClientListener;

class TeamChat : public UCC::UI::AChat {
 public:
  TeamChat(TeamClientListener* listener, UCC::UI::AChatInfo* info, UCC::UI::APersona* persona, TeamClient* client);

  TeamClient* teamClient() const { return client_; }
  // A private chat whose peer is a telephone number.
  bool isSms() const;
  bool isConference() const;
  // When the draft last changed; zero without a draft.
  UCC::MessageTS draftTime() const { return draftTime_; }
  void setDraftTime(const UCC::MessageTS& time) { draftTime_ = time; }
  // The later of the last activity and the draft time.
  UCC::MessageTS activity() const;
  // The name pair, worked out afresh.
  ChatName name() const;

  void onStarted() override;
  void onHistoryLoaded(uint32_t count) override;
  void onHistoryLoadFailed(uint32_t code, const std::string& text) override;
  void onTitleChanged() override;
  void onMessageAdded(UCC::UI::AMessage* message, bool fromHistory) override;
  void onRemoved() override;

 protected:
  ~TeamChat() override;

 private:
  TeamClientListener* listener_;
  TeamClient* client_;
  UCC::MessageTS draftTime_;
  bool historyLoaded_ = false;
};

}  // namespace Team
