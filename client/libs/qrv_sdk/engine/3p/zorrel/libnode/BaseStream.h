// A data-protocol stream as every node holding it sees it: the peers that
// receive it from this node (subscribers), the data manager that decides
// what they get, the dispatch of received packets by index, and who
// receives the stream from whom (the node map).
//
// Threads: the session's processor, except hasReadySubscribers (any thread,
// an atomic count) and the node map (under its reader-writer lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "libnode/RunningStat.h"
#include "libnode/StrmNodeMap.h"

namespace ASIO {
class IOStream;
}

namespace DP {

class AbstractSDM;
class BaseNode;
class RDataManager;
struct Subscriber;

namespace Packets {
class BasePacket;
class P2PStrmData;
class P2PStrmDataAck;
class P2PStrmPong;
class P2PStrmStat;
}  // namespace Packets

class BaseStream : public RefObj {
 public:
  static constexpr int32_t kUnknownLevel = -1000000;
  static constexpr uint32_t kUnknownDelay = 1000000;

  // owner: the publishing node (a BaseNode), held for the stream's life; the
  // stream links itself into the owner's list of own streams.
  BaseStream(uint32_t conferenceId, uint32_t streamId, uint32_t streamType, std::string name, RefObj::Ptr owner);
  ~BaseStream() override;

  // Makes the data manager and the reliable-data manager; throws when the
  // type has none. The owner's link, when there is one, goes to the
  // reliable-data manager.
  void init();
  // Type 1: the test manager, type 2: the screen manager, else none.
  virtual AbstractSDM* createSDM(uint32_t streamType);
  virtual RDataManager* createRDM(uint32_t streamType) = 0;
  virtual void onSubscriberRemoved(Subscriber& subscriber);
  // The seeder's score from the data manager; nothing in the base.
  virtual void onBadStat(int32_t /*amount*/) {}
  virtual void onGoodStat(int32_t /*amount*/) {}

  // Answers the connection with P2PStrmSubscribed (the first index the data
  // manager can serve, the level and the delay this node advertises), takes
  // it on and starts it from fromIdx. False when it is already subscribed.
  bool subscribe(const std::shared_ptr<ASIO::IOStream>& connection, uint32_t fromIdx, uint32_t peerVersion);
  // False when the connection is no subscriber.
  bool unSubscribe(ASIO::IOStream* connection, bool notify);
  // Every subscriber through the data manager.
  void sendToSubscribers(Packets::P2PStrmData& packet);
  // The packet (one reference per send) to every subscriber connection.
  void broadcast(Packets::BasePacket& packet);
  // Hands a packet from the seeder to the data manager by its index: 0 is
  // unindexed, an old one ignored, a gap reported before the packet.
  void dispatch(Packets::P2PStrmData& packet);
  bool hasReadySubscribers() const { return m_readySubscribers.load(std::memory_order_acquire) > 0; }
  void setSubscriberReady(Subscriber& subscriber, bool ready);
  // Any thread.
  size_t subscriberCount() const { return static_cast<size_t>(m_subscriberTotal.load(std::memory_order_acquire)); }
  Subscriber* findSubscriber(ASIO::IOStream* connection) const;
  std::vector<ASIO::IOStream*> subscriberLinks() const;
  // The subscriber's link has written everything it was given.
  void onSubscriberAllBuffersWriten(ASIO::IOStream* connection);
  void onDataAck(ASIO::IOStream* connection, const Packets::P2PStrmDataAck& packet);
  // At the seeder: answers the subscriber's pong with its delay.
  void onPong(const Packets::P2PStrmPong& packet, ASIO::IOStream* connection);
  // At the subscriber: the seeder's measure of the delay, into the ping
  // window; a change worth telling is published down the tree.
  void onStat(const Packets::P2PStrmStat& packet, ASIO::IOStream* connection);
  // Tells the subscribers and the server this node's place in the tree.
  virtual void publishPathInfo() {}
  // Milliseconds of uptime; replaceable for tests.
  virtual uint32_t nowMs() const;
  const RunningStat& pingWindow() const { return m_ping; }
  // Applies one entry of the node map, under the writer lock.
  void onSNMEntry(const SNMEntry& entry);
  StrmNodeMap nodeMap() const;

  AbstractSDM& sdm() { return *m_sdm; }
  RDataManager& rdm() { return *m_rdm; }
  BaseNode& owner() const;
  // The next stream of the owner's list of own streams.
  BaseStream* nextOfOwner = nullptr;
  uint32_t conferenceId() const { return m_conferenceId; }
  uint32_t streamId() const { return m_streamId; }
  uint32_t streamType() const { return m_streamType; }
  const std::string& name() const { return m_name; }
  uint32_t ownerNodeId() const { return m_ownerNodeId; }
  // The delay this node advertises downstream.
  uint32_t advertisedTotal() const { return pingDelay + advertisedDelay; }

  uint32_t seederNodeId = 0;
  uint64_t seederConnectionId = 0;
  uint32_t lastDataIdx = 0;
  int32_t level = kUnknownLevel;
  uint32_t advertisedDelay = kUnknownDelay;
  uint32_t pingDelay = kUnknownDelay;
  uint32_t lastPublishTime = 0;
  uint32_t publishedAvg = 0;

  // Streams alive in the process.
  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }

 private:
  AbstractSDM* m_sdm = nullptr;
  RDataManager* m_rdm = nullptr;

 protected:
  RunningStat m_ping{5};

 private:
  std::map<ASIO::IOStream*, Subscriber*> m_subscribers;
  std::atomic<int32_t> m_readySubscribers{0};
  std::atomic<int32_t> m_subscriberTotal{0};
  const uint32_t m_conferenceId;
  const uint32_t m_streamId;
  const uint32_t m_streamType;
  const std::string m_name;
  const uint32_t m_ownerNodeId;
  const RefObj::Ptr m_owner;
  mutable std::shared_mutex m_lock;
  StrmNodeMap m_nodeMap;  // guarded by m_lock
  static inline std::atomic<int32_t> s_live{0};
};

}  // namespace DP
