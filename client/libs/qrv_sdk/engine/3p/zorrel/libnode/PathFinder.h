// The session's judge of seeders: owns the node objects (in use by some
// conference, or parked for reuse), knows which streams each node could
// seed, and re-evaluates those streams whenever a link comes or goes, a
// round trip improves or a node frees capacity.
//
// Threads: the session's processor; m_lock guards the two node maps, which
// the application's node queries read from other threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "common/LinkedMap.h"
#include "common/RefObj.h"
#include "libnode/CnfNodeList.h"

namespace ASIO {
class IOStream;
}

namespace DP {

class Conference;
class Node;
class SessionImpl;
class Stream;
struct SeederCandidate;
struct SeederContext;

namespace Packets {
class BasePacket;
}

class PathFinder {
 public:
  static constexpr size_t kInactiveLimit = 256;

  explicit PathFinder(SessionImpl& session);
  ~PathFinder();
  PathFinder(const PathFinder&) = delete;
  PathFinder& operator=(const PathFinder&) = delete;

  // The node with this id; with create a missing one is made (or brought
  // back from the parked ones) and its use count raised.
  RefObj::Ptr getNode(uint32_t nodeId, bool create);
  RefObj::Ptr findNode(uint32_t nodeId) { return getNode(nodeId, false); }
  // The node's last conference let it go: park it and close its link.
  void moveNodeToUnsed(Node& node);
  void listActive(std::vector<RefObj::Ptr>& list);
  void listInactive(std::vector<RefObj::Ptr>& list);
  size_t activeCount();
  size_t inactiveCount();
  // Disconnects every node and forgets them all.
  void disconnectAll();
  // The packet (its reference included) on the link of every active node.
  void sendToActive(Packets::BasePacket* packet);

  // A peer handshake finished; false when the node refuses the link.
  bool onNodeConnected(uint32_t nodeId, const std::shared_ptr<ASIO::IOStream>& connection);
  void onNodeP2PConnectionUpdated(Node& node);
  void onConnectionClosed(uint32_t nodeId, ASIO::IOStream* connection);
  void onLimitsInfo(Node& node, int32_t balance);
  // Re-evaluates the stream's seeder; false when nothing changed.
  bool fixUpStream(Stream& stream);
  // The candidate becomes the stream's selection when it is better than the
  // stream's current or selected seeder; true when the stream took it.
  bool updateSelectedSeeder(Stream& stream, const CnfNode& candidate);
  // Would the candidate replace old for this stream?
  bool isBetterSeeder(Conference& conference, Stream& stream, CnfNode& old, CnfNode& candidate);
  bool isValidSeeder(Conference& conference, Stream& stream, CnfNode& entry);

  // The index of the streams each node could seed.
  void index(uint32_t nodeId, uint32_t conferenceId, uint32_t streamId);
  void forgetStream(uint32_t conferenceId, uint32_t streamId);

  // Seconds of uptime; replaceable for tests.
  std::function<uint32_t()> nowSec;
  bool fullDebug = false;

 private:
  struct Found {
    RefObj::Ptr conference;
    RefObj::Ptr stream;
    CnfNode entry;
  };
  bool research4Stream(Conference& conference, Stream& stream);
  void load4Node(uint32_t nodeId, std::vector<Found>& list);
  void reevaluate(Node& node);
  SeederContext contextOf(Conference& conference, Stream& stream) const;
  SeederCandidate candidateOf(Stream& stream, const CnfNode& entry) const;
  // Writes a decline that expired back to the entry and the node list.
  void clearExpired(Conference& conference, CnfNode& entry, const SeederCandidate& candidate);

  SessionImpl& m_session;
  std::mutex m_lock;
  std::map<uint32_t, RefObj::Ptr> m_active;              // guarded by m_lock
  Utils::LinkedMap<uint32_t, RefObj::Ptr> m_inactive;    // guarded by m_lock
  std::map<uint32_t, std::set<std::pair<uint32_t, uint32_t>>> m_node2Streams;
};

}  // namespace DP
