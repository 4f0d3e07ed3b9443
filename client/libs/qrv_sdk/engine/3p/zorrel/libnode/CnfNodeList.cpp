/*
 * Keeps a conference's members as CnfNode entries by node id. Lookups return copies, which share
 * the node but not later changes to the priority or decline fields. Each listing stands for one
 * use of its node: clear gives those uses back itself, while remove leaves that to its caller.
 */
#include "libnode/CnfNodeList.h"

#include <vector>

#include "common/Format.h"
#include "common/Logger.h"
#include "libnode/Node.h"
#include "libnode/PathFinder.h"
#include "libnode/SeederRules.h"
#include "libnode/SessionImpl.h"

namespace DP {

Node* CnfNode::get() const { return node.as<Node>(); }

// added works both ways: true on entry permits listing, false on return means the node was already
// there. With added true, a first call with priority 5 lists the node and leaves added true; a
// second call with 7 returns the entry still at 5 and sets added to false.
CnfNode CnfNodeList::getOrAdd(uint32_t nodeId, bool& added, uint32_t seedPriority) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_entries.find(nodeId);
    if (it != m_entries.end()) {
      added = false;
      return it->second;
    }
  }
  if (!added) return CnfNode();
  CnfNode entry;
  // The path finder is called without m_lock. Nothing else lists the node between the two locked
  // sections because changes are made on the processor only.
  entry.node = m_session.pathFinder().getNode(nodeId, true);
  entry.seedPriority = seedPriority;
  std::lock_guard<std::mutex> guard(m_lock);
  m_entries[nodeId] = entry;
  return entry;
}

// The use held by the listing is not given back here; Conference::onNodeLeave calls decUseCount on
// the returned entry.
CnfNode CnfNodeList::remove(uint32_t nodeId) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(nodeId);
  if (it == m_entries.end()) return CnfNode();
  CnfNode entry = it->second;
  m_entries.erase(it);
  return entry;
}

CnfNode CnfNodeList::find(uint32_t nodeId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(nodeId);
  return it == m_entries.end() ? CnfNode() : it->second;
}

uint32_t CnfNodeList::bestSeeder(uint32_t excludeNodeId) const {
  std::map<uint32_t, SeederListEntry> entries;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [id, entry] : m_entries)
      entries[id] = SeederListEntry{entry.seedPriority, entry.get()->isSysProxy()};
  }
  // The choice is made on a copy, outside the lock. The DP:: prefix is needed because the plain
  // name would find this member function.
  return DP::bestSeeder(entries, excludeNodeId);
}

bool CnfNodeList::amIBestSeeder(uint32_t excludeNodeId) const {
  return m_session.getMyNodeId() == bestSeeder(excludeNodeId);
}

RefObj::Ptr CnfNodeList::getSystemProxy(uint32_t excludeNodeId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  // The map runs in ascending id order, so the lowest matching id wins. The proxy may have no
  // link, so callers check connection() themselves.
  for (const auto& [id, entry] : m_entries)
    if (id != excludeNodeId && entry.get()->isSysProxy()) return entry.node;
  return RefObj::Ptr();
}

void CnfNodeList::setDecline4(uint32_t nodeId, uint32_t reason, uint32_t expired) {
  LOG_DBG("Set Decline for CnfNode %u, reason: %u, expired: %u ...", nodeId, reason, expired);
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(nodeId);
  if (it == m_entries.end()) {
    LOG_PNC("CnfNodeList::setDecline4() - node %u not found!", nodeId);
    return;
  }
  // Changes the stored entry only; copies handed out earlier keep their old decline values.
  it->second.declineReason = reason;
  it->second.declineExpired = expired;
}

void CnfNodeList::clear() {
  std::map<uint32_t, CnfNode> entries;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Swapping empties the list first, so decUseCount runs unlocked and a second clear, such as
    // the destructor's, gives no use back twice.
    entries.swap(m_entries);
  }
  for (auto& [id, entry] : entries) entry.get()->decUseCount();
}

void CnfNodeList::dump(std::string& text) const {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& [id, entry] : m_entries)
    Utils::format(text, "  Node %u '%s', seed priority: %u\r\n", id, entry.get()->name().c_str(), entry.seedPriority);
}

size_t CnfNodeList::size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries.size();
}

}  // namespace DP
