/*
 * Delivers numbered data packets of a stream and keeps them at the sender until they are
 * acknowledged. RDataSender stamps each packet with an increasing index, stores it in an
 * RDataBuffer and sends it over m_dst, which is either the N0 connection or that of a system
 * proxy. When m_dst changes, everything unacknowledged is sent again. RDataReceiver acknowledges
 * on request, filters by one RDataIndex per source node and queues what passes until pop() takes
 * it.
 */
#include "libnode/RDataManager.h"

#include "common/Format.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/EventMgr.h"
#include "libnode/Node.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

// The caller's reference is taken over even though the packet is refused, so it has to be released
// here.
void RDataManager::sendNewData(Packets::P2PStrmRData* packet, bool) {
  LOG_PNC("DP::%s::sendNewData - not supported", m_name);
  packet->release();
}

void RDataManager::onNewDataReceived(Packets::P2PStrmRData&, ASIO::IOStream*) {
  LOG_PNC("DP::%s::onNewDataReceived - not supported", m_name);
}

void RDataManager::onDataAckReceived(const Packets::P2PStrmRDataAck&) {
  LOG_PNC("DP::%s::onDataAckReceived - not supported", m_name);
}

// Accepts indexes strictly in sequence, except that while expectedIdx is 1 a higher start is taken
// as the beginning. A first index of 5 is accepted and moves the expectation to 6; after that 5 is
// refused as a repeat and 8 as a gap.
bool RDataIndex::check(uint32_t sourceNode, uint32_t index) {
  if (index < expectedIdx) {
    LOG_WRN("DP ignore RData from %u, idx %u (expected %u)", sourceNode, index, expectedIdx);
    return false;
  }
  if (index > expectedIdx) {
    if (expectedIdx != 1) {
      LOG_PNC("DP ignore RData from %u, idx %u (expected %u)", sourceNode, index, expectedIdx);
      return false;
    }
    LOG_DBG("Init RDataBuffer with IDX %u", index);
    expectedIdx = index;
  }
  ++expectedIdx;
  return true;
}

RDataBuffer::RDataBuffer() { QRV_LOG(Log::MA2, "RDataBuffer[%p]::RDataBuffer()", static_cast<void*>(this)); }

RDataBuffer::~RDataBuffer() {
  for (auto* packet : m_packets) packet->release();
  QRV_LOG(Log::MA2, "RDataBuffer[%p]::~RDataBuffer()", static_cast<void*>(this));
}

// The buffer takes its own reference, and only for a packet that passed the index check.
bool RDataBuffer::add(Packets::P2PStrmRData& packet) {
  if (!m_expected.check(packet.sourceNode(), packet.rdataIndex())) return false;
  // Only the newest packet keeps its acknowledge request and NoDelay. An acknowledgement covers
  // all lower indexes too, so one for the tail is enough to empty the buffer.
  if (!m_packets.empty()) {
    Packets::P2PStrmRData* tail = m_packets.back();
    tail->setSid(tail->sid(), false);
    tail->setFlags(tail->flags() & ~Utils::IBuffer::NoDelay);
  }
  packet.addRef();
  m_packets.push_back(&packet);
  return true;
}

// Cumulative: with 4, 5 and 6 stored, ack(5) releases 4 and 5 and leaves 6. A repeated or older
// index finds a higher one in front and changes nothing.
void RDataBuffer::ack(uint32_t index) {
  while (!m_packets.empty() && m_packets.front()->rdataIndex() <= index) {
    m_packets.front()->release();
    m_packets.pop_front();
    ++m_ackedCount;
  }
}

void RDataBuffer::retransmitAll(ASIO::IOStream& connection) {
  for (auto* packet : m_packets) {
    LOG_DBG("Retransmit RData %u:%u ...", packet->sourceNode(), packet->rdataIndex());
    // sendBuffer() uses up one reference per call; the buffer keeps its own, so the packet can be
    // sent again later.
    packet->addRef();
    connection.sendBuffer(packet);
  }
}

RDataReceiver::RDataReceiver(SessionImpl* session) : RDataManager("RDataReceiver"), m_session(session) {}

RDataReceiver::~RDataReceiver() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto* packet : m_queue) packet->release();
}

void RDataReceiver::onNewDataReceived(Packets::P2PStrmRData& packet, ASIO::IOStream* connection) {
  // Answered before the index check, so a retransmitted packet that is then dropped as a repeat
  // still gets its acknowledgement and the sender can let go of it.
  if (packet.ackRequested() && connection) {
    auto* ack = new Packets::P2PStrmRDataAck();
    ack->setConferenceId(packet.conferenceId());
    ack->setStreamId(packet.streamId());
    ack->setSourceNode(packet.sourceNode());
    ack->setRDataIndex(packet.rdataIndex());
    connection->sendBuffer(ack);
  }
  if (!m_indexes[packet.sourceNode()].check(packet.sourceNode(), packet.rdataIndex())) return;
  packet.addRef();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(&packet);
  }
  // Raised after m_lock is released, so a handler may call pop() directly.
  if (m_session) m_session->events().onStrmRData(packet.conferenceId(), packet.streamId());
}

// The queue's reference passes to the caller, who must release the packet. Null means the queue is
// empty.
Packets::P2PStrmRData* RDataReceiver::pop() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_queue.empty()) return nullptr;
  Packets::P2PStrmRData* packet = m_queue.front();
  m_queue.pop_front();
  return packet;
}

