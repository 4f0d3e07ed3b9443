/*
 * Keeps what the session knows of each participant and runs its peer-to-peer link. NodeInfo items
 * fill the fields, then infoDone tries a link; a finished link enters through assignConnection,
 * and every change of link passes through setConnection, which tells the node's own streams. The
 * use count gates all this: at zero the timers stop and the path finder parks the node. Bad seeder
 * marks start a timer that ticks until the score has settled, and then the path finder is told.
 */
#include "libnode/Node.h"

#include <utility>
#include <vector>

#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/NetText.h"
#include "common/Timer.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/P2PConManager.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/RDataManager.h"
#include "libnode/SessionImpl.h"

namespace DP {

BaseNode::BaseNode(uint32_t id) : m_id(id) {
  // Relaxed order is enough, as the counter guards no other data.
  s_live.fetch_add(1, std::memory_order_relaxed);
  QRV_LOG(Log::MA1, "Node::Node(%u)", m_id);
}

BaseNode::~BaseNode() {
  QRV_LOG(Log::MA1, "Node::~Node(%u: %s)", m_id, m_name.c_str());
  s_live.fetch_sub(1, std::memory_order_relaxed);
}

// An item with an unknown name or an unexpected type is skipped and the field keeps its value, so
// a NodeInfo that carries only some items updates only those.
void BaseNode::applyKV(const Packets::KVPacket::Iterator& item) {
  switch (item.name()) {
    case 1:
      if (item.type() == Packets::KVPacket::kCString) m_name = item.getCStr();
      break;
    case 2:
      if (item.type() == Packets::KVPacket::kUInt32) m_flags = item.getUInt32();
      break;
    case 3:
      if (item.type() == Packets::KVPacket::kUInt32) m_key = item.getUInt32();
      break;
    case 10:
      if (item.type() == Packets::KVPacket::kUInt32) m_value10 = item.getUInt32();
      break;
    case 11:
      if (item.type() == Packets::KVPacket::kHWAddr) m_address = item.getHWAddr();
      break;
    default:
      break;
  }
}

void BaseNode::setInfo(const Packets::NodeInfo& packet) {
  // applyKV is virtual, so a Node sees each item before the base does. infoDone has to wait for
  // the last item: a link attempt needs address, port and net id together.
  for (auto it = packet.first(); !it.atEnd(); it.next()) applyKV(it);
  infoDone();
}

std::string BaseNode::namePrefix() const {
  const size_t colon = m_name.find(':');
  return colon == std::string::npos ? std::string() : m_name.substr(0, colon);
}

void BaseNode::addOwnStream(BaseStream& stream) {
  // The list is threaded through the streams' own nextOfOwner, so a stream can be on one node's
  // list at a time.
  std::lock_guard<std::mutex> guard(m_ownLock);
  stream.nextOfOwner = m_ownStreams;
  m_ownStreams = &stream;
}

void BaseNode::removeOwnStream(BaseStream& stream) {
  std::lock_guard<std::mutex> guard(m_ownLock);
  // link points at the pointer that leads to the current stream, either the head or a
  // predecessor's nextOfOwner, so removing the first stream needs no case of its own.
  for (BaseStream** link = &m_ownStreams; *link; link = &(*link)->nextOfOwner) {
    if (*link == &stream) {
      *link = stream.nextOfOwner;
      stream.nextOfOwner = nullptr;
      return;
    }
  }
  LOG_PNC("Can't remove 'my stream' %p from node %p", static_cast<void*>(&stream), static_cast<void*>(this));
}

void BaseNode::forEachOwnStream(const std::function<void(BaseStream&)>& fn) {
  // The mutex is not recursive: fn must not add or remove an own stream of this node, directly or
  // through a call, or it would block on itself.
  std::lock_guard<std::mutex> guard(m_ownLock);
  for (BaseStream* stream = m_ownStreams; stream; stream = stream->nextOfOwner) fn(*stream);
}

// Null means either no link or a link that carries another protocol; callers have to test it even
// when m_connection is set.
P2PProtocol* BaseNode::protocol() const {
  return m_connection ? dynamic_cast<P2PProtocol*>(m_connection->getProtocol()) : nullptr;
}

Node::Node(SessionImpl& session, uint32_t id) : BaseNode(id), m_session(session) {
  m_connectTimer = RefObj::Ptr::adopt(new ASIO::Timer(session.processor().m_ioService));
  m_statTimer = RefObj::Ptr::adopt(new ASIO::Timer(session.processor().m_ioService));
}

Node::~Node() {
  // The timer callbacks capture a bare this, so neither timer may fire once the node is gone.
  m_connectTimer.as<ASIO::Timer>()->cancel();
  m_statTimer.as<ASIO::Timer>()->cancel();
}

void Node::applyKV(const Packets::KVPacket::Iterator& item) {
  const uint32_t type = item.type();
  switch (item.name()) {
    case 4:
      if (type == Packets::KVPacket::kUInt32) m_netId = item.getUInt32();
      break;
    case 5:
      if (type == Packets::KVPacket::kUInt32) m_inetIp = item.getUInt32();
      break;
    case 6:
      if (type == Packets::KVPacket::kUInt32) m_localIp = item.getUInt32();
      break;
    case 7:
      // The port is accepted in either width; the wider form keeps its low 16 bits.
      if (type == Packets::KVPacket::kUInt16) m_localPort = item.getUInt16();
      else if (type == Packets::KVPacket::kUInt32) m_localPort = static_cast<uint16_t>(item.getUInt32());
      break;
    case 15:
      if (type == Packets::KVPacket::kCString) m_fingerprint = item.getCStr();
      break;
    case 19:
      if (type == Packets::KVPacket::kCString) m_gateway = item.getCStr();
      break;
    default:
      // Names not handled above go to the base, which takes the common fields and ignores the
      // rest.
      BaseNode::applyKV(item);
  }
}

void Node::infoDone() { tryConnect(); }

bool Node::isSelf() const { return m_id == m_session.getMyNodeId(); }

void Node::incUseCount() {
  ++m_useCount;
  QRV_LOG(Log::MA2, "Node[%u: %s] INC use count to %u", m_id, m_name.c_str(), static_cast<uint32_t>(m_useCount));
}

// Going from 2 to 1 only logs; going from 1 to 0 parks the node. Each call must match an earlier
// incUseCount, since the links and timers of a node still in use depend on the count.
void Node::decUseCount() {
  --m_useCount;
  QRV_LOG(Log::MA2, "Node[%u: %s] DEC use count to %i", m_id, m_name.c_str(), m_useCount);
  if (m_useCount <= 0) onUnused();
}

void Node::onUnused() {
  m_connectTimer.as<ASIO::Timer>()->cancel();
  m_statTimer.as<ASIO::Timer>()->cancel();
  // A negative score is reset because the timer that would have worked on it has just been
  // cancelled. A score of zero or more is kept for the node's next use.
  if (m_stat.balance < 0) m_stat.balance = SeederStat::kStart;
  m_session.pathFinder().moveNodeToUnsed(*this);
}

void Node::setConnection(const std::shared_ptr<ASIO::IOStream>& connection) {
  // The member is switched before the streams are told, so they already see the new link through
  // the node, while old keeps the former stream alive until all have been notified.
  std::shared_ptr<ASIO::IOStream> old = std::exchange(m_connection, connection);
  forEachOwnStream([&](BaseStream& stream) { stream.rdm().onConnectionChanged(old, connection); });
}

bool Node::assignConnection(const std::shared_ptr<ASIO::IOStream>& connection) {
  if (m_useCount <= 0) {
    LOG_WRN("Ignore connection for unused node %u", m_id);
    return false;
  }
  // Two nodes may dial each other at once, and both ends apply this rule, so they keep the same
  // link. With my id 5 and node 9, a second link is taken if node 9 initiated it and refused if we
  // did; with node 3 it is the reverse. A first link is taken without this test.
  if (m_connection) {
    auto* offered = dynamic_cast<P2PProtocol*>(connection->getProtocol());
    const bool initiatedHere = offered && offered->role() == P2PProtocol::kInitiated;
    const uint32_t myId = m_session.getMyNodeId();
    // The link initiated by the higher id survives.
    if ((m_id > myId && initiatedHere) || (m_id < myId && !initiatedHere)) return false;
    QRV_LOG(Log::DG2, "REPLACE CONNECTION !");
    // No report here, as sendN2NInfo below reports the final state once.
    disconnect(false);
  }
  QRV_LOG(Log::DG2, "Assign connection %p to node %u", static_cast<void*>(connection.get()), m_id);
  // The former link is given as null because disconnect has already announced its loss; for a
  // replaced proxy link the conferences see old to null, then null to new.
  if (isSysProxy()) m_session.cnfManager().onProxyConnectionChanged(m_id, nullptr, connection);
  setConnection(connection);
  // Comes after setConnection, because the report reads the connected state and the round-trip
  // times from the current link.
  sendN2NInfo();
  return true;
}

void Node::closeConnection() {
  m_connectTimer.as<ASIO::Timer>()->cancel();
  disconnect(false);
}

// Bye and the proxy notice come before setConnection(nullptr), since both still need m_connection.
// The node lets go of the stream here but does not call close on it.
void Node::disconnect(bool report) {
  if (m_connection) {
    if (P2PProtocol* p = protocol()) p->sendBye();
    if (isSysProxy()) m_session.cnfManager().onProxyConnectionChanged(m_id, m_connection, nullptr);
    setConnection(nullptr);
  }
  if (report) sendN2NInfo();
}

// An ordinary node qualifies only with peer-to-peer allowed and in our own network; a system proxy
// needs neither. Unlike tryConnect, this does not ask whether the address is known yet.
bool Node::isConnectCandidate() const {
  if (m_connection || m_useCount < 1 || isSelf()) return false;
  if (isSysProxy()) return true;
  return m_session.allowP2P() && m_netId == m_session.client().getMyNetId();
}

void Node::tryConnect() {
  // Any zero among address, port and net id means the node's details have not all arrived, so
  // nothing is tried. The call may be repeated freely: a node that has a link, is unused or is
  // ourselves ends here too.
  if (m_localIp == 0 || m_localPort == 0 || m_netId == 0 || m_connection || m_useCount <= 0 || isSelf()) return;
  if (!isSysProxy() && !(m_session.allowP2P() && m_netId == m_session.client().getMyNetId())) return;
  // An ordinary node is dialled at its local address, which fits because it shares our net id. A
  // proxy may be in another network, so the session can choose its internet address; the port is
  // the same either way.
  const uint32_t address = isSysProxy() && m_session.proxyByInetIp() ? m_inetIp : m_localIp;
  m_session.p2pConManager().tryConnectTo(m_id, m_key, address, m_localPort, isSysProxy());
}

void Node::startConnectTimer(uint32_t seconds) {
  // The timer takes milliseconds: 5 becomes 5000, and seconds must not exceed 4294967 for the
  // product to fit 32 bits. tryConnect repeats all its tests when it fires, so a link gained
  // meanwhile makes it do nothing.
  m_connectTimer.as<ASIO::Timer>()->start(seconds * 1000, [this] { tryConnect(); });
}

bool Node::connectTimerArmed() const { return m_connectTimer.as<ASIO::Timer>()->active(); }

void Node::adjustVbBalance(bool success) {
  m_vbBalance += success ? 1 : -1;
  sendN2NInfo();
  QRV_LOG(Log::DG2, "Node %u: '%s' vbBalance=%i", m_id, m_name.c_str(), m_vbBalance);
}

// The same facts go two ways: a packet to the server and an entry in the map of our own node. The
// balance and the connected state are sent even without a link.
void Node::sendN2NInfo() {
  const uint32_t myId = m_session.getMyNodeId();
  N2NEntry entry;
  entry.vpBalance = m_vbBalance;
  entry.connected = m_connection ? 1 : 0;
  auto* packet = new Packets::N2NInfo();
  packet->setReporter(myId);
  packet->setOtherNode(m_id);
  packet->setVpBalance(m_vbBalance);
  packet->setConnected(m_connection != nullptr);
  if (P2PProtocol* p = protocol()) {
    packet->setRtt(p->rttMin(), p->rttAvg(), p->rttMax());
    entry.pingMin = static_cast<int32_t>(p->rttMin());
    entry.pingAvg = static_cast<int32_t>(p->rttAvg());
    entry.pingMax = static_cast<int32_t>(p->rttMax());
  } else {
    // Without a peer protocol there are no measurements, so the packet carries all ones in their
    // place, while the entry keeps its initial ping values.
    packet->setRtt(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
  }
  // When the lowest flag bit is set, the local map is left alone and only the server hears. Our
  // own node may also be unlisted, hence the test on self.
  if ((m_session.nodeFlags() & 1) == 0) {
    RefObj::Ptr self = m_session.pathFinder().findNode(myId);
    if (self) self.as<Node>()->n2nMap().set(m_id, entry);
  }
  m_session.client().send2Server(packet);
}

void Node::startStatTimer() {
  // An unused node gets no new tick, which keeps the timer stopped after onUnused.
  if (m_useCount <= 0) return;
  m_statTimer.as<ASIO::Timer>()->start(kStatTimerMs, [this] { iosStatTimer(); });
}

bool Node::statTimerArmed() const { return m_statTimer.as<ASIO::Timer>()->active(); }

// Each tick arms the next one 15 seconds later for as long as the score asks for it. The last tick
// ends the chain and lets the path finder reconsider the node.
void Node::iosStatTimer() {
  const bool again = m_stat.onStatTimer();
  LOG_DBG("Node::iosStatTimer() - Update statBalance to %i for node %u '%s'", m_stat.balance, m_id, m_name.c_str());
  if (again) {
    startStatTimer();
    return;
  }
  m_session.pathFinder().onNodeP2PConnectionUpdated(*this);
}

void Node::sendUnSubscribe(uint32_t conferenceId, uint32_t streamId) {
  if (P2PProtocol* p = protocol()) p->sendUnSubscribe(conferenceId, streamId);
}

void Node::onGoodStat(int32_t amount) { m_stat.onGoodStat(amount); }

void Node::onBadStat(int32_t amount) {
  LOG_DBG("Node::onBadStat(%i) on node %u '%s'", amount, m_id, m_name.c_str());
  // The timer is started only when the score reports that this charge made it bad; smaller charges
  // just lower the balance.
  if (m_stat.onBadStat(amount)) {
    LOG_DBG("Node::onBadStat() - Get bad statBalance %i for node %u '%s'", m_stat.balance, m_id, m_name.c_str());
    startStatTimer();
  }
}

void Node::dump(std::string& text) {
  char inet[32], local[32];
  Utils::format(text, "NODE #%u '%s'%s\r\n", m_id, m_name.c_str(), isSelf() ? " - SELF" : "");
  // The key is a secret of the link: only its mask is shown.
  Utils::format(text, "  Key: 0x%08X\r\n", 0xFFFFFFFFu);
  Utils::format(text, "  Flags: 0x%08X\r\n", m_flags);
  Utils::format(text, "  NetId: %u (0x%08X)\r\n", m_netId, m_netId);
  Utils::format(text, "  Inet IP: %s\r\n", Utils::ip2str(inet, sizeof inet, m_inetIp));
  Utils::format(text, "  Local IP: %s\r\n", Utils::ip2str(local, sizeof local, m_localIp));
  Utils::format(text, "  Local Port: %u\r\n", static_cast<uint32_t>(m_localPort));
  Utils::format(text, "  SSL Certificate Fingerprint: %s\r\n", m_fingerprint.c_str());
  Utils::format(text, "  Seeder stat balance: %i, good ticks: %u, bad ticks: %u\r\n\r\n", m_stat.balance,
                m_stat.goodTicks, m_stat.badTicks);

  text += "Streams info: \r\n";
  std::vector<RefObj::Ptr> streams;
  m_session.cnfManager().collectStreams(streams);
  for (RefObj::Ptr& s : streams) {
    auto* stream = s.as<BaseStream>();
    const StrmNodeMap map = stream->nodeMap();
    const uint32_t from = map.seederOf(m_id);
    Utils::format(text, " Stream %u '%s' level %i from %u", stream->streamId(), stream->name().c_str(),
                  map.levelOf(m_id), from);
    if (RefObj::Ptr seeder = m_session.pathFinder().findNode(from))
      Utils::format(text, " '%s'", seeder.as<Node>()->name().c_str());
    // This Ptr holds the conference for the whole pass, which keeps the raw list pointer valid. If
    // the conference is gone, list is null and the priorities are left out.
    RefObj::Ptr conference = m_session.cnfManager().getConference(stream->conferenceId());
    CnfNodeList* list = conference ? &conference.as<Conference>()->nodeList() : nullptr;
    if (list)
      if (CnfNode me = list->find(m_id)) Utils::format(text, ", seed priority: %u", me.seedPriority);
    // These point into the local map, so they are good only until the end of this pass.
    std::vector<const SNMEntry*> leeches;
    for (const auto& [ln, entry] : map)
      if (entry.sn == m_id) leeches.push_back(&entry);
    if (leeches.empty()) {
      text += ".\r\n";
      continue;
    }
    Utils::format(text, ". Leeches (%u):\r\n", static_cast<uint32_t>(leeches.size()));
    for (const SNMEntry* leech : leeches) {
      // A leech can be in the stream's map without being in the conference's list; it is then
      // shown by number and level alone.
      CnfNode listed = list ? list->find(leech->ln) : CnfNode();
      if (listed)
        Utils::format(text, "   --> %u '%s' with level %i SP: %u\r\n", leech->ln, listed.get()->name().c_str(),
                      leech->level, listed.seedPriority);
      else
        Utils::format(text, "   --> %u with level %i\r\n", leech->ln, leech->level);
    }
  }

  text += "\r\nActive nodes in same netowork (+ system proxy): \r\n";
  std::vector<RefObj::Ptr> nodes;
  m_session.pathFinder().listActive(nodes);
  for (RefObj::Ptr& n : nodes) {
    auto* node = n.as<Node>();
    if (node->netId() != m_netId && !node->isSysProxy()) continue;
    // Read from the map of the node being dumped, so the line shows its view of the other node,
    // not ours.
    const N2NEntry e = m_n2nMap.get(node->id());
    Utils::format(text, "  %u '%s' vpBalance=%i %s (PING: %i, %i, %i)\r\n", node->id(), node->name().c_str(),
                  e.vpBalance, e.connected ? "CONNECTED" : "", e.pingMin, e.pingAvg, e.pingMax);
  }
}

// The base is initialised before m_node, so the id is read before the Ptr is moved from.
NodeInfoImpl::NodeInfoImpl(SessionImpl& session, RefObj::Ptr node)
    : NodeInfo(node.as<Node>()->id()), m_session(session), m_node(std::move(node)) {
  m_session.addRef();
}

NodeInfoImpl::~NodeInfoImpl() {
  // The node must go before the session, because it refers to the session and its timers run on
  // the session's processor. Left to member destruction, it would be released only after the
  // session's reference.
  m_node.reset();
  m_session.release();
}

// The text belongs to the node: it stays valid while this object lives, but only until a NodeInfo
// sets another name.
const char* NodeInfoImpl::name() const { return m_node.as<Node>()->name().c_str(); }

}  // namespace DP
