/*
 * Keeps, for each receiving node, where its stream comes from, with lookups that return fixed
 * defaults instead of inserting an entry, and a locked table of link reports that are copied in
 * and out.
 */
#include "libnode/StrmNodeMap.h"

namespace DP {

void StrmNodeMap::update(uint32_t ln, uint32_t sn, int32_t level, uint32_t delay) {
  // Both values must match: sn 0 with any other level is stored like a normal entry. Erasing an ln
  // that is not in the map does nothing.
  if (sn == 0 && level == -1) {
    erase(ln);
    return;
  }
  (*this)[ln] = SNMEntry{ln, sn, level, delay};
}

uint32_t StrmNodeMap::seederOf(uint32_t ln) const {
  auto it = find(ln);
  return it == end() ? 0 : it->second.sn;
}

int32_t StrmNodeMap::levelOf(uint32_t ln) const {
  auto it = find(ln);
  return it == end() ? -1 : it->second.level;
}

uint32_t StrmNodeMap::delayOf(uint32_t ln) const {
  auto it = find(ln);
  return it == end() ? 1000000 : it->second.delay;
}

N2NEntry N2NMap::get(uint32_t nodeId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(nodeId);
  return it == m_entries.end() ? N2NEntry{} : it->second;
}

void N2NMap::set(uint32_t nodeId, const N2NEntry& entry) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_entries[nodeId] = entry;
}

}  // namespace DP
