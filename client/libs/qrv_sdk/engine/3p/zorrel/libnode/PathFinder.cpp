/*
 * Owns the session's node objects and reruns the seeder choice of the affected streams when a link
 * or a node's capacity changes. An event enters through one of the on... methods, load4Node turns
 * the node id into conference, stream and list entry by way of m_node2Streams, and
 * updateSelectedSeeder or fixUpStream then picks a seeder. The comparison itself is done by the
 * free functions DP::isValidSeeder and DP::isBetterSeeder, which work on values gathered by
 * contextOf and candidateOf. Only pairs entered through index() are found by these events, so a
 * stream must be indexed for a node before that node's link can affect it.
 */
#include "libnode/PathFinder.h"

#include "common/Clock.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/BasePacket.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/SeederRules.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

#define PF_DEBUG(...)                 \
  do {                                \
    if (fullDebug) LOG_DBG(__VA_ARGS__); \
  } while (0)

// The default clock is uptime in whole seconds, rounded down: 12999 ms gives 12.
PathFinder::PathFinder(SessionImpl& session)
    : nowSec([] { return static_cast<uint32_t>(Utils::getUptimeMs() / 1000); }), m_session(session) {
  QRV_LOG(Log::MA1, "DP::PathFinder::PathFinder()");
}

PathFinder::~PathFinder() {
  disconnectAll();
  QRV_LOG(Log::MA1, "DP::PathFinder::~PathFinder()");
}

// Search, move and insertion happen under one hold of m_lock, so two callers cannot both create a
// node for the same id. Each call with create raises the use count, also for a node that was
// already active; without create a parked node is returned but stays parked.
RefObj::Ptr PathFinder::getNode(uint32_t nodeId, bool create) {
  RefObj::Ptr node;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_active.find(nodeId);
    if (it != m_active.end()) {
      node = it->second;
    } else if (RefObj::Ptr* parked = m_inactive.find(nodeId)) {
      // The reference is copied before remove(), because parked points into the map entry that
      // remove() destroys.
      node = *parked;
      if (create) {
        LOG_DBG("Move node %u to used nodes list", nodeId);
        m_inactive.remove(nodeId);
        m_active[nodeId] = node;
      }
    } else if (create) {
      node = RefObj::Ptr::adopt(new Node(m_session, nodeId));
      m_active[nodeId] = node;
    }
  }
  if (create && node) node.as<Node>()->incUseCount();
  return node;
}

// The index entry goes first, so later link events for this id find no streams to judge. The link
// is closed even when the node was not in the active map.
void PathFinder::moveNodeToUnsed(Node& node) {
  m_node2Streams.erase(node.id());
  // Holds the node through the whole method: erasing it from m_active may drop the last other
  // reference, and closeConnection() still needs it.
  RefObj::Ptr keep(&node);
  // Declared outside the locked block so that evicted nodes are released when the method returns,
  // not while m_lock is held.
  std::vector<RefObj::Ptr> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_active.find(node.id());
    if (it == m_active.end()) {
      if (m_inactive.contains(node.id()))
        LOG_PNC("PathFinder::moveNodeToUnsed() - node %u already in unused list", node.id());
      else
        LOG_PNC("PathFinder::moveNodeToUnsed() - node %u not found in used list", node.id());
    } else {
      LOG_DBG("Move node %u to UNused nodes list", node.id());
      m_active.erase(it);
      m_inactive.insert(node.id(), keep);
      // Parking a 257th node evicts the one at the tail, which brings the map back to
      // kInactiveLimit.
      while (m_inactive.size() > kInactiveLimit) {
        dropped.push_back(m_inactive.tail().second);
        m_inactive.removeTail();
      }
    }
  }
  // Runs after the guard is gone; m_lock is not recursive, so a call back into getNode() under it
  // would deadlock.
  node.closeConnection();
}

// Appends to the list without clearing it. The copied references let the caller work on the nodes
// after the lock is released.
void PathFinder::listActive(std::vector<RefObj::Ptr>& list) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [id, node] : m_active) list.push_back(node);
}

void PathFinder::listInactive(std::vector<RefObj::Ptr>& list) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [id, node] : m_inactive) list.push_back(node);
}

size_t PathFinder::activeCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_active.size();
}

size_t PathFinder::inactiveCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_inactive.size();
}

