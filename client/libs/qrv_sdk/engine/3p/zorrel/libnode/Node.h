// One participant of the data protocol as this session knows it: another
// client, a system proxy (a node that relays for the others) or this node
// itself. A node holds its peer-to-peer link, decides when to try one, keeps
// its score as a seeder and reports its link quality to the server.
//
// Threads: the session's processor; the name, flags and id are read by other
// threads only after the node is listed (they do not change afterwards but
// through NodeInfo, on the processor). The live count is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/RefObj.h"
#include "libdp/KVPacket.h"
#include "libnode/SeederStat.h"
#include "libnode/StrmNodeMap.h"

namespace ASIO {
class IOStream;
class Timer;
}  // namespace ASIO

namespace DP {

class BaseStream;
class P2PProtocol;
class SessionImpl;

namespace Packets {
class NodeInfo;
}

class BaseNode : public RefObj {
 public:
  static constexpr uint32_t kSystemProxyFlag = 2;

  explicit BaseNode(uint32_t id);
  ~BaseNode() override;

  // One key/value item of a NodeInfo.
  virtual void applyKV(const Packets::KVPacket::Iterator& item);
  virtual void infoDone() {}
  // The last conference let the node go.
  virtual void onUnused() {}

  // Every item in order, then infoDone.
  void setInfo(const Packets::NodeInfo& packet);
  uint32_t id() const { return m_id; }
  const std::string& name() const { return m_name; }
  // The name up to its first ':'; empty when it has none or begins with one.
  std::string namePrefix() const;
  uint32_t key() const { return m_key; }
  uint32_t flags() const { return m_flags; }
  bool isSysProxy() const { return (m_flags & kSystemProxyFlag) != 0; }
  const std::shared_ptr<ASIO::IOStream>& connection() const { return m_connection; }
  // The peer protocol of the link, null without one.
  P2PProtocol* protocol() const;
  int32_t useCount() const { return m_useCount; }

  // The streams this node publishes: each stream links itself in when it is
  // made and out when it goes.
  void addOwnStream(BaseStream& stream);
  void removeOwnStream(BaseStream& stream);
  // Calls fn for every own stream, newest first, under the list's lock.
  void forEachOwnStream(const std::function<void(BaseStream&)>& fn);

  // Nodes alive in the process.
  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }

 protected:
  std::shared_ptr<ASIO::IOStream> m_connection;
  std::string m_name;
  const uint32_t m_id;
  uint32_t m_key = 0;
  uint32_t m_flags = 0;
  uint32_t m_value10 = 0;
  HWAddr m_address;
  int32_t m_useCount = 0;

 private:
  // Streams are made on the processor but may go on any thread.
  std::mutex m_ownLock;
  BaseStream* m_ownStreams = nullptr;  // guarded by m_ownLock
  static inline std::atomic<int32_t> s_live{0};
};

class Node : public BaseNode {
 public:
  static constexpr uint32_t kStatTimerMs = 15000;

  Node(SessionImpl& session, uint32_t id);
  ~Node() override;

  void applyKV(const Packets::KVPacket::Iterator& item) override;
  // Tries a link.
  void infoDone() override;
  // Stops the timers, resets a negative seeder score and parks the node.
  void onUnused() override;

  void incUseCount();
  void decUseCount();
  // Replaces the link and tells the reliable-data manager of every own
  // stream.
  void setConnection(const std::shared_ptr<ASIO::IOStream>& connection);
  // A link whose handshake has finished; false when it is refused (unused
  // node, or a second link that the id rule does not keep).
  bool assignConnection(const std::shared_ptr<ASIO::IOStream>& connection);
  // Cancels the connect timer, says Bye on the link and forgets it.
  void closeConnection();
  // As closeConnection without the timer; report: send N2NInfo after.
  void disconnect(bool report);
  // Asks the connection manager for a link when this node should have one.
  void tryConnect();
  bool isConnectCandidate() const;
  void startConnectTimer(uint32_t seconds);
  bool connectTimerArmed() const;
  void adjustVbBalance(bool success);
  // Reports the link to the server (and to this node's own map).
  void sendN2NInfo();
  void startStatTimer();
  bool statTimerArmed() const;
  void iosStatTimer();
  void sendUnSubscribe(uint32_t conferenceId, uint32_t streamId);
  // Charged and credited by the streams this node seeds.
  void onGoodStat(int32_t amount);
  void onBadStat(int32_t amount);

  uint32_t netId() const { return m_netId; }
  uint32_t inetIp() const { return m_inetIp; }
  uint32_t localIp() const { return m_localIp; }
  uint16_t localPort() const { return m_localPort; }
  const std::string& fingerprint() const { return m_fingerprint; }
  const std::string& gateway() const { return m_gateway; }
  int32_t vbBalance() const { return m_vbBalance; }
  N2NMap& n2nMap() { return m_n2nMap; }
  SeederStat& seederStat() { return m_stat; }
  bool isSelf() const;
  // The node, its streams and the nodes of its network, for the debug
  // console; on the processor.
  void dump(std::string& text);

 private:
  SessionImpl& m_session;
  uint32_t m_netId = 0;
  uint32_t m_inetIp = 0;
  uint32_t m_localIp = 0;
  uint16_t m_localPort = 0;
  std::string m_fingerprint;
  std::string m_gateway;
  int32_t m_vbBalance = 0;
  RefObj::Ptr m_connectTimer;
  N2NMap m_n2nMap;
  SeederStat m_stat;
  RefObj::Ptr m_statTimer;
};

// What the session's user learns of a node: its id and name.
class NodeInfo : public RefObj {
 public:
  explicit NodeInfo(uint32_t nodeId) : id(nodeId) {}
  virtual const char* name() const = 0;
  const uint32_t id;
};

// Holds a reference on the session and on the node for its life.
class NodeInfoImpl : public NodeInfo {
 public:
  NodeInfoImpl(SessionImpl& session, RefObj::Ptr node);
  ~NodeInfoImpl() override;
  const char* name() const override;

 private:
  SessionImpl& m_session;
  RefObj::Ptr m_node;
};

}  // namespace DP
