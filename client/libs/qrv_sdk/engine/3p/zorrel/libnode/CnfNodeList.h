// The members of one conference with their seed priorities and the declines
// they gave this client. The nodes themselves belong to the path finder;
// every listing holds one use of its node.
//
// Threads: changed on the session's processor; m_lock guards the map, which
// other threads read through the session.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "common/RefObj.h"

namespace DP {

class Node;
class SessionImpl;

// A node as one conference lists it; a copy is what the streams keep of
// their seeders.
struct CnfNode {
  RefObj::Ptr node;  // DP::Node; empty for none
  uint32_t seedPriority = 0;
  uint32_t declineReason = 0;
  uint32_t declineExpired = 0;  // seconds of uptime
  Node* get() const;
  explicit operator bool() const { return static_cast<bool>(node); }
};

class CnfNodeList {
 public:
  explicit CnfNodeList(SessionImpl& session) : m_session(session) {}
  ~CnfNodeList() { clear(); }
  CnfNodeList(const CnfNodeList&) = delete;
  CnfNodeList& operator=(const CnfNodeList&) = delete;

  // The listed entry (added set to false); else, when added is true, the
  // node from the path finder listed with this priority; else empty.
  CnfNode getOrAdd(uint32_t nodeId, bool& added, uint32_t seedPriority);
  // Takes the entry out; empty when the node is not listed.
  CnfNode remove(uint32_t nodeId);
  CnfNode find(uint32_t nodeId) const;
  // The lowest seed priority, system proxies and the excluded id skipped;
  // ties go to the lower id; 0 for none.
  uint32_t bestSeeder(uint32_t excludeNodeId) const;
  bool amIBestSeeder(uint32_t excludeNodeId) const;
  // The first system proxy by id other than the excluded one.
  RefObj::Ptr getSystemProxy(uint32_t excludeNodeId) const;
  void setDecline4(uint32_t nodeId, uint32_t reason, uint32_t expired);
  // Every listed node loses one use.
  void clear();
  void dump(std::string& text) const;
  size_t size() const;

 private:
  SessionImpl& m_session;
  mutable std::mutex m_lock;
  std::map<uint32_t, CnfNode> m_entries;  // guarded by m_lock
};

}  // namespace DP