// The nodes are copied out before the maps are cleared, which keeps them alive for
// closeConnection() and lets the links close without m_lock.
void PathFinder::disconnectAll() {
  std::vector<RefObj::Ptr> nodes;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [id, node] : m_active) nodes.push_back(node);
    for (auto& [id, node] : m_inactive) nodes.push_back(node);
    m_active.clear();
    m_inactive.clear();
  }
  m_node2Streams.clear();
  for (RefObj::Ptr& node : nodes) node.as<Node>()->closeConnection();
}

// Every send() is given its own reference and the final release() gives up the caller's. With
// three linked nodes that is three addRef() calls and one release(); with none the packet is just
// released.
void PathFinder::sendToActive(Packets::BasePacket* packet) {
  std::vector<RefObj::Ptr> nodes;
  listActive(nodes);
  for (RefObj::Ptr& node : nodes) {
    if (P2PProtocol* protocol = node.as<Node>()->protocol()) {
      packet->addRef();
      protocol->send(packet);
    }
  }
  packet->release();
}

// Both candidates of a comparison share one context, so they are judged against the same reading
// of the clock.
SeederContext PathFinder::contextOf(Conference& conference, Stream& stream) const {
  SeederContext ctx;
  ctx.n0 = stream.ownerNodeId();
  ctx.mySeedPriority = conference.mySeederPriority();
  ctx.hadSubscribers = stream.hadSubscribers;
  ctx.nowSec = nowSec();
  ctx.fullDebug = fullDebug;
  return ctx;
}

// An empty entry gives a default candidate without exists set. The round trip values stay at their
// defaults while the node has no protocol. The decline fields are copies, so the rules can change
// them without touching the entry.
SeederCandidate PathFinder::candidateOf(Stream& stream, const CnfNode& entry) const {
  SeederCandidate c;
  Node* node = entry.get();
  if (!node) return c;
  c.nodeId = node->id();
  c.exists = true;
  c.connected = node->connection() != nullptr;
  c.sysProxy = node->isSysProxy();
  c.seedPriority = entry.seedPriority;
  c.declineReason = entry.declineReason;
  c.declineExpired = entry.declineExpired;
  c.level = stream.nodeMap().levelOf(node->id());
  if (P2PProtocol* protocol = node->protocol()) {
    c.rttCount = protocol->rttSamples();
    c.rttMin = protocol->rttMin();
  }
  return c;
}

// An expired decline shows as a difference: the entry still has a reason, say 2, while the
// candidate came back from the rules with 0. This must therefore run after the rules. The entry
// may be a caller's copy, so the node list is updated separately.
void PathFinder::clearExpired(Conference& conference, CnfNode& entry, const SeederCandidate& candidate) {
  if (entry.declineReason == 0 || candidate.declineReason != 0 || !entry.get()) return;
  entry.declineReason = 0;
  entry.declineExpired = 0;
  conference.nodeList().setDecline4(entry.get()->id(), 0, 0);
}

bool PathFinder::isValidSeeder(Conference& conference, Stream& stream, CnfNode& entry) {
  const SeederContext ctx = contextOf(conference, stream);
  SeederCandidate c = candidateOf(stream, entry);
  const bool valid = DP::isValidSeeder(ctx, c);
  clearExpired(conference, entry, c);
  return valid;
}

bool PathFinder::isBetterSeeder(Conference& conference, Stream& stream, CnfNode& old, CnfNode& candidate) {
  const SeederContext ctx = contextOf(conference, stream);
  SeederCandidate o = candidateOf(stream, old);
  SeederCandidate n = candidateOf(stream, candidate);
  const bool better = DP::isBetterSeeder(ctx, o, n);
  clearExpired(conference, old, o);
  clearExpired(conference, candidate, n);
  return better;
}

