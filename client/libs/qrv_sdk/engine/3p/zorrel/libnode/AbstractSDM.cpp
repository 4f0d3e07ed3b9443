/*
 * Supplies the defaults a data manager inherits: plain Subscriber objects, a ready check before
 * sendToSubscriber() passes a packet on to send(), and log lines for ignored and lost packets.
 */
#include "libnode/AbstractSDM.h"

#include <utility>

#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"

namespace DP {

Subscriber::Subscriber(std::shared_ptr<ASIO::IOStream> c, uint32_t version)
    : connection(std::move(c)), peerVersion(version) {
  s_live.fetch_add(1, std::memory_order_relaxed);
}

Subscriber::~Subscriber() { s_live.fetch_sub(1, std::memory_order_relaxed); }

Subscriber* AbstractSDM::newSubscriber(std::shared_ptr<ASIO::IOStream> connection, uint32_t peerVersion) {
  return new Subscriber(std::move(connection), peerVersion);
}

void AbstractSDM::addLocalData(Packets::P2PStrmData&, bool) {}

void AbstractSDM::send(Subscriber& subscriber, Packets::P2PStrmData& packet) {
  if (packet.dataIndex() != 0) subscriber.lastSentIdx = packet.dataIndex();
  // sendBuffer() uses up one reference, so one is added for it and the caller's own stays intact.
  packet.addRef();
  subscriber.connection->sendBuffer(&packet);
}

bool AbstractSDM::sendToSubscriber(Subscriber& subscriber, Packets::P2PStrmData& packet) {
  if (!subscriber.ready) return false;
  send(subscriber, packet);
  return true;
}

void AbstractSDM::onIgnorePacket(Packets::P2PStrmData& packet, uint32_t lastIdx) {
  LOG_WRN("AbstractSDM::onIgnorePacket() - ignore packet (packet IDX: %u, last received IDX: %u)",
          packet.dataIndex(), lastIdx);
}

// BaseStream::dispatch() passes the last index received and the one just arrived, both exclusive:
// (7, 10) means 8 and 9 are missing.
void AbstractSDM::onDataLost(uint32_t from, uint32_t to) { LOG_WRN("AbstractSDM::onDataLost(%u, %u)", from, to); }

}  // namespace DP
