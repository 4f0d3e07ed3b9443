// The session's peer-to-peer listening port. It does not listen yet: it binds
// no port, so the client announces port 0 in its Hello.
//
// Threads: the session's processor.
#pragma once

#include <cstdint>

namespace DP {

class SessionImpl;

class P2PListener {
 public:
  explicit P2PListener(SessionImpl& session) : m_session(session) {}
  // Binds and listens; throws std::exception when the port cannot be opened.
  void start() {}
  void stop() {}
  // The bound port, 0 when none.
  uint16_t getLocalPort() const { return 0; }
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
};

}  // namespace DP
