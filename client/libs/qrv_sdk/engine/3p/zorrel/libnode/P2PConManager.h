// The session's peer-to-peer connections. None are made yet; stopping has
// nothing to close.
//
// Threads: the session's processor.
#pragma once

namespace DP {

class SessionImpl;

class P2PConManager {
 public:
  explicit P2PConManager(SessionImpl& session) : m_session(session) {}
  // Closes every peer-to-peer connection.
  void stop() {}
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
};

}  // namespace DP
