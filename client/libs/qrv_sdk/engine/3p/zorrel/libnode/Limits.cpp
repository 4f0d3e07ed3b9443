/*
 * Keeps the balance of upload slots and tells the peers when it turns positive again.
 */
#include "libnode/Limits.h"

#include <utility>

#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"

namespace DP {

// The sender captures the session by reference, so the session must outlive this object.
Limits::Limits(SessionImpl& session, int32_t initial)
    : Limits([&session](Packets::BasePacket* packet) { session.pathFinder().sendToActive(packet); },
             initial) {}

Limits::Limits(SendToActive sendToActive, int32_t initial)
    : balance(initial), m_sendToActive(std::move(sendToActive)) {
  QRV_LOG(Log::MA1, "Limits::Limits()");
}

Limits::~Limits() { QRV_LOG(Log::MA1, "Limits::~Limits()"); }

void Limits::change(int32_t delta) {
  const int32_t old = balance;
  balance = old + delta;
  // Only the crossing is announced: -1 plus 2 sends 1, while 1 plus 1 stays silent.
  if (old < 1 && balance > 0) m_sendToActive(new Packets::P2PLimitsInfo(balance));
}

}  // namespace DP