// Works in two rounds: the better of the selected and the current seeder becomes the reference,
// then the candidate has to beat that. If A is selected and B, the current one, is better than A,
// a candidate that beats A but not B is turned down.
bool PathFinder::updateSelectedSeeder(Stream& stream, const CnfNode& candidate) {
  RefObj::Ptr found = m_session.cnfManager().getConference(stream.conferenceId());
  if (!found) {
    LOG_PNC("PathFinder::updateSelectedSeeder(%u) - conference %u not found", stream.streamId(),
            stream.conferenceId());
    return false;
  }
  Conference& conference = *found.as<Conference>();
  // A copy, because the comparison may clear an expired decline in the entry it is given and
  // candidate is const.
  CnfNode entry = candidate;
  PF_DEBUG("PathFinder::updateSelectedSeeder(%u, %u, %u: '%s') ...", stream.conferenceId(), stream.streamId(),
           entry.get() ? entry.get()->id() : 0, entry.get() ? entry.get()->name().c_str() : "");
  CnfNode reference = stream.selectedSeeder;
  CnfNode current = stream.currentSeeder;
  if (isBetterSeeder(conference, stream, reference, current)) {
    PF_DEBUG("****** Compare with current seeder ******");
    reference = current;
  } else {
    PF_DEBUG("****** Compare with selected seeder ******");
  }
  // selectSeeder() is reached only by a candidate that won, and its refusal also makes the result
  // false.
  const bool taken = isBetterSeeder(conference, stream, reference, entry) && stream.selectSeeder(entry);
  PF_DEBUG("PathFinder::updateSelectedSeeder(%u, %u, %u: '%s') RESULT: %i", stream.conferenceId(), stream.streamId(),
           entry.get() ? entry.get()->id() : 0, entry.get() ? entry.get()->name().c_str() : "", taken ? 1 : 0);
  return taken;
}

// Each winner becomes the stream's selection at once, so later nodes in the map are compared with
// the best so far. Nodes that are neither system proxies nor on our own net are passed over.
bool PathFinder::research4Stream(Conference& conference, Stream& stream) {
  bool taken = false;
  const uint32_t myNet = m_session.client().getMyNetId();
  for (const auto& [nodeId, snm] : stream.nodeMap()) {
    CnfNode entry = conference.nodeList().find(nodeId);
    if (!entry) {
      LOG_PNC("PathFinder::research4Stream() CNF Node %u not found", nodeId);
      continue;
    }
    Node* node = entry.get();
    if (node->isSysProxy()) {
      // Indexed before the level is tested, so later events of this node's link reach the stream
      // even if the node does not qualify now. A proxy must be at level 1 exactly, while a node on
      // our net needs only level 0 or higher: a proxy at level 2 is indexed but not offered.
      index(nodeId, conference.id(), stream.streamId());
      if (snm.level == 1 && updateSelectedSeeder(stream, entry)) taken = true;
    } else if (node->netId() == myNet) {
      index(nodeId, conference.id(), stream.streamId());
      if (snm.level >= 0 && updateSelectedSeeder(stream, entry)) taken = true;
    }
  }
  return taken;
}

bool PathFinder::fixUpStream(Stream& stream) {
  if (stream.isOwnStream()) return false;
  RefObj::Ptr found = m_session.cnfManager().getConference(stream.conferenceId());
  if (!found) {
    LOG_PNC("PathFinder::fixUpStream(%u) - conference %u not found", stream.streamId(), stream.conferenceId());
    return false;
  }
  Conference& conference = *found.as<Conference>();
  // Without a new selection the stream's seeder is left alone and updateSeeder() is not called.
  if (!research4Stream(conference, stream)) return false;
  PF_DEBUG("PathFinder::fixUpStream() - s->updateSeeder() ...");
  return stream.updateSeeder(conference.nodeList().amIBestSeeder(stream.ownerNodeId()));
}

// The pairs form a set, so indexing the same stream again changes nothing.
void PathFinder::index(uint32_t nodeId, uint32_t conferenceId, uint32_t streamId) {
  m_node2Streams[nodeId].insert({conferenceId, streamId});
}

// The index is keyed by node, so every node's set has to be visited. Sets that become empty are
// removed along the way, and erase() supplies the next valid iterator.
void PathFinder::forgetStream(uint32_t conferenceId, uint32_t streamId) {
  for (auto it = m_node2Streams.begin(); it != m_node2Streams.end();) {
    it->second.erase({conferenceId, streamId});
    it = it->second.empty() ? m_node2Streams.erase(it) : std::next(it);
  }
}

