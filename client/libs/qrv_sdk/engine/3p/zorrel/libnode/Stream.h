// The client's stream: a BaseStream that finds itself a seeder (the path
// finder proposes, the stream subscribes and switches once the seeder
// answers), serves its own subscribers, publishes this node's data when it
// owns the stream, and reports its place in the tree to the server. Its test
// data manager queues what arrives for a local consumer and its events reach
// the session's listener.
//
// Threads: the session's processor; isOwnStream from any thread, publish
// from any thread (it posts to the processor).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "libnode/BaseStream.h"
#include "libnode/CnfNodeList.h"

namespace DP {

class Conference;
class Node;
class SessionImpl;

namespace Packets {
class P2PStrmData;
class P2PStrmSubscribed;
class StrmInfo;
class StrmJoined;
}  // namespace Packets

class Stream : public BaseStream {
 public:
  static constexpr uint32_t kIdleMs = 2500;
  static constexpr uint32_t kProxyGraceMs = 1500;
  static constexpr uint32_t kProxyYoungMs = 1400;
  static constexpr uint32_t kSwitchDelayMs = 200;

  // A stream younger than youngMs subscribes to the system proxy only when
  // it is graceMs old (youngMs < graceMs). Process-wide: the defaults above
  // unless a test shortens them.
  struct ProxyGrace {
    uint32_t graceMs = kProxyGraceMs;
    uint32_t youngMs = kProxyYoungMs;
  };
  static void setProxyGrace(const ProxyGrace& grace);
  static ProxyGrace proxyGrace();

  // owner: the publishing node (node0).
  Stream(SessionImpl& session, uint32_t conferenceId, uint32_t streamId, uint32_t streamType, std::string name,
         RefObj::Ptr owner);
  ~Stream() override;

  AbstractSDM* createSDM(uint32_t streamType) override;
  // A receiver for a stream this node publishes, else a sender.
  RDataManager* createRDM(uint32_t streamType) override;
  void onSubscriberRemoved(Subscriber& subscriber) override;
  // Charged and credited to the current seeder, unless it is a system proxy.
  void onBadStat(int32_t amount) override;
  void onGoodStat(int32_t amount) override;
  // The stream's state for the debug console; on the processor.
  void dump(std::string& text);
  SessionImpl& session() const { return m_session; }
  void publishPathInfo() override;
  bool isOwnStream() const;
  // Tells the server this node receives the stream from sn.
  void sendStrmJoined(uint32_t sn);
  // A member's place in the tree, relayed by the server.
  void applyStrmJoined(const Packets::StrmJoined& packet);
  // The tree as the server describes it to a member that joined later: every
  // SNM entry goes to the node map, then the listener hears onStrmJoined.
  void applyStrmInfo(const Packets::StrmInfo& packet);
  // Once: the subscribers are declined with reason 3 and let go, then the
  // listener hears onStrmStoped.
  void close();
  bool closed() const { return m_closed.load(std::memory_order_acquire); }

  // A peer asks for the stream from fromIdx on.
  void onStrmSubscribe(const std::shared_ptr<ASIO::IOStream>& connection, uint32_t fromIdx);
  // Data from a seeder; only the current seeder's link is heard.
  void onStreamData(Packets::P2PStrmData& packet, uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& connection);
  // A seeder's answer to this node's subscribe.
  void onSubscribed(const Packets::P2PStrmSubscribed& packet, uint32_t nodeId,
                    const std::shared_ptr<ASIO::IOStream>& connection);
  void onStrmDecline(ASIO::IOStream* connection, uint32_t reason);

  // The path finder's proposal; false when it changes nothing.
  bool selectSeeder(const CnfNode& candidate);
  // Subscribes to the selection, after a grace time for a young stream's
  // system proxy or a short delay when a seeder serves already.
  void subscribeToSelected(bool immediate);
  bool updateSeeder(bool iAmBestSeeder);
  void doUpdateSeeder();
  void onSeederConnectionUpdated(Node& node, bool force);
  bool isCurrentSeeder(const Node& node) const { return currentSeeder.get() == &node; }

  // Takes over the caller's reference: the data manager keeps the packet
  // and the subscribers get it, on the processor.
  void publish(Packets::P2PStrmData* packet);
  // Takes over the packet: to the current seeder's link, else dropped.
  bool send2Seeder(Packets::BasePacket* packet);

  CnfNode currentSeeder;
  uint64_t currentConnectionId = 0;
  CnfNode selectedSeeder;
  uint64_t selectedConnectionId = 0;
  std::atomic<bool> hadSubscribers{false};
  uint32_t foreignPackets = 0;

 private:
  void updateStreamInfo(const Packets::P2PStrmSubscribed& packet, Node& seeder);
  void applyDecline(Conference& conference, uint32_t nodeId, uint32_t reason);
  void resetHadSubscribersWithDelay();
  void fixUp();
  // A system proxy among the nodes, linked to this node, becomes the
  // reliable-data sender's destination.
  void rebindToProxy(const std::vector<uint32_t>& nodeIds);
  void sendUnSubscribeOn(ASIO::IOStream* connection);
  RefObj::Ptr conference() const;

  SessionImpl& m_session;
  std::atomic<bool> m_closed{false};
  const uint32_t m_createdAt;
  RefObj::Ptr m_idleTimer;
  RefObj::Ptr m_subscribeTimer;
  RefObj::Ptr m_declineTimer;
};

}  // namespace DP
