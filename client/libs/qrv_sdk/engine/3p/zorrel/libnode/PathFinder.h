// The nodes a session knows and the ways to reach them. No node is known yet:
// every lookup answers null.
//
// Threads: the session's processor.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "libdp/BasePacket.h"

namespace DP {

class SessionImpl;

class PathFinder {
 public:
  explicit PathFinder(SessionImpl& session) : m_session(session) {}
  // The node with this id, never created here; null when unknown.
  RefObj::Ptr findNode(uint32_t /*nodeId*/) const { return RefObj::Ptr(); }
  // Disconnects every known node and forgets them.
  void disconnectAll() {}
  // Sends the packet (its reference included) on the connection of every
  // active node that has one; with no node known it is dropped.
  void sendToActive(Packets::BasePacket* packet) { packet->release(); }
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
};

}  // namespace DP