size_t RDataReceiver::queued() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_queue.size();
}

RDataSender::RDataSender(Stream& stream)
    : RDataManager("RDataSender"), m_stream(stream), m_myNodeId(stream.session().getMyNodeId()) {
  findSystemProxy(0);
}

// Takes over the caller's reference: it goes to sendBuffer(), or is released when there is no
// connection.
void RDataSender::sendNewData(Packets::P2PStrmRData* packet, bool ackRequested) {
  packet->setConferenceId(m_stream.conferenceId());
  packet->setStreamId(m_stream.streamId());
  packet->setSourceNode(m_myNodeId);
  packet->setRDataIndex(m_nextIdx++);
  if (ackRequested) {
    packet->setSid(packet->sid(), true);
    packet->setFlags(packet->flags() | Utils::IBuffer::NoDelay);
  }
  // Stored before the connection is checked, so a packet that cannot go out now is sent by the
  // next resend().
  m_buffer.add(*packet);
  if (m_dst) {
    m_dst->sendBuffer(packet);
    return;
  }
  LOG_WRN("No connection for send RData packet");
  packet->release();
}

void RDataSender::onDataAckReceived(const Packets::P2PStrmRDataAck& packet) { m_buffer.ack(packet.rdataIndex()); }

void RDataSender::dump(std::string& text) {
  Utils::format(text, "  Packets in RDataSender: %u\r\n", static_cast<uint32_t>(m_buffer.count()));
  Utils::format(text, "  Last packet IDX in RDataSender: %u\r\n", m_buffer.lastIndex());
}

void RDataSender::resend() {
  if (m_dst) m_buffer.retransmitAll(*m_dst);
}

// A new N0 connection replaces whatever is in use, a system proxy included. The loss of one
// matters only if it was the destination; then a proxy is looked for.
void RDataSender::onConnectionChanged(const std::shared_ptr<ASIO::IOStream>& oldConnection,
                                      const std::shared_ptr<ASIO::IOStream>& newConnection) {
  if (m_stream.closed()) return;
  if (newConnection) {
    LOG_DBG("DP::%s[%p] replace dst connection %p to N0 connection %p", name(), static_cast<void*>(this),
            static_cast<void*>(m_dst.get()), static_cast<void*>(newConnection.get()));
    m_dst = newConnection;
  } else if (oldConnection != m_dst) {
    LOG_DBG("DP::%s[%p] ignore lost N0 dst connection %p, we use %p", name(), static_cast<void*>(this),
            static_cast<void*>(oldConnection.get()), static_cast<void*>(m_dst.get()));
    return;
  } else {
    LOG_DBG("DP::%s[%p] lost N0 dst connection %p", name(), static_cast<void*>(this),
            static_cast<void*>(oldConnection.get()));
    m_dst.reset();
  }
  if (!m_dst) findSystemProxy(0);
  // Packets given to the former connection may not have arrived, so all unacknowledged ones are
  // repeated; the receiver drops duplicates by index.
  resend();
}

void RDataSender::onSysProxyConnection(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& oldConnection,
                                       std::shared_ptr<ASIO::IOStream> newConnection) {
  if (m_stream.closed()) return;
  // A proxy without a level for this stream is treated as if its connection were lost; the
  // parameter is a copy, so resetting it does not affect the caller.
  if (m_stream.nodeMap().levelOf(nodeId) < 0) {
    LOG_DBG("System proxy not ready for stream %u", m_stream.streamId());
    newConnection.reset();
  }
  // A destination other than this proxy's old connection, such as N0, stays in use. With no
  // destination at all the new connection is considered.
  if (oldConnection != m_dst && m_dst) return;
  if (newConnection) {
    LOG_DBG("DP::%s[%p] update system proxy connection from %p to %p", name(), static_cast<void*>(this),
            static_cast<void*>(m_dst.get()), static_cast<void*>(newConnection.get()));
    m_dst = std::move(newConnection);
  } else {
    LOG_DBG("DP::%s[%p] lost system proxy connection %p", name(), static_cast<void*>(this),
            static_cast<void*>(m_dst.get()));
    m_dst.reset();
    // The node just given up is excluded, so the search cannot return it again.
    findSystemProxy(nodeId);
  }
  resend();
}

// Sets m_dst only when a proxy with level 0 or higher is found and otherwise leaves it as it was,
// so callers reset a lost connection first. The proxy may have no connection, in which case m_dst
// ends up empty.
void RDataSender::findSystemProxy(uint32_t excludedNodeId) {
  RefObj::Ptr conference = m_stream.session().cnfManager().getConference(m_stream.conferenceId());
  if (!conference) {
    LOG_PNC("Conference %u not found", m_stream.conferenceId());
    return;
  }
  RefObj::Ptr proxy = conference.as<Conference>()->nodeList().getSystemProxy(excludedNodeId);
  if (proxy && m_stream.nodeMap().levelOf(proxy.as<Node>()->id()) >= 0) {
    m_dst = proxy.as<Node>()->connection();
    if (m_dst) LOG_DBG("DP::%s[%p] use system proxy connection %p", name(), static_cast<void*>(this),
                       static_cast<void*>(m_dst.get()));
    return;
  }
  LOG_WRN("System proxy not found for conference %u, or system proxy not joined to stream %u (sp: %p)",
          m_stream.conferenceId(), m_stream.streamId(), static_cast<const void*>(proxy.get()));
}

}  // namespace DP
