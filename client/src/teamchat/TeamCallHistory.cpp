/*
 * Feeds the base call history with plain group and entry objects, sets its page size, and logs new
 * groups and finished loads; the per-item and per-group load events need no reaction here.
 */
#include "teamchat/TeamCallHistory.h"

#include "common/Logger.h"
#include "ucc/ui/NetClient.h"

namespace Team {

namespace {
// uint64_t is a different built-in type from platform to platform; the cast makes it match %llu on
// each.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
}  // namespace

// A null client is allowed at this point: the priorities are then passed as null too, instead of
// being read through it.
TeamCallHistory::TeamCallHistory(UCC::UI::NetClient* client, uint64_t personaId)
    : UCC::UI::ACallHistory(client, client ? client->userPriorities() : nullptr, personaId) {
  setLoadCount(kGroupPage);
}

UCC::UI::ACallHistoryGroup* TeamCallHistory::createGroup(const UCC::UI::CallPeerInfo& info) {
  return new UCC::UI::ACallHistoryGroup(info);
}

UCC::UI::ACallHistoryEntry* TeamCallHistory::createItem(const UCC::UI::CallPeerInfo& info) {
  return new UCC::UI::ACallHistoryEntry(info);
}

void TeamCallHistory::onGroupAdded(UCC::UI::ACallHistoryGroup* group, UCC::UI::ACallHistoryEntry*) {
  LOG_DBG("TeamCallHistory[%p] calls with %llu:%i", static_cast<const void*>(this), ull(group->data.peerId),
          group->data.groupKind ? 1 : 0);
}

void TeamCallHistory::onItemAdded(UCC::UI::ACallHistoryGroup*, UCC::UI::ACallHistoryEntry*, bool) {}

void TeamCallHistory::onLoaded(uint32_t count, uint64_t lastTs) {
  LOG_DBG("TeamCallHistory[%p] %u recent calls, oldest %llu", static_cast<const void*>(this), count, ull(lastTs));
}

void TeamCallHistory::onGroupLoaded(UCC::UI::ACallHistoryGroup*, uint32_t, uint64_t) {}

}  // namespace Team
