/*
 * Moves a stream from one seeder to another in steps, while the old seeder keeps serving.
 * selectSeeder notes a candidate, subscribeToSelected picks the moment, doUpdateSeeder compares
 * once more and sends the subscribe, and onSubscribed makes the candidate current when it answers.
 * Current and selected seeder each go with a connection serial, so messages from an earlier link
 * of the same node can be told apart. When a seeder declines, the tree changes or subscribers come
 * and go, fixUp lets the path finder choose again. Timer callbacks hold a reference to the stream
 * and do nothing once it is closed.
 */
#include "libnode/Stream.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "libdp/Packets.h"
#include "libnode/AbstractSDM.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/GlintorSDM.h"
#include "libnode/Limits.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/RDataManager.h"
#include "libnode/RunningStat.h"
#include "libnode/SessionImpl.h"
#include "libnode/TestSDM.h"

namespace DP {

namespace {
ASIO::Timer& timer(const RefObj::Ptr& p) { return *p.as<ASIO::Timer>(); }
// 0 stands for no connection, the same value the connection id fields hold when nothing is
// assigned.
uint64_t serialOf(const ASIO::IOStream* connection) { return connection ? connection->getSerial() : 0; }
uint64_t serialOf(const Node* node) { return node && node->connection() ? node->connection()->getSerial() : 0; }
}  // namespace

Stream::Stream(SessionImpl& session, uint32_t conferenceId, uint32_t streamId, uint32_t streamType,
               std::string name, RefObj::Ptr owner)
    : BaseStream(conferenceId, streamId, streamType, std::move(name), std::move(owner)),
      m_session(session),
      m_createdAt(static_cast<uint32_t>(nowMs())) {
  m_idleTimer = RefObj::Ptr::adopt(new ASIO::Timer(session.processor().m_ioService));
  m_subscribeTimer = RefObj::Ptr::adopt(new ASIO::Timer(session.processor().m_ioService));
  m_declineTimer = RefObj::Ptr::adopt(new ASIO::Timer(session.processor().m_ioService));
  QRV_LOG(Log::MA1, "Stream::Stream(%u: %s)", streamId, this->name().c_str());
  // The stream keeps its session alive through m_session, a plain reference; the destructor gives
  // this count back.
  m_session.addRef();
  if (isOwnStream()) {
    level = 0;
    advertisedDelay = 0;
    pingDelay = 0;
  }
}

Stream::~Stream() { m_session.release(); }

AbstractSDM* Stream::createSDM(uint32_t type) {
  if (type == 1) return new CTestSDM(*this, m_session.events());
  if (type == 2) return new CGlintorSDM(*this, m_session);
  return BaseStream::createSDM(type);
}

RDataManager* Stream::createRDM(uint32_t) {
  // rebindToProxy relies on this choice: its cast to RDataSender succeeds for streams of other
  // nodes and yields null for the receiver made here.
  if (isOwnStream()) return new RDataReceiver(&m_session);
  return new RDataSender(*this);
}

void Stream::onBadStat(int32_t amount) {
  Node* seeder = currentSeeder.get();
  if (seeder && !seeder->isSysProxy()) seeder->onBadStat(amount);
}

void Stream::onGoodStat(int32_t amount) {
  Node* seeder = currentSeeder.get();
  if (seeder && !seeder->isSysProxy()) seeder->onGoodStat(amount);
}

void Stream::dump(std::string& text) {
  Utils::format(text, "  Last received data IDX: %u\r\n", lastDataIdx);
  if (Node* seeder = currentSeeder.get()) {
    Utils::format(text, "  Current seeder %u '%s' (level: %i, delay: %u)\r\n", seeder->id(), seeder->name().c_str(),
                  level, advertisedTotal());
    Utils::format(text, "  Seeder ping statistic: Min: %u, Avg: %u, Max: %u;  Last: %u\r\n", m_ping.min(),
                  m_ping.avg(), m_ping.max(), m_ping.last());
  } else {
    text += "  No seeder for this stream\r\n";
  }
  for (ASIO::IOStream* link : subscriberLinks()) {
    auto* protocol = dynamic_cast<P2PProtocol*>(link->getProtocol());
    Utils::format(text, "  Subscriber %u, last sent dataIDX %u\r\n", protocol ? protocol->peerNode() : 0,
                  findSubscriber(link)->lastSentIdx);
  }
  sdm().dump(text);
  rdm().dump(text);
  text += "  Nodes connections map:\r\n";
  const StrmNodeMap map = nodeMap();
  std::vector<RefObj::Ptr> nodes;
  m_session.pathFinder().listActive(nodes);
  for (RefObj::Ptr& n : nodes) {
    const Node* node = n.as<Node>();
    const uint32_t from = map.seederOf(node->id());
    if (RefObj::Ptr seeder = m_session.pathFinder().findNode(from))
      Utils::format(text, "    %u '%s' receive from %u '%s' with level %i, delay %u\r\n", node->id(),
                    node->name().c_str(), from, seeder.as<Node>()->name().c_str(), map.levelOf(node->id()),
                    map.delayOf(node->id()));
    else
      Utils::format(text, "    %u '%s' receive from %u with level %i, delay %u\r\n", node->id(), node->name().c_str(),
                    from, map.levelOf(node->id()), map.delayOf(node->id()));
  }
}

bool Stream::isOwnStream() const { return m_session.getMyNodeId() == ownerNodeId(); }

// Looked up by id at each call rather than stored, so the result can be null once the conference
// is gone; callers must check it.
RefObj::Ptr Stream::conference() const { return m_session.cnfManager().getConference(conferenceId()); }

void Stream::fixUp() {
  // The check lives here so that callers such as the decline timer need not make it themselves.
  if (!closed()) m_session.pathFinder().fixUpStream(*this);
}

void Stream::sendStrmJoined(uint32_t sn) {
  auto* packet = new Packets::StrmJoined();
  packet->setStreamId(streamId());
  packet->setConferenceId(conferenceId());
  packet->setSn(sn);
  packet->setLn(0);
  packet->setLevel(level);
  packet->setDelay(advertisedTotal());
  m_session.client().send2Server(packet);
}

void Stream::applyStrmJoined(const Packets::StrmJoined& packet) {
  // The map is copied before onSNMEntry gets the new entry, since the comparison needs the old
  // values. Delay is left out of it: an entry that goes from delay 40 to 60 with the same level
  // and sn is still passed on, but raises no event and no new path search.
  const StrmNodeMap before = nodeMap();
  auto it = before.find(packet.ln());
  const bool change = it == before.end() || it->second.level != packet.level() || it->second.sn != packet.sn();
  onSNMEntry(SNMEntry{packet.ln(), packet.sn(), packet.level(), packet.delay()});
  if (!change) return;
  m_session.events().onStrmJoined(conferenceId(), streamId());
  fixUp();
  if (!isOwnStream()) rebindToProxy({packet.ln()});
}

void Stream::rebindToProxy(const std::vector<uint32_t>& nodeIds) {
  RefObj::Ptr found = conference();
  if (!found) {
    LOG_PNC("Conference not found %u", conferenceId());
    return;
  }
  for (uint32_t nodeId : nodeIds) {
    CnfNode entry = found.as<Conference>()->nodeList().find(nodeId);
    if (!entry) {
      LOG_DBG("Node %u not found", nodeId);
      continue;
    }
    Node* node = entry.get();
    if (!node->isSysProxy() || !node->connection()) continue;
    if (auto* sender = dynamic_cast<RDataSender*>(&rdm())) sender->onSysProxyConnection(nodeId, nullptr, node->connection());
  }
}

void Stream::applyStrmInfo(const Packets::StrmInfo& packet) {
  std::vector<uint32_t> members;
  for (auto it = packet.first(); !it.atEnd(); it.next()) {
    // Both name and type must match before the value is read as an SNM entry; other fields of the
    // packet are skipped. The path search waits until the loop is done, so it runs once, on the
    // complete set of entries.
    if (it.name() == Packets::StrmInfo::kSNMEntry && it.type() == Packets::KVPacket::kSNMEntry) {
      const SNMEntry entry = it.getSNMEntry();
      onSNMEntry(entry);
      members.push_back(entry.ln);
    }
  }
  m_session.events().onStrmJoined(conferenceId(), streamId());
  fixUp();
  if (!isOwnStream()) rebindToProxy(members);
}

void Stream::close() {
  // The exchange lets one caller through, and it sets the flag before anything is torn down. A
  // removal below that reaches resetHadSubscribersWithDelay then returns early and cannot restart
  // the idle timer just cancelled.
  if (m_closed.exchange(true)) return;
  // Holds the stream until the end of this method, even if the steps below drop the last reference
  // held elsewhere.
  RefObj::Ptr keep(this);
  std::vector<ASIO::IOStream*> links;
  for (ASIO::IOStream* link : subscriberLinks()) {
    link->sendBuffer(new Packets::P2PStrmDecline(conferenceId(), streamId(), 3));
    links.push_back(link);
  }
  timer(m_idleTimer).cancel();
  timer(m_subscribeTimer).cancel();
  timer(m_declineTimer).cancel();
  // The links were gathered first because unSubscribe changes the set of subscribers, which must
  // not happen while it is being walked. The decline is also sent before the link is let go.
  for (ASIO::IOStream* link : links) unSubscribe(link, true);
  currentSeeder = CnfNode();
  selectedSeeder = CnfNode();
  m_session.pathFinder().forgetStream(conferenceId(), streamId());
  m_session.events().onStrmStoped(conferenceId(), streamId());
}

void Stream::sendUnSubscribeOn(ASIO::IOStream* connection) {
  if (!connection) return;
  auto* packet = new Packets::P2PStrmUnSubscribe();
  packet->setConferenceId(conferenceId());
  packet->setStreamId(streamId());
  connection->sendBuffer(packet);
}

void Stream::onSubscriberRemoved(Subscriber& subscriber) {
  BaseStream::onSubscriberRemoved(subscriber);
  if (subscriberCount() == 0) resetHadSubscribersWithDelay();
}

// hadSubscribers stays true for kIdleMs after the last subscriber leaves, so a short gap does not
// disturb the path. If a peer leaves at 0 ms and another subscribes at 1000 ms, onStrmSubscribe
// cancels the timer, finds the flag still true and skips fixUp. After 2500 ms with nobody there,
// the flag falls and the path finder is asked again.
void Stream::resetHadSubscribersWithDelay() {
  if (closed()) return;
  if (subscriberCount() != 0) {
    LOG_DBG("Stream::resetHadSubscribersWithDelay() - have active subscribers - ignore");
    return;
  }
  LOG_DBG("Stream::resetHadSubscribersWithDelay() - set timer ...");
  timer(m_idleTimer).start(kIdleMs, [self = RefObj::Ptr(this)] {
    auto* s = self.as<Stream>();
    if (s->closed()) return;
    s->hadSubscribers = s->subscriberCount() != 0;
    LOG_DBG("Stream::iosTimerExpired() - set m_isHadSubscribers to %i", s->hadSubscribers ? 1 : 0);
    s->fixUp();
  });
}

void Stream::onStrmSubscribe(const std::shared_ptr<ASIO::IOStream>& connection, uint32_t fromIdx) {
  if (closed()) {
    connection->sendBuffer(new Packets::P2PStrmDecline(conferenceId(), streamId(), 3));
    return;
  }
  auto* protocol = dynamic_cast<P2PProtocol*>(connection->getProtocol());
  // The limits are consulted only when the balance is below 1, and a reason of 0 from
  // declineReason means the peer is accepted after all. A peer without a known node counts as no
  // proxy.
  if (m_session.limits().balance < 1) {
    RefObj::Ptr peer = m_session.pathFinder().findNode(protocol ? protocol->peerNode() : 0);
    const bool proxy = peer && peer.as<Node>()->isSysProxy();
    if (const uint32_t reason = m_session.limits().declineReason(proxy)) {
      connection->sendBuffer(new Packets::P2PStrmDecline(conferenceId(), streamId(), reason));
      return;
    }
  }
  if (!subscribe(connection, fromIdx, protocol ? protocol->peerVersion() : 0)) return;
  timer(m_idleTimer).cancel();
  if (!hadSubscribers) {
    hadSubscribers = true;
    fixUp();
  }
}

void Stream::onStreamData(Packets::P2PStrmData& packet, uint32_t nodeId,
                          const std::shared_ptr<ASIO::IOStream>& connection) {
  const Node* seeder = currentSeeder.get();
  // Node and link must both match, so data on an earlier link of the current seeder is refused as
  // well. Each stray packet is answered with an unsubscribe on its own link. After three of them,
  // the next good packet logs a count of 3 and resets it. A closed stream has no current seeder,
  // so late data ends up here too.
  if (seeder && seeder->id() == nodeId && serialOf(connection.get()) == currentConnectionId) {
    if (foreignPackets != 0) {
      LOG_WRN("Stream::onStreamData() - Receive %u packets from incorrect node or connection", foreignPackets);
      foreignPackets = 0;
    }
    dispatch(packet);
    return;
  }
  sendUnSubscribeOn(connection.get());
  ++foreignPackets;
}

// Takes this node's place from the seeder's answer: below a seeder at level 0 it is at level 1.
// The fields are set before the last call because that call publishes them; force makes it publish
// even when ping samples already exist for the link.
void Stream::updateStreamInfo(const Packets::P2PStrmSubscribed& packet, Node& seeder) {
  level = packet.level() + 1;
  advertisedDelay = packet.delay();
  seederNodeId = seeder.id();
  onSeederConnectionUpdated(seeder, true);
}

void Stream::onSubscribed(const Packets::P2PStrmSubscribed& packet, uint32_t nodeId,
                          const std::shared_ptr<ASIO::IOStream>& connection) {
  if (closed()) {
    sendUnSubscribeOn(connection.get());
    return;
  }
  RefObj::Ptr found = conference();
  if (!found) {
    LOG_PNC("Stream::onSubscribed() - conference %u not found !", conferenceId());
    sendUnSubscribeOn(connection.get());
    return;
  }
  Conference& cnf = *found.as<Conference>();
  CnfNode entry = cnf.nodeList().find(nodeId);
  if (!entry) {
    LOG_WRN("Stream::onSubscribed() - conference node %u not found !", nodeId);
    sendUnSubscribeOn(connection.get());
    return;
  }
  Node& node = *entry.get();
  const uint64_t serial = serialOf(connection.get());
  // The node may have been given another link since the subscribe went out. The answer on the old
  // link is then not used: the request is repeated on the present link, from lastDataIdx, and the
  // old one is unsubscribed.
  if (node.connection() != connection) {
    if (node.connection()) {
      LOG_WRN("Stream::onSubscribed() - receive subscribe from connection which not assigned to node. Send "
              "resubscribe to new connection ...");
      node.protocol()->sendSubscribe(conferenceId(), streamId(), lastDataIdx);
    } else {
      LOG_WRN("Stream::onSubscribed() - receive subscribe from connection which not assigned to node. Send "
              "unsubscribe to this connection ...");
    }
    sendUnSubscribeOn(connection.get());
    return;
  }
  if (currentSeeder.get() == &node) {
    LOG_DBG("Stream::onSubscribed() - receive subscribe for current seeder, update our stream info ...");
    // The seeder may be answering on a new link, and onStreamData would refuse its data if the
    // serial were not renewed here.
    currentConnectionId = serial;
    updateStreamInfo(packet, node);
  } else {
    // The answer to our own subscribe completes the switch the path finder
    // chose; any other answer must beat the current seeder.
    CnfNode current = currentSeeder;
    // selectedConnectionId gets its value when doUpdateSeeder sends the subscribe. A candidate
    // that is still waiting for that has 0 here, so its answer does not count as asked for and
    // must pass the comparison.
    const bool asked = selectedSeeder.get() == &node && selectedConnectionId == serial;
    if (asked || m_session.pathFinder().isBetterSeeder(cnf, *this, current, entry)) {
      LOG_DBG("Stream::onSubscribed() - assign new seeder");
      if (Node* old = currentSeeder.get()) old->sendUnSubscribe(conferenceId(), streamId());
      currentSeeder = entry;
      currentConnectionId = serial;
      updateStreamInfo(packet, node);
    } else {
      LOG_WRN("Stream::onSubscribed() - current seeder is better, ignore this seeder (%u).", nodeId);
      node.sendUnSubscribe(conferenceId(), streamId());
    }
  }
  // The selection is dropped whichever branch ran, since this node has now answered. A subscribe
  // timer still pending finds no selection in doUpdateSeeder and does nothing.
  if (selectedSeeder.get() == &node) {
    LOG_DBG("Stream::onSubscribed() - Reset selected seeder");
    selectedSeeder = CnfNode();
    selectedConnectionId = 0;
  }
}

void Stream::onSeederConnectionUpdated(Node& node, bool force) {
  if (node.connection()) {
    const uint64_t serial = node.connection()->getSerial();
    // Ping samples belong to one connection. If the serial goes from 12 to 15, the samples taken
    // on 12 are cleared, and with the count at 0 the protocol's average round trip serves as
    // pingDelay until new ones arrive. With samples present and no force, nothing is published.
    if (serial != seederConnectionId) {
      seederConnectionId = serial;
      m_ping.clear();
    }
    if (m_ping.count() == 0) {
      if (P2PProtocol* protocol = node.protocol()) pingDelay = protocol->rttAvg();
    } else if (!force) {
      return;
    }
  } else {
    seederConnectionId = 0;
    m_ping.clear();
    pingDelay = 0;
    LOG_WRN("BaseStream::onSeederConnectionUpdated() - seederNode not have a connection !!!");
  }
  publishPathInfo();
}

void Stream::publishPathInfo() {
  auto* info = new Packets::P2PStrmSubscribed();
  info->setConferenceId(conferenceId());
  info->setStreamId(streamId());
  info->setFirstIndex(0xFFFFFFFFu);
  // The data manager fills the packet after the preset first index, so what it writes there wins.
  // Level and delay are set after it, so they are this stream's own.
  sdm().fillSubscribed(*info);
  info->setLevel(level);
  info->setDelay(advertisedTotal());
  broadcast(*info);
  // broadcast takes the packet by reference, so the reference from its creation is dropped here;
  // packets handed to sendBuffer are not released by the sender.
  info->release();
  sendStrmJoined(seederNodeId);
}

bool Stream::selectSeeder(const CnfNode& candidate) {
  Node* node = candidate.get();
  if (!node) return false;
  if (currentSeeder.get() == node && serialOf(node) == currentConnectionId) {
    LOG_DBG("Stream::selectSeeder() - Try ReSelect CURRENT seeder - IGNORED.");
    return false;
  }
  // A serial of 0 means the subscribe for this candidate is not sent yet, so proposing it again
  // must not start the wait over. The same node on a new link passes this test, and resetting the
  // serial to 0 below stops answers on the old link from counting.
  if (selectedSeeder.get() == node && (selectedConnectionId == 0 || selectedConnectionId == serialOf(node))) {
    LOG_DBG("Stream::selectSeeder() - Same node and connection - IGNORED.");
    return false;
  }
  selectedSeeder = candidate;
  selectedConnectionId = 0;
  return true;
}

bool Stream::updateSeeder(bool /*iAmBestSeeder*/) {
  subscribeToSelected(false);
  return true;
}

namespace {
std::atomic<uint32_t> g_proxyGraceMs{Stream::kProxyGraceMs};
std::atomic<uint32_t> g_proxyYoungMs{Stream::kProxyYoungMs};
}  // namespace

void Stream::setProxyGrace(const ProxyGrace& grace) {
  g_proxyGraceMs = grace.graceMs;
  // youngMs is capped at graceMs so that the unsigned graceMs - age in subscribeToSelected cannot
  // wrap. With a grace of 500 and a young limit of 1400, both become 500, and an age under 500
  // leaves a wait of at least 1 ms.
  g_proxyYoungMs = std::min(grace.youngMs, grace.graceMs);
}

Stream::ProxyGrace Stream::proxyGrace() { return {g_proxyGraceMs, g_proxyYoungMs}; }

void Stream::subscribeToSelected(bool immediate) {
  Node* selected = selectedSeeder.get();
  if (!selected) return;
  // The callback reads the selection when it fires, not now, so a candidate chosen during the wait
  // replaces this one.
  auto run = [self = RefObj::Ptr(this)] {
    auto* s = self.as<Stream>();
    if (!s->closed()) s->doUpdateSeeder();
  };
  // Unsigned 32-bit subtraction stays right when the clock wraps: created at 4294967000 and read
  // at 200, the age is 496 ms.
  const uint32_t age = nowMs() - m_createdAt;
  const ProxyGrace grace = proxyGrace();
  // With the defaults, a stream 300 ms old waits 1200 ms for a system proxy, and one 1400 ms old
  // no longer waits for this reason. immediate skips only this grace; the switch delay below still
  // applies when a connected seeder is serving.
  if (!immediate && selected->isSysProxy() && age < grace.youngMs) {
    const uint32_t wait = grace.graceMs - age;
    LOG_DBG("Will subscribe to sysProxy in %u msec ...", wait);
    timer(m_subscribeTimer).start(wait, run);
    return;
  }
  if (!currentSeeder.get() || !currentSeeder.get()->connection()) {
    // A run left over from an earlier call would otherwise send the subscribe a second time.
    timer(m_subscribeTimer).cancel();
    doUpdateSeeder();
    return;
  }
  LOG_DBG("Will subscribe to this seeder in 200 msec ...");
  timer(m_subscribeTimer).start(kSwitchDelayMs, run);
}

void Stream::doUpdateSeeder() {
  LOG_DBG("DP::Stream::doUpdateSeeder() ...");
  RefObj::Ptr found = conference();
  Node* selected = selectedSeeder.get();
  if (!found || !selected) return;
  CnfNode current = currentSeeder;
  CnfNode candidate = selectedSeeder;
  // Compared again because the current seeder or the candidate may have changed during the wait. A
  // candidate that no longer wins is forgotten, so that the path finder can propose it afresh.
  if (!m_session.pathFinder().isBetterSeeder(*found.as<Conference>(), *this, current, candidate)) {
    LOG_DBG("Stream::doUpdateSeeder() - current seeder is better now");
    selectedSeeder = CnfNode();
    selectedConnectionId = 0;
    return;
  }
  if (currentSeeder.get() == selected && serialOf(selected) == currentConnectionId) {
    selectedSeeder = CnfNode();
    selectedConnectionId = 0;
    LOG_DBG("DP::Stream::doUpdateSeeder() - same node and connection - IGNORE");
    return;
  }
  P2PProtocol* protocol = selected->protocol();
  if (!protocol) return;
  LOG_DBG("Send Subscribe packet to %u with lastDataIdx=%u", selected->id(), lastDataIdx);
  protocol->sendSubscribe(conferenceId(), streamId(), lastDataIdx);
  // Marks the request as sent. onSubscribed and onStrmDecline match replies against this serial,
  // and the current seeder stays in place until one arrives.
  selectedConnectionId = serialOf(selected);
}

void Stream::applyDecline(Conference& cnf, uint32_t nodeId, uint32_t reason) {
  if (reason != 1 && reason != 2 && reason != 3) LOG_PNC("Stream::onStrmDecline() - unknowdn reason %u", reason);
  const uint32_t backoff = declineBackoffSeconds(reason);
  // The node is marked as declined until now plus the backoff, in seconds. The timer runs 2
  // seconds longer, so the mark has run out when the path finder looks again: a backoff of 10
  // gives 12000 ms. An unknown reason is logged but still gets a backoff.
  cnf.nodeList().setDecline4(nodeId, reason, m_session.pathFinder().nowSec() + backoff);
  timer(m_declineTimer).start((backoff + 2) * 1000, [self = RefObj::Ptr(this)] { self.as<Stream>()->fixUp(); });
}

void Stream::onStrmDecline(ASIO::IOStream* connection, uint32_t reason) {
  auto* protocol = connection ? dynamic_cast<P2PProtocol*>(connection->getProtocol()) : nullptr;
  const uint32_t peer = protocol ? protocol->peerNode() : 0;
  LOG_DBG("Stream::onStrmDecline(%u, %u)", peer, reason);
  if (closed()) {
    LOG_DBG("Stream::onStrmDecline() for closed stream - ignore");
    return;
  }
  RefObj::Ptr found = conference();
  if (!found) {
    LOG_PNC("Stream::onStrmDecline() - conference %u not found !", conferenceId());
    return;
  }
  Conference& cnf = *found.as<Conference>();
  CnfNode entry = cnf.nodeList().find(peer);
  if (!entry) {
    LOG_WRN("Stream::onStrmDecline() - conference node %u not found !", peer);
    return;
  }
  Node* node = entry.get();
  const uint64_t serial = serialOf(connection);
  if (currentSeeder.get() == node) {
    if (serial == currentConnectionId) {
      LOG_WRN("Stream::onStrmDecline() - Receive decline (%u) from current seeder %u.", reason, peer);
      // The mark must be set before fixUp, or the path finder could pick the node that has just
      // declined. Clearing the current seeder first also keeps it from being weighed as the one
      // still serving.
      applyDecline(cnf, peer, reason);
      currentSeeder = CnfNode();
      currentConnectionId = 0;
      fixUp();
    } else {
      LOG_DBG("Stream::onStrmDecline() - receive decline from OLD seeder connection, ignore it.");
    }
    return;
  }
  if (selectedSeeder.get() == node) {
    // Before the subscribe is sent the serial is 0, so a decline that arrives in that time is
    // taken as one for an older request and ignored.
    if (serial == selectedConnectionId) {
      LOG_WRN("Stream::onStrmDecline() - receive decline(%u) from selected seeder %u.", reason, peer);
      applyDecline(cnf, peer, reason);
      selectedSeeder = CnfNode();
      selectedConnectionId = 0;
      fixUp();
    } else {
      LOG_DBG("Stream::onStrmDecline() - receive decline from OLD SELECTED seeder connection, ignore it.");
    }
    return;
  }
  LOG_DBG("Stream::onStrmDecline() - Receive decline from unknown node (not current and not selected seeders).");
  // No seeder is lost in this case, so there is no fixUp now; the node is only marked, and the
  // decline timer starts the next search. A decline on a link the node no longer uses marks
  // nothing.
  if (node->connection().get() == connection) applyDecline(cnf, peer, reason);
}

void Stream::publish(Packets::P2PStrmData* packet) {
  if (closed()) {
    packet->release();
    return;
  }
  m_session.dispatch([self = RefObj::Ptr(this), packet] {
    auto* s = self.as<Stream>();
    // Checked again because the stream may close between the call and this step. Either way the
    // packet is released once here, after the data manager and the subscribers have had it.
    if (!s->closed()) {
      s->sdm().addLocalData(*packet, true);
      s->sendToSubscribers(*packet);
    }
    packet->release();
  });
}

// The packet is used up whatever the result, so the caller must not touch or release it after a
// false return either.
bool Stream::send2Seeder(Packets::BasePacket* packet) {
  Node* seeder = currentSeeder.get();
  if (!seeder) {
    LOG_FLT("Stream::send2Seeder() - can't send packet to seeder because no seeder for this stream!");
    packet->release();
    return false;
  }
  if (!seeder->connection()) {
    LOG_FLT("Stream::send2Seeder() - can't send packet to seeder because seeder not have a connection!");
    packet->release();
    return false;
  }
  seeder->connection()->sendBuffer(packet);
  return true;
}

}  // namespace DP
