// The upload limits of a session: one balance of free upload slots, taken by
// the stream data managers while they serve subscribers and given back when
// they let them go. Freed slots are announced to the peers.
//
// Threads: the session's processor.
#pragma once

#include <cstdint>
#include <functional>

namespace DP {

class SessionImpl;

namespace Packets {
class BasePacket;
}

class Limits {
 public:
  // Hands one packet (its reference included) to every active node that has
  // a peer-to-peer connection.
  using SendToActive = std::function<void(Packets::BasePacket*)>;

  // Announces through the session's path finder.
  Limits(SessionImpl& session, int32_t balance);
  // Announces through sendToActive; for a session-less owner such as a test.
  Limits(SendToActive sendToActive, int32_t balance);
  ~Limits();
  Limits(const Limits&) = delete;
  Limits& operator=(const Limits&) = delete;

  // Adds a signed delta; when the balance goes from below 1 to above 0 the
  // new balance is announced in a P2PLimitsInfo.
  void change(int32_t delta);
  // The reason a stream declines a new subscriber for lack of slots: 2 when
  // none is free, 0 when it may be served. A system proxy is always served.
  uint32_t declineReason(bool systemProxy) const { return balance < 1 && !systemProxy ? 2 : 0; }

  // Free upload slots; may go below 0. Users read it and lower it directly
  // (without announcement) when they take a slot.
  int32_t balance;

 private:
  SendToActive m_sendToActive;
};

}  // namespace DP
