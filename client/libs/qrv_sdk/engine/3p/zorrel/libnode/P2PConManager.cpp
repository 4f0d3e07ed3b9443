/*
 * Moves each connection request between two containers: m_pending for running attempts and
 * m_waiting for those without a slot. tryConnectTo() files a request, and start() opens its link
 * with an initiating P2PProtocol, which reports back through the on... methods. requestDone()
 * turns a finished handshake or a closed link into a free slot for the oldest waiting request. The
 * path finder is asked for the node afresh at each step, since it may be gone by then.
 */
#include "libnode/P2PConManager.h"

#include <vector>

#include "common/IOStream.h"
#include "common/Logger.h"
#include "libnode/NetworkManager.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"

namespace DP {

P2PConManager::P2PConManager(SessionImpl& session) : m_session(session) {
  QRV_LOG(Log::MA1, "DP::P2PConManager::P2PConManager()");
}

P2PConManager::~P2PConManager() { QRV_LOG(Log::MA1, "DP::P2PConManager::~P2PConManager()"); }

// The links are locked into a local list and both containers emptied before the first close(), so
// a close that leads back into requestDone() finds nothing waiting to start.
void P2PConManager::stop() {
  std::vector<std::shared_ptr<ASIO::IOStream>> underWay;
  for (auto& [node, request] : m_pending)
    if (std::shared_ptr<ASIO::IOStream> link = request->connection.lock()) underWay.push_back(std::move(link));
  m_pending.clear();
  m_waiting.clear();
  for (auto& link : underWay) link->close();
}

void P2PConManager::tryConnectTo(uint32_t node, uint32_t key, uint32_t address, uint16_t port,
                                 bool isSystemProxy) {
  if (m_pending.count(node)) {
    QRV_LOG(Log::DG2, "P2PConManager::tryConnectTo() - %u found in pending list", node);
    return;
  }
  if (m_waiting.contains(node)) {
    QRV_LOG(Log::DG2, "P2PConManager::tryConnectTo() - %u found in CR queue", node);
    return;
  }
  auto request = std::make_unique<CR>(CR{node, key, address, port, isSystemProxy, {}});
  // A system proxy starts even without a free slot, so m_pending can exceed kMaxPending: with 15
  // attempts running, a proxy becomes the 16th while an ordinary node waits.
  if (m_pending.size() < kMaxPending || isSystemProxy) {
    start(std::move(request));
    return;
  }
  QRV_LOG(Log::DG2, "P2PConManager::tryConnectTo() - add node %u to CR queue", node);
  m_waiting.insert(node, std::shared_ptr<CR>(request.release()));
}

void P2PConManager::start(std::unique_ptr<CR> request) {
  RefObj::Ptr found = m_session.pathFinder().findNode(request->node);
  if (!found || !found.as<Node>()->isConnectCandidate()) {
    QRV_LOG(Log::DG2, "Cancel connection request to node %u", request->node);
    return;
  }
  LOG_DBG("Try connect to node %u", request->node);
  auto* protocol = new P2PProtocol(m_session, P2PProtocol::kInitiated);
  protocol->setPeer(request->node, request->key);
  const uint32_t node = request->node;
  const uint32_t mode = request->isSystemProxy ? NetworkManager::kSystemProxy : NetworkManager::kNode;
  const uint32_t address = request->address;
  const uint16_t port = request->port;
  // Recorded before the link is opened, because an attempt that fails inside openConnection() ends
  // through requestDone(), which has to find it. The fields are copied above since request is
  // empty after this move.
  m_pending[node] = std::move(request);
  std::shared_ptr<ASIO::IOStream> link = m_session.openConnection(
      address, port, found.as<Node>()->fingerprint(), found.as<Node>()->gateway(), kConnectTimeoutSec, mode, protocol);
  // A link that failed at once has already ended its request.
  auto pending = m_pending.find(node);
  if (pending != m_pending.end()) pending->second->connection = link;
}

void P2PConManager::requestDone(uint32_t node, ASIO::IOStream* connection) {
  auto* protocol = connection ? dynamic_cast<P2PProtocol*>(connection->getProtocol()) : nullptr;
  // Accepted links hold no slot, so their end leaves a running attempt to the same node in place.
  if (!protocol || protocol->role() != P2PProtocol::kInitiated) return;
  m_pending.erase(node);
  // Loops because start() may drop a request whose node is gone and leave the slot free. If a
  // proxy had raised the count to 16, one ending makes it 15 and nothing starts yet.
  while (m_pending.size() < kMaxPending && !m_waiting.empty()) {
    std::shared_ptr<CR> oldest = m_waiting.tail().second;
    m_waiting.removeTail();
    start(std::make_unique<CR>(*oldest));
  }
}

void P2PConManager::onLinkConnected(uint32_t node, ASIO::IOStream* stream) {
  auto pending = m_pending.find(node);
  if (pending == m_pending.end() || !stream) return;
  pending->second->connection = stream->weak_from_this();
}

bool P2PConManager::onHandShakeFinished(uint32_t node, const std::shared_ptr<ASIO::IOStream>& connection) {
  LOG_DBG("P2PConManager::onHandShakeFinished(%u)", node);
  // The slot is freed before the path finder decides, because the limit counts attempts and not
  // established links.
  requestDone(node, connection.get());
  return m_session.pathFinder().onNodeConnected(node, connection);
}

void P2PConManager::onConnectionClosed(uint32_t node, ASIO::IOStream* connection) {
  LOG_DBG("P2PConManager::onConnectionClosed(%u)", node);
  auto* protocol = connection ? dynamic_cast<P2PProtocol*>(connection->getProtocol()) : nullptr;
  // A proxy that closes links before saying anything is not hammered.
  const bool wasWorking = protocol && protocol->gotPacket();
  requestDone(node, connection);
  m_session.pathFinder().onConnectionClosed(node, connection);
  RefObj::Ptr found = m_session.pathFinder().findNode(node);
  if (!found) return;
  Node& n = *found.as<Node>();
  if (n.connection()) return;
  // With no other link to the node, an ordinary one at balance -4 is still retried after 5
  // seconds, while at -5 it is left alone.
  if (n.isSysProxy() && wasWorking)
    n.tryConnect();
  else if (n.isSysProxy())
    n.startConnectTimer(kRetrySec);
  else if (n.vbBalance() >= kGiveUpBalance)
    n.startConnectTimer(kRetrySec);
}

void P2PConManager::onFirstPacket(uint32_t node) {
  if (RefObj::Ptr found = m_session.pathFinder().findNode(node)) found.as<Node>()->adjustVbBalance(true);
}

void P2PConManager::onFailed(uint32_t node) {
  if (RefObj::Ptr found = m_session.pathFinder().findNode(node)) found.as<Node>()->adjustVbBalance(false);
}

}  // namespace DP
