// Recent-calls answers and live call records from the chat server, read
// and applied to a call history one after another.
//
// Input: packets one after another, each a mode byte, a 16-bit length and
// then, for an answer, the call message's fields from its flags on (22
// bytes: flags, group kind, count, group id, stamp), then length bytes of
// entries. Mode bit 0: a live record; else bit 1 picks a group answer.
// Checks that the groups stay ordered newest first with no stamp twice,
// that every ordered group is the one kept for its key, and that each
// group's calls are ordered the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/RefObj.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ucc/ui/ACallHistory.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/RosterTasks.h"
#include "ucp/pkt/ChatPackets.h"

namespace fuzz_chat_call_history {

using UCC::UI::ACallHistory;
using UCC::UI::ACallHistoryEntry;
using UCC::UI::ACallHistoryGroup;
using UCC::UI::CallPeerInfo;

using Fuzz::fail;

class History : public ACallHistory {
 public:
  History() : ACallHistory(nullptr, nullptr, 1) {}

 protected:
  ACallHistoryGroup* createGroup(const CallPeerInfo& info) override { return new ACallHistoryGroup(info); }
  ACallHistoryEntry* createItem(const CallPeerInfo& info) override { return new ACallHistoryEntry(info); }
  void onGroupAdded(ACallHistoryGroup*, ACallHistoryEntry*) override {}
  void onItemAdded(ACallHistoryGroup*, ACallHistoryEntry*, bool) override {}
  void onLoaded(uint32_t, uint64_t) override {}
  void onGroupLoaded(ACallHistoryGroup*, uint32_t, uint64_t) override {}
};

void check(const History& h) {
  const auto& order = h.groupsByTime();
  if (order.size() != h.groupCount())
    fail("a group kept but not ordered, or ordered twice");
  for (size_t i = 0; i < order.size(); ++i) {
    auto* g = order[i].as<ACallHistoryGroup>();
    if (h.findGroup(g->key()) != g)
      fail("an ordered group is not the one kept for its key");
    if (i > 0 && order[i - 1].as<ACallHistoryGroup>()->ts() <= g->ts())
      fail("groups out of order or two with one stamp");
    const auto& items = g->items();
    for (size_t j = 1; j < items.size(); ++j)
      if (items[j - 1].as<ACallHistoryEntry>()->data.ts <= items[j].as<ACallHistoryEntry>()->data.ts)
        fail("calls out of order or two with one stamp");
  }
}

void apply(History& h, uint8_t mode, const uint8_t* fixed, const uint8_t* entries, size_t size) {
  const bool live = mode & 0x1;
  const uint16_t command = live ? 5 : (mode & 0x2) ? 4 : 3;
  auto* packet = new UCP::PKT::CallMessage(command, 0);
  packet->Utils::Buffer::append(entries, static_cast<uint32_t>(size));
  const uint32_t total = packet->size();
  std::memcpy(packet->mutableData(), &total, sizeof total);
  if (!live)
    std::memcpy(packet->mutableData() + 18, fixed, 22);
  auto* task = new UCC::UI::RecentCallsTask();
  try {
    if (live)
      task->readLive(*packet, 1);
    else
      task->readAnswer(*packet, 1);
    h.apply(*task);
  } catch (const std::exception&) {
  }
  task->release();
  packet->release();
}

}  // namespace fuzz_chat_call_history

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_chat_call_history;
  Fuzz::quietLog();
  RefObj::Ptr history = RefObj::Ptr::adopt(new History());
  auto& h = *history.as<History>();
  h.setLoadCount(20);
  while (size >= 3) {
    const uint8_t mode = data[0];
    size_t length = data[1] | static_cast<size_t>(data[2]) << 8;
    data += 3;
    size -= 3;
    const uint8_t* fixed = data;
    if (!(mode & 0x1)) {
      if (size < 22)
        break;
      data += 22;
      size -= 22;
    }
    if (length > size)
      length = size;
    apply(h, mode, fixed, data, length);
    data += length;
    size -= length;
    check(h);
  }
  return 0;
}
