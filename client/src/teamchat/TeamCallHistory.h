// The main persona's call history: the chat server's recent calls, one
// group per peer, with the first page asked for when the persona becomes
// ready and each group's first page once the group appears. The calls it
// learns of raise their peers in the network client's user priorities.
//
// Thread: the chat client's loop (the UI thread); its requests go out on
// the network worker.
#pragma once

#include <cstdint>

#include "ucc/ui/ACallHistory.h"

namespace Team {

class TeamCallHistory : public UCC::UI::ACallHistory {
 public:
  TeamCallHistory(UCC::UI::NetClient* client, uint64_t personaId);

 protected:
  ~TeamCallHistory() override = default;
  UCC::UI::ACallHistoryGroup* createGroup(const UCC::UI::CallPeerInfo& info) override;
  UCC::UI::ACallHistoryEntry* createItem(const UCC::UI::CallPeerInfo& info) override;
  void onGroupAdded(UCC::UI::ACallHistoryGroup* group, UCC::UI::ACallHistoryEntry* item) override;
  void onItemAdded(UCC::UI::ACallHistoryGroup* group, UCC::UI::ACallHistoryEntry* item, bool newest) override;
  void onLoaded(uint32_t count, uint64_t lastTs) override;
  void onGroupLoaded(UCC::UI::ACallHistoryGroup* group, uint32_t count, uint64_t lastTs) override;
};

}  // namespace Team
