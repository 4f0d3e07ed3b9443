/*
 * Keeps the subscriber table of one stream and routes its traffic through the data manager made by
 * init(), which has to run before subscribing or dispatching. Received packets enter through
 * dispatch(), which orders them by index, and leave through sendToSubscribers(). Delay measurement
 * runs beside this: onPong() answers a subscriber with the round trip, and onStat() on the
 * receiving side feeds it into the ping window and the advertised delay. The ready count mirrors
 * the subscribers' ready flags, so the two must change together.
 */
#include "libnode/BaseStream.h"

#include <mutex>
#include <utility>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/AbstractSDM.h"
#include "libnode/GlintorSDM.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/RDataManager.h"
#include "libnode/TestSDM.h"

namespace DP {

// m_ownerNodeId is declared before m_owner, so the id is read from owner before the move empties
// it. Swapping the two members would break this.
BaseStream::BaseStream(uint32_t conferenceId, uint32_t streamId, uint32_t streamType, std::string name,
                       RefObj::Ptr owner)
    : m_conferenceId(conferenceId),
      m_streamId(streamId),
      m_streamType(streamType),
      m_name(std::move(name)),
      m_ownerNodeId(owner.as<BaseNode>()->id()),
      m_owner(std::move(owner)) {
  s_live.fetch_add(1, std::memory_order_relaxed);
  m_owner.as<BaseNode>()->addOwnStream(*this);
}

BaseStream::~BaseStream() {
  m_owner.as<BaseNode>()->removeOwnStream(*this);
  // Calls the manager directly, since a virtual call from here would no longer reach an override.
  // m_sdm and m_rdm are null if init() did not get that far.
  for (auto& [connection, subscriber] : m_subscribers) {
    if (m_sdm) m_sdm->onSubscriberRemoved(*subscriber);
    delete subscriber;
  }
  if (m_sdm) m_sdm->release();
  if (m_rdm) m_rdm->release();
  s_live.fetch_sub(1, std::memory_order_relaxed);
}

BaseNode& BaseStream::owner() const { return *m_owner.as<BaseNode>(); }

// Kept out of the constructor because createRDM() is pure virtual there and an overridden
// createSDM() would not be reached. If the second step throws, the destructor still releases the
// manager from the first.
void BaseStream::init() {
  m_sdm = createSDM(m_streamType);
  if (!m_sdm) Exception::raisef("BaseStream::BaseStream() - can't create SDM for stream type %u", m_streamType);
  m_rdm = createRDM(m_streamType);
  if (!m_rdm) Exception::raisef("BaseStream::BaseStream() - can't create RDM for stream type %u", m_streamType);
  if (std::shared_ptr<ASIO::IOStream> n0 = owner().connection()) m_rdm->onConnectionChanged(nullptr, n0);
}

AbstractSDM* BaseStream::createSDM(uint32_t streamType) {
  switch (streamType) {
    case 1:
      return new TestSDM(*this);
    case 2:
      return new GlintorSDM(*this);
    default:
      return nullptr;
  }
}

void BaseStream::onSubscriberRemoved(Subscriber& subscriber) { m_sdm->onSubscriberRemoved(subscriber); }

Subscriber* BaseStream::findSubscriber(ASIO::IOStream* connection) const {
  auto it = m_subscribers.find(connection);
  return it == m_subscribers.end() ? nullptr : it->second;
}

std::vector<ASIO::IOStream*> BaseStream::subscriberLinks() const {
  std::vector<ASIO::IOStream*> out;
  for (auto& [connection, subscriber] : m_subscribers) out.push_back(connection);
  return out;
}

// Counts transitions only: setting the same state twice returns early, so m_readySubscribers moves
// by one per real change.
void BaseStream::setSubscriberReady(Subscriber& subscriber, bool ready) {
  if ((subscriber.ready != 0) == ready) return;
  subscriber.ready = ready ? 1 : 0;
  m_readySubscribers.fetch_add(ready ? 1 : -1, std::memory_order_acq_rel);
}

bool BaseStream::subscribe(const std::shared_ptr<ASIO::IOStream>& connection, uint32_t fromIdx,
                           uint32_t peerVersion) {
  LOG_DBG("Subscribe connection %p to stream %u: %s fromIdx: %u", static_cast<void*>(connection.get()), m_streamId,
          m_name.c_str(), fromIdx);
  if (m_subscribers.count(connection.get())) {
    LOG_WRN("BaseStream::subscribe(%p) - connection already subscribed for stream %u: '%s'",
            static_cast<void*>(connection.get()), m_streamId, m_name.c_str());
    return false;
  }
  auto* answer = new Packets::P2PStrmSubscribed();
  answer->setConferenceId(m_conferenceId);
  answer->setStreamId(m_streamId);
  answer->setFirstIndex(0xFFFFFFFFu);
  m_sdm->fillSubscribed(*answer);
  answer->setLevel(level);
  answer->setDelay(advertisedTotal());
  // The answer is handed to the connection before startSubscriber() runs, so it precedes any data
  // sent from there.
  connection->sendBuffer(answer);

  Subscriber* subscriber = m_sdm->newSubscriber(connection, peerVersion);
  m_subscribers[connection.get()] = subscriber;
  m_subscriberTotal.fetch_add(1, std::memory_order_acq_rel);
  // Counted before startSubscriber(): if the manager marks the subscriber not ready in there,
  // setSubscriberReady() subtracts one, and without this step the count would fall to -1.
  if (subscriber->ready) m_readySubscribers.fetch_add(1, std::memory_order_acq_rel);
  m_sdm->startSubscriber(*subscriber, fromIdx);
  if (auto* protocol = dynamic_cast<P2PBaseProtocol*>(connection->getProtocol())) protocol->onSubscribed(*this);
  return true;
}

bool BaseStream::unSubscribe(ASIO::IOStream* connection, bool notify) {
  auto it = m_subscribers.find(connection);
  if (it == m_subscribers.end()) {
    LOG_DBG("BaseStream::unSubscribe(%p) - subscriber not found", static_cast<void*>(connection));
    return false;
  }
  Subscriber* subscriber = it->second;
  // The entry and both counts go first, so code called below no longer finds this subscriber. The
  // object itself lives until the delete at the end, because the manager still needs it.
  m_subscribers.erase(it);
  m_subscriberTotal.fetch_sub(1, std::memory_order_acq_rel);
  if (subscriber->ready) m_readySubscribers.fetch_sub(1, std::memory_order_acq_rel);
  LOG_DBG("BaseStream::unSubscribe(%p) - subscriber removed", static_cast<void*>(connection));
  // Holds the stream through the callbacks, which could otherwise drop its last reference while
  // this method is still running.
  RefObj::Ptr keep(this);
  onSubscriberRemoved(*subscriber);
  if (notify)
    if (auto* protocol = dynamic_cast<P2PBaseProtocol*>(connection->getProtocol())) protocol->onUnsubscribed(*this);
  delete subscriber;
  return true;
}

void BaseStream::sendToSubscribers(Packets::P2PStrmData& packet) {
  for (auto& [connection, subscriber] : m_subscribers) m_sdm->sendToSubscriber(*subscriber, packet);
}

// Goes straight to the connections, so subscribers that are not ready get the packet too and
// lastSentIdx stays as it is.
void BaseStream::broadcast(Packets::BasePacket& packet) {
  for (auto& [connection, subscriber] : m_subscribers) {
    packet.addRef();
    subscriber->connection->sendBuffer(&packet);
  }
}

void BaseStream::dispatch(Packets::P2PStrmData& packet) {
  const uint32_t index = packet.dataIndex();
  if (index == 0) {
    m_sdm->onUnindexedData(packet);
  } else if (index > lastDataIdx) {
    // With lastDataIdx 4, index 5 passes without a report, index 8 reports (4, 8) and is then
    // delivered, and a second 8 ends up in onIgnorePacket(). A stream still at 0 whose first
    // packet has index 20 reports (0, 20).
    if (index != lastDataIdx + 1) m_sdm->onDataLost(lastDataIdx, index);
    lastDataIdx = index;
    m_sdm->onStrmData(packet);
  } else {
    m_sdm->onIgnorePacket(packet, lastDataIdx);
  }
}

void BaseStream::onSubscriberAllBuffersWriten(ASIO::IOStream* connection) {
  Subscriber* subscriber = findSubscriber(connection);
  if (!subscriber) {
    LOG_PNC("BaseStream::onSubscriberAllBuffersWriten(%p) - subscriber not found!", static_cast<void*>(connection));
    return;
  }
  m_sdm->onSubscriberReady(*subscriber);
}

void BaseStream::onDataAck(ASIO::IOStream* connection, const Packets::P2PStrmDataAck& packet) {
  Subscriber* subscriber = findSubscriber(connection);
  if (!subscriber) {
    LOG_WRN("BaseStream::onDataAck() - subscriber %p not found", static_cast<void*>(connection));
    return;
  }
  m_sdm->onDataAck(*subscriber, packet);
}

uint32_t BaseStream::nowMs() const { return static_cast<uint32_t>(Utils::getUptimeMs()); }

void BaseStream::onPong(const Packets::P2PStrmPong& packet, ASIO::IOStream* connection) {
  if (!connection) return;
  auto* stat = new Packets::P2PStrmStat(m_conferenceId, m_streamId);
  // Unsigned subtraction survives the wrap of the 32-bit clock: a time of 0xFFFFFFF0 and a current
  // value of 0x10 give 32 ms. An unknown connection still gets its answer, just without the
  // manager's figures.
  stat->setRtt(nowMs() - packet.time());
  if (Subscriber* subscriber = findSubscriber(connection))
    m_sdm->fillStat(*subscriber, *stat);
  else
    LOG_WRN("BaseStream::onPong() - subscriber not found for connection %p", static_cast<void*>(connection));
  connection->sendBuffer(stat);
}

void BaseStream::onStat(const Packets::P2PStrmStat& packet, ASIO::IOStream* connection) {
  // Matches by connection serial, so a late measurement from a previous seeder cannot enter the
  // ping window.
  if (!connection || connection->getSerial() != seederConnectionId) {
    LOG_WRN("BaseStream::onStat() - receive stat from %p but current seeder is %llu", static_cast<void*>(connection),
            static_cast<unsigned long long>(seederConnectionId));
    return;
  }
  m_ping.add(packet.rtt());
  const uint32_t now = nowMs();
  if (shouldPublishPing(m_ping.count(), now, lastPublishTime, publishedAvg, m_ping.avg())) {
    publishedAvg = m_ping.avg();
    // Set before publishPathInfo() because advertisedTotal() adds it to advertisedDelay: 40 and
    // 120 are advertised as 160.
    pingDelay = m_ping.avg();
    lastPublishTime = now;
    publishPathInfo();
  }
  m_sdm->onSeederStat(packet);
}

void BaseStream::onSNMEntry(const SNMEntry& e) {
  LOG_DBG("DP:: onSNMEntry(cnf:%u, strm:%u, sn:%u, ln:%u, level:%u, delay:%u)", m_conferenceId, m_streamId, e.sn,
          e.ln, static_cast<uint32_t>(e.level), e.delay);
  std::unique_lock<std::shared_mutex> guard(m_lock);
  m_nodeMap.update(e.ln, e.sn, e.level, e.delay);
}

// Returns a copy made under the shared lock, so the caller can read it without holding anything
// while onSNMEntry() goes on updating.
StrmNodeMap BaseStream::nodeMap() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_nodeMap;
}

}  // namespace DP
