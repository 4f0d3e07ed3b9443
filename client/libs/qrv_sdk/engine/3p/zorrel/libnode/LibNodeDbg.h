// The session's plug-in of the application debug console. It has no
// commands yet; the client makes it when the session starts and deletes it
// when the session stops.
//
// Threads: the session's processor.
#pragma once

namespace DP {

class SessionImpl;

class LibNodeDbg {
 public:
  explicit LibNodeDbg(SessionImpl& session) : m_session(session) {}
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
};

}  // namespace DP
