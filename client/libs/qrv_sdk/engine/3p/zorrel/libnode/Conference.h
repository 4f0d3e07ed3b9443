// A data-protocol conference this node has joined: its id and name as the
// server gave them, its members (the node list) and its streams (the stream
// list). It sends the user's node-to-node data.
//
// Threads: made and cleared on the session's processor; its id and name are
// constant and may be read anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "libnode/CnfNodeList.h"

namespace DP {

class SessionImpl;

namespace Packets {
class NodeInfo;
class StrmStoped;
}  // namespace Packets

class Conference : public RefObj {
 public:
  Conference(SessionImpl& session, uint32_t id, std::string name, uint32_t mySeederPriority);
  ~Conference() override;

  uint32_t id() const { return m_id; }
  const std::string& name() const { return m_name; }
  uint32_t mySeederPriority() const { return m_mySeederPriority; }

  void onNodeInfo(const Packets::NodeInfo& packet);
  void onNodeLeave(uint32_t nodeId);
  // An origin node the conference does not list gets a node of its own that
  // belongs to the stream alone.
  void onStrmStarted(uint32_t streamId, uint32_t streamType, const char* streamName, uint32_t node0);
  void onStrmStoped(const Packets::StrmStoped& packet);
  // Sends a StrmStart through the client; false when it could not be sent.
  bool startStream(uint32_t streamType, const char* streamName);
  // Node data straight to the node when linked to it, else through the
  // conference's system proxy; false when neither is linked.
  bool sendData2Node(uint32_t nodeId, const void* data, uint32_t size);
  // Node data to a node by name through the conference's system proxy;
  // false when there is no proxy link.
  bool sendDCNodeData(const char* nodeName, const void* data, uint32_t size);
  // Null when the conference has no such stream.
  RefObj::Ptr getStream(uint32_t streamId) const;
  // Closes the streams, then lets go of the members.
  void clear();
  CnfNodeList& nodeList() { return m_nodes; }
  size_t streamCount() const;
  // Appends a reference to every stream.
  void collectStreams(std::vector<RefObj::Ptr>& list) const;
  // The conference with its members and streams, for the debug console; on
  // the processor.
  void dump(std::string& text) const;
  // One line per stream.
  void dumpStreams(std::string& text) const;

  // Conferences alive in the process.
  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }

 private:
  SessionImpl& m_session;
  const uint32_t m_id;
  const std::string m_name;
  const uint32_t m_mySeederPriority;
  CnfNodeList m_nodes;
  mutable std::mutex m_streamLock;
  std::map<uint32_t, RefObj::Ptr> m_streams;  // guarded by m_streamLock
  static inline std::atomic<int32_t> s_live{0};
};

}  // namespace DP
