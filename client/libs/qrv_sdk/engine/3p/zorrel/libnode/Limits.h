// The upload limits of a session: how many peers it may seed to at once.
// So far only the number of slots it was made with.
//
// Threads: made and destroyed with its session.
#pragma once

#include <cstdint>

namespace DP {

class SessionImpl;

class Limits {
 public:
  Limits(SessionImpl& session, uint32_t slots) : m_session(session), m_slots(slots) {}
  uint32_t slots() const { return m_slots; }
  SessionImpl& session() { return m_session; }

 private:
  SessionImpl& m_session;
  const uint32_t m_slots;
};

}  // namespace DP
