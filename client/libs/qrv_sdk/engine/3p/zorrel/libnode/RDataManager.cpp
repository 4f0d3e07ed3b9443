#include "libnode/RDataManager.h"

#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/Node.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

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

RDataSender::RDataSender(Stream& stream) : RDataManager("RDataSender"), m_stream(stream) { findSystemProxy(0); }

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
}

void RDataSender::onSysProxyConnection(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& oldConnection,
                                       std::shared_ptr<ASIO::IOStream> newConnection) {
  if (m_stream.closed()) return;
  if (m_stream.nodeMap().levelOf(nodeId) < 0) {
    LOG_DBG("System proxy not ready for stream %u", m_stream.streamId());
    newConnection.reset();
  }
  if (oldConnection != m_dst && m_dst) return;
  if (newConnection) {
    LOG_DBG("DP::%s[%p] update system proxy connection from %p to %p", name(), static_cast<void*>(this),
            static_cast<void*>(m_dst.get()), static_cast<void*>(newConnection.get()));
    m_dst = std::move(newConnection);
  } else {
    LOG_DBG("DP::%s[%p] lost system proxy connection %p", name(), static_cast<void*>(this),
            static_cast<void*>(m_dst.get()));
    m_dst.reset();
    findSystemProxy(nodeId);
  }
}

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
