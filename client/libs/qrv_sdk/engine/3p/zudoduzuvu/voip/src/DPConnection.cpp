#include "voip/src/DPConnection.h"

#include <algorithm>
#include <memory>

#include "common/EventLoop.h"
#include "common/Logger.h"

namespace gn {

DPTransportStat::DPTransportStat() : m_counters(MTE::makeRef<MTE::TCPStats>()) {
  QRV_LOG(Log::MA1, "DPTransportStat::DPTransportStat(%p)", static_cast<void*>(this));
}

DPTransportStat::~DPTransportStat() {
  QRV_LOG(Log::MA1, "DPTransportStat::~DPTransportStat(%p)", static_cast<void*>(this));
}

bool DPTransportStat::isDirectoAllowed(uint32_t kind) {
  if (kind == 1) return m_score1 >= 0;
  if (kind == 2) return m_score2 >= 0;
  LOG_PNC("DPTransportStat[%p]:isDirectoAllowed(%u) - unknown connection type", static_cast<void*>(this), kind);
  return true;
}

void DPTransportStat::increase() {
  m_score1 = std::min(m_score1 + 1, kMaxScore);
  m_score2 = std::min(m_score2 + 2, kMaxScore);
  LOG_INF("DPTransportStat[%p] updated (+) to %i, %i", static_cast<void*>(this), m_score1, m_score2);
}

bool DPTransportStat::leaveTrial(DPConnection* connection) {
  if (connection == m_connection1) {
    m_connection1 = nullptr;
    return true;
  }
  if (connection == m_connection2) {
    m_connection2 = nullptr;
    return true;
  }
  return false;
}

void DPTransportStat::onConnectionError(DPConnection* connection) {
  if (!connection || !leaveTrial(connection)) return;
  if (connection->viaGateway()) {
    increase();
    return;
  }
  m_score1 = std::max(m_score1 - 1, kMinScore);
  m_score2 = std::max(m_score2 - 1, kMinScore);
  LOG_INF("DPTransportStat[%p] updated (-) to %i, %i", static_cast<void*>(this), m_score1, m_score2);
}

void DPTransportStat::reset() {
  m_connection1 = m_connection2 = nullptr;
  m_score1 = std::max(m_score1, 0);
  m_score2 = std::max(m_score2, 0);
  LOG_INF("DPTransportStat[%p] reset to %i, %i", static_cast<void*>(this), m_score1, m_score2);
}

DPConnection::DPConnection(MTE::TCPStats* counters, bool viaGateway, ASIO::EventLoop& loop,
                           Protocols::IProtocol* protocol)
    : MediaClientConnection(counters, loop, protocol, "DPConnection"),
      m_viaGateway(viaGateway),
      m_approvalTimer(loop.m_ioService) {}

DPConnection::~DPConnection() {
  m_approvalTimer.cancel();
  if (m_stat) m_stat->leaveTrial(this);
}

void DPConnection::setTransportStat(DPTransportStat* stat, uint32_t kind) {
  if (m_stat) m_stat->leaveTrial(this);
  m_stat = MTE::Ref<DPTransportStat>(stat);
  m_kind = kind;
  if (m_stat) {
    if (kind == 1)
      m_stat->m_connection1 = this;
    else if (kind == 2)
      m_stat->m_connection2 = this;
    else
      LOG_PNC("DPTransportStat[%p] can't assign connection %p with type %u", static_cast<void*>(m_stat.get()),
              static_cast<void*>(this), kind);
  }
  m_approvalTimer.cancel();
  m_approvalTimer.expires_after(m_trialPeriod);
  // A connection owned by a shared pointer stays alive for the handler; one
  // that is not (a test's) cancels the timer when it goes.
  std::weak_ptr<ASIO::IOStream> weak = weak_from_this();
  const bool shared = !weak.expired();
  m_approvalTimer.async_wait([this, weak, shared](const boost::system::error_code& ec) {
    if (ec == boost::asio::error::operation_aborted) return;
    if (shared) {
      std::shared_ptr<ASIO::IOStream> alive = weak.lock();
      if (!alive) return;
      approve(ec);
      return;
    }
    approve(ec);
  });
}

void DPConnection::approve(const boost::system::error_code& ec) {
  if (ec || !m_stat) return;
  LOG_DBG("Try approve DPConnection[%p]", static_cast<void*>(this));
  if (!m_stat->leaveTrial(this)) return;
  if (!m_viaGateway) m_stat->increase();
}

void DPConnection::leaveTrial() {
  if (!m_stat) return;
  m_stat->leaveTrial(this);
  m_approvalTimer.cancel();
}

void DPConnection::close() {
  leaveTrial();
  MediaClientConnection::close();
}

void DPConnection::onProtocolError(uint32_t op, const ASIO::Error& error) {
  if (m_stat) m_stat->onConnectionError(this);
  MediaClientConnection::onProtocolError(op, error);
}

void DPConnection::onIOError(uint32_t op, const ASIO::Error& error) {
  if (m_stat) m_stat->onConnectionError(this);
  MediaClientConnection::onIOError(op, error);
}

}  // namespace gn
