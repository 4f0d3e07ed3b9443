/*
 * Maps chain positions to stable receive slots. route first settles who keeps a slot, then places
 * newcomers, then prunes old entries, comparing the new chain with the previous one throughout.
 * routedChain turns the result into slot order on demand, and the queries read the entries and
 * both stored chains.
 */
#include "voip/vie/StreamsRouter.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/Logger.h"

namespace gn {
namespace ViE {

void StreamsRouter::logEntries(const char* title) const {
  std::string text = title;
  for (const auto& [peer, e] : m_entries)
    text += "[" + std::to_string(peer) + ":" + std::to_string(e.position) + "=>" + std::to_string(e.slot) + "] ";
  LOG_EVT("%s", text.c_str());
}

void StreamsRouter::route(const PresentersChain& chain) {
  const std::vector<uint32_t>& items = chain.streams;
  const size_t n = items.size();
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::EVT)) {
    std::string text = "[chain#1] ";
    for (uint32_t id : items) text += "[" + std::to_string(id) + "] ";
    LOG_EVT("%s", text.c_str());
  }
  // Slots run from 1 to n - 1, so slots given out for another length may not fit this chain.
  if (n != m_lastChain.streams.size()) m_entries.clear();
  logEntries("[state#1] ");

  std::set<uint32_t> free;
  for (uint32_t slot = 1; slot < n; ++slot) free.insert(slot);

  // Known presenters keep their slots. A slot also held by presenters that
  // stay in the chain is contested: they all keep it; otherwise one
  // presenter of the new chain keeps it and the others lose it.
  for (size_t i = 1; i < n; ++i) {
    const uint32_t id = items[i];
    auto entry = m_entries.find(id);
    if (id == 0 || entry == m_entries.end()) continue;
    const uint32_t slot = entry->second.slot;
    // A failed erase means an earlier item already settled this slot, so each slot is settled
    // once.
    if (!free.erase(slot)) continue;
    bool contested = false;
    std::vector<uint32_t> removal;
    for (const auto& [peer, e] : m_entries) {
      if (e.slot != slot) continue;
      // Chains [0,5,6], [0,7,6], [0,5,7]: at the third, 5 and 7 both hold slot 1. 7 is in the last
      // two chains and keeps it; 5 loses its entry and takes slot 2 below.
      if (chain.streamIndexOf(peer) > 0 && m_lastChain.streamIndexOf(peer) > 0)
        contested = true;
      else
        removal.push_back(peer);
    }
    if (removal.empty()) continue;
    if (!contested) {
      for (auto it = removal.begin(); it != removal.end(); ++it) {
        if (chain.streamIndexOf(*it) > 0) {
          // The erase invalidates the iterator, so the loop has to end here.
          removal.erase(it);
          break;
        }
      }
    }
    for (uint32_t peer : removal) m_entries.erase(peer);
  }

  logEntries("[state#2] ");
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::EVT)) {
    std::string text = " FREE: ";
    for (uint32_t slot : free) text += "[" + std::to_string(slot) + "]";
    LOG_EVT("%s", text.c_str());
  }

  // A separate pass, so that a newcomer early in the chain cannot take the slot of a known
  // presenter further on.
  for (size_t i = 1; i < n; ++i) {
    const uint32_t id = items[i];
    if (id == 0) continue;
    auto entry = m_entries.find(id);
    if (entry != m_entries.end()) {
      entry->second.position = static_cast<uint32_t>(i);
    } else if (!free.empty()) {
      const uint32_t slot = *free.begin();
      free.erase(free.begin());
      m_entries[id] = Entry{id, static_cast<uint32_t>(i), slot};
    } else {
      LOG_FLT("There's no free slot for chain's item(%u,%zu)", id, i);
    }
  }

  // A presenter who left keeps its entry for one more route.
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (m_lastChain.streamIndexOf(it->first) < 0 && chain.streamIndexOf(it->first) < 0)
      it = m_entries.erase(it);
    else
      ++it;
  }
  // Has to follow the pruning, which still needs the previous chain.
  m_lastChain = chain;
  m_computed = true;
  logEntries("[state#3] ");
}

const PresentersChain& StreamsRouter::routedChain() {
  if (!m_computed) return m_routed;
  m_routed = m_lastChain;
  const size_t n = m_lastChain.streams.size();
  for (size_t slot = 1; slot < n; ++slot) {
    uint32_t shown = 0;
    for (const auto& [peer, e] : m_entries) {
      // The chain test skips a departed presenter whose leftover entry shares the slot with its
      // successor.
      if (e.slot == slot && m_lastChain.streamIndexOf(peer) > 0) {
        shown = peer;
        break;
      }
    }
    m_routed.streams[slot] = shown;
  }
  // Entries change only in route, so this stays valid until the next one.
  m_computed = false;
  return m_routed;
}

int32_t StreamsRouter::slotForPosition(int32_t position) const {
  if (position < 0 || static_cast<size_t>(position) >= m_lastChain.streams.size()) return -1;
  // Vacant positions give -1, since id 0 never gets an entry.
  auto entry = m_entries.find(m_lastChain.streams[static_cast<size_t>(position)]);
  return entry == m_entries.end() ? -1 : static_cast<int32_t>(entry->second.slot);
}

// A presenter who just left still reports its old position until its entry is pruned.
int32_t StreamsRouter::positionOf(uint32_t peerId) const {
  auto entry = m_entries.find(peerId);
  return entry == m_entries.end() ? -1 : static_cast<int32_t>(entry->second.position);
}

uint32_t StreamsRouter::activeMask(bool primaryActive, uint32_t count) const {
  uint32_t mask = 0;
  uint32_t bits = 0;
  // Positions beyond the routed copy are not counted, so the mask stays 0 until routedChain has
  // filled it.
  const size_t limit = std::min(m_routed.streams.size(), m_lastChain.streams.size());
  for (uint32_t position = 0; position < kMaxPositions && bits < count; ++position) {
    if (position >= limit) break;
    const uint32_t id = m_lastChain.streams[position];
    const bool active = position == 0 ? primaryActive || id != 0 : id != 0;
    if (!active) continue;
    // For [0,5,0,7] with primaryActive, a count of 8 gives 1 + 2 + 8 = 11; a count of 2 stops at
    // 3.
    mask |= 1u << position;
    ++bits;
  }
  return mask;
}

}  // namespace ViE
}  // namespace gn
