// The nodes a session knows and the ways to reach them. No node is known yet:
// every lookup answers null.
//
// Threads: the session's processor.
#pragma once

#include <cstdint>

#include "common/RefObj.h"

namespace DP {

class SessionImpl;

class PathFinder {
 public:
  explicit PathFinder(SessionImpl& session) : m_session(session) {}
  // The node with this id, never created here; null when unknown.
  RefObj::Ptr findNode(uint32_t /*nodeId*/) const { return RefObj::Ptr(); }
  // Disconnects every known node and forgets them.
  void disconnectAll() {}
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
};

}  // namespace DP