// Also prunes the index: a pair whose conference or stream is gone is erased, while one that lacks
// only the node's list entry is kept and skipped. The references in each Found keep conference and
// stream alive while the caller works through the list.
void PathFinder::load4Node(uint32_t nodeId, std::vector<Found>& list) {
  auto indexed = m_node2Streams.find(nodeId);
  if (indexed == m_node2Streams.end()) return;
  auto& pairs = indexed->second;
  for (auto it = pairs.begin(); it != pairs.end();) {
    const auto [conferenceId, streamId] = *it;
    RefObj::Ptr conference = m_session.cnfManager().getConference(conferenceId);
    if (!conference) {
      LOG_PNC("PathFinder::load4Node() - conference %u not found", conferenceId);
      it = pairs.erase(it);
      continue;
    }
    RefObj::Ptr stream = conference.as<Conference>()->getStream(streamId);
    if (!stream) {
      LOG_PNC("PathFinder::load4Node() - stream %u not found in conference %u", streamId, conferenceId);
      it = pairs.erase(it);
      continue;
    }
    CnfNode entry = conference.as<Conference>()->nodeList().find(nodeId);
    if (!entry)
      LOG_PNC("PathFinder::load4Node(%u) - CnfNode not found", nodeId);
    else
      list.push_back(Found{conference, stream, entry});
    ++it;
  }
  // Has to come last, since pairs refers to the set that this erases.
  if (pairs.empty()) m_node2Streams.erase(nodeId);
}

void PathFinder::reevaluate(Node& node) {
  std::vector<Found> found;
  // The streams are collected first because fixUpStream() can add to m_node2Streams, which must
  // not change under a running iteration.
  load4Node(node.id(), found);
  for (Found& f : found) {
    Conference& conference = *f.conference.as<Conference>();
    Stream& stream = *f.stream.as<Stream>();
    // Being the current seeder is not enough; the stream must also be served over the node's
    // present connection. If it recorded serial 7 and the node now has 9, the node is judged like
    // any other candidate.
    const bool currentOverThisLink = stream.currentSeeder.get() == &node && node.connection() &&
                                     stream.seederConnectionId == node.connection()->getSerial();
    if (currentOverThisLink) {
      if (isValidSeeder(conference, stream, f.entry)) {
        stream.onSeederConnectionUpdated(node, false);
      } else {
        LOG_WRN("PathFinder::onNodeP2PConnectionUpdated() - current seeder became invalid for stream %u '%s'",
                stream.streamId(), stream.name().c_str());
        fixUpStream(stream);
      }
    } else if (updateSelectedSeeder(stream, f.entry)) {
      stream.updateSeeder(conference.nodeList().amIBestSeeder(stream.ownerNodeId()));
    }
  }
}

// Looks the node up without create, so a connection alone neither makes a node nor raises its use
// count. Streams are judged only after the link is assigned, because candidateOf() reads the
// node's connection.
bool PathFinder::onNodeConnected(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& connection) {
  RefObj::Ptr node = getNode(nodeId, false);
  if (!node) {
    LOG_WRN("Node %u not found", nodeId);
    return false;
  }
  if (!node.as<Node>()->assignConnection(connection)) return false;
  reevaluate(*node.as<Node>());
  return true;
}

void PathFinder::onNodeP2PConnectionUpdated(Node& node) { reevaluate(node); }

void PathFinder::onConnectionClosed(uint32_t nodeId, ASIO::IOStream* connection) {
  RefObj::Ptr node = getNode(nodeId, false);
  // The close of an older link may arrive after a newer one was assigned; comparing the pointers
  // keeps the newer link untouched.
  if (!node || node.as<Node>()->connection().get() != connection) return;
  // Comes before the search, so the streams are judged on the node's state after the disconnect.
  node.as<Node>()->disconnect(false);
  std::vector<Found> found;
  load4Node(nodeId, found);
  for (Found& f : found) fixUpStream(*f.stream.as<Stream>());
}

void PathFinder::onLimitsInfo(Node& node, int32_t balance) {
  if (balance < 1) return;
  std::vector<Found> found;
  load4Node(node.id(), found);
  for (Found& f : found) {
    // Free capacity lifts only declines with reason 2; other reasons stay in force.
    if (f.entry.declineReason != 2) continue;
    // Cleared in the local entry as well as in the node list, because the comparison below reads
    // the local one.
    f.entry.declineReason = 0;
    f.entry.declineExpired = 0;
    Conference& conference = *f.conference.as<Conference>();
    conference.nodeList().setDecline4(node.id(), 0, 0);
    Stream& stream = *f.stream.as<Stream>();
    if (updateSelectedSeeder(stream, f.entry))
      stream.updateSeeder(conference.nodeList().amIBestSeeder(stream.ownerNodeId()));
  }
}

}  // namespace DP
