/*
 * Turns the server's packets about members and streams into changes of two lists and events for
 * the session's listener, and sends node data by direct link or system proxy. The member list has
 * its own lock and m_streamLock guards the streams. Streams are closed and unsubscribed on counted
 * references after that lock is released, since they may call back here. clear can run more than
 * once, from the manager and again from the destructor.
 */
#include "libnode/Conference.h"

#include "common/Format.h"
#include "common/Logger.h"
#include "libdp/Packets.h"
#include "common/Exception.h"
#include "libnode/Client.h"
#include "libnode/Node.h"
#include "common/IOStream.h"
#include <vector>
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

Conference::Conference(SessionImpl& session, uint32_t id, std::string name, uint32_t mySeederPriority)
    : m_session(session),
      m_id(id),
      m_name(std::move(name)),
      m_mySeederPriority(mySeederPriority),
      m_nodes(session) {
  // Relaxed order is enough: the counter is only a tally and no other data depends on it.
  s_live.fetch_add(1, std::memory_order_relaxed);
  QRV_LOG(Log::MA1, "DP::Conference::Conference(%u: %s)", m_id, m_name.c_str());
}

Conference::~Conference() {
  clear();
  s_live.fetch_sub(1, std::memory_order_relaxed);
  QRV_LOG(Log::MA1, "DP::Conference::~Conference(%u: %s)", m_id, m_name.c_str());
}

void Conference::onNodeInfo(const Packets::NodeInfo& packet) {
  const uint32_t nodeId = packet.nodeId();
  bool added = true;
  // The priority in the packet counts only when the node is first listed; for a known member the
  // stored one stays.
  CnfNode entry = m_nodes.getOrAdd(nodeId, added, packet.getUInt32(12, 0));
  // The entry is a copy but shares its node, so the listed member is updated too. This comes
  // before the event so that a listener reads the new details.
  entry.get()->setInfo(packet);
  if (added)
    m_session.events().onAddNewNode(nodeId, m_id);
  else
    m_session.events().onGetNodeInfo(nodeId, m_id);
}

void Conference::onNodeLeave(uint32_t nodeId) {
  CnfNode entry = m_nodes.remove(nodeId);
  if (!entry) {
    LOG_WRN("DP::Conference::onNodeLeave() - node %u not found in conference %u: %s", nodeId, m_id,
            m_name.c_str());
    return;
  }
  Node* node = entry.get();
  // Taken before the use is given up, so the unsubscribing below has the link whatever decUseCount
  // does to the node's connection.
  std::shared_ptr<ASIO::IOStream> link = node->connection();
  node->decUseCount();
  if (link) {
    std::vector<RefObj::Ptr> streams;
    {
      std::lock_guard<std::mutex> guard(m_streamLock);
      for (auto& [id, stream] : m_streams) streams.push_back(stream);
    }
    // Works on a snapshot, without m_streamLock, so a stream can call back into the conference
    // while it drops the subscriber.
    for (RefObj::Ptr& stream : streams) stream.as<Stream>()->unSubscribe(link.get(), true);
  }
  m_session.events().onNodeLeave(nodeId, m_id);
}

void Conference::onStrmStarted(uint32_t streamId, uint32_t streamType, const char* streamName, uint32_t node0) {
  RefObj::Ptr owner = m_nodes.find(node0).node;
  if (!owner) {
    LOG_PNC("DP Conference %u stream %u started but N0 %u not found (create fake node)", m_id, streamId, node0);
    // Neither listed nor known to the path finder.
    owner = RefObj::Ptr::adopt(new Node(m_session, node0));
  }
  RefObj::Ptr created;
  {
    std::lock_guard<std::mutex> guard(m_streamLock);
    // A duplicate id raises an exception and leaves the existing stream untouched; the guard
    // releases the lock as the exception passes.
    if (m_streams.count(streamId))
      Exception::raisef("StrmList::create(%u, %s, %u) - stream already exists", streamId, streamName, node0);
    auto* stream = new Stream(m_session, m_id, streamId, streamType, streamName, std::move(owner));
    created = RefObj::Ptr::adopt(stream);
    // Runs with m_streamLock held, so it must not reach getStream, streamCount or anything else
    // here that takes that lock. The stream is listed only afterwards, so other threads cannot
    // find it half set up.
    stream->init();
    m_streams[streamId] = created;
  }
  auto* stream = created.as<Stream>();
  // Done once the stream is listed and the lock is free. The event follows last, so a listener can
  // find the stream by its id.
  if (stream->isOwnStream()) stream->sendStrmJoined(m_session.getMyNodeId());
  m_session.events().onStrmStarted(m_id, streamId);
}

void Conference::onStrmStoped(const Packets::StrmStoped& packet) {
  RefObj::Ptr removed;
  {
    std::lock_guard<std::mutex> guard(m_streamLock);
    auto it = m_streams.find(packet.streamId());
    // An unknown stream id is ignored without a log line.
    if (it == m_streams.end()) return;
    removed = it->second;
    m_streams.erase(it);
  }
  removed.as<Stream>()->close();
}

// Creates no local stream: streams enter m_streams only through onStrmStarted. True means the
// packet was handed to the protocol, not that the server accepted it. send2Server disposes of the
// packet in either case.
bool Conference::startStream(uint32_t streamType, const char* streamName) {
  auto* packet = new Packets::StrmStart(streamName);
  packet->setConferenceId(m_id);
  packet->setStreamType(streamType);
  return m_session.client().send2Server(packet);
}

bool Conference::sendData2Node(uint32_t nodeId, const void* data, uint32_t size) {
  auto* packet = new Packets::P2PNodeData(size, data);
  packet->setConferenceId(m_id);
  packet->setSender(m_session.getMyNodeId());
  // The receiver stays the final node even when the packet goes to the proxy, so the destination
  // travels with it.
  packet->setReceiver(nodeId);
  packet->setFlags(packet->flags() | Utils::IBuffer::NoDelay);
  CnfNode receiver = m_nodes.find(nodeId);
  // The packet goes before its log line: writing the line is not on the
  // data's way.
  if (receiver && receiver.get()->connection()) {
    receiver.get()->connection()->sendBuffer(packet);
    QRV_LOG(Log::DG2, "DP::Conference::sendData2Node() - Send directly to node");
    return true;
  }
  // Only the first proxy by id is considered; if it has no link, the packet is given up.
  RefObj::Ptr proxy = m_nodes.getSystemProxy(0);
  if (proxy && proxy.as<Node>()->connection()) {
    proxy.as<Node>()->connection()->sendBuffer(packet);
    QRV_LOG(Log::DG2, "DP::Conference::sendData2Node() - Send via SystemProxy ...");
    return true;
  }
  LOG_FLT("DP::Conference[%u]::sendData2Node(%u) - not have connection with node and system proxy", m_id, nodeId);
  // No link took the packet, so it is released here; the two sending paths must not do this after
  // sendBuffer.
  packet->release();
  return false;
}

bool Conference::sendDCNodeData(const char* nodeName, const void* data, uint32_t size) {
  // The route is checked before a packet is built, so the failing path has nothing to release.
  RefObj::Ptr proxy = m_nodes.getSystemProxy(0);
  if (!proxy || !proxy.as<Node>()->connection()) {
    LOG_FLT("Conference[%u]::sendDCNodeData(%s) - not have connection with node and system proxy", m_id,
            nodeName);
    return false;
  }
  const std::string& myName = m_session.client().nodeName();
  auto* packet = new Packets::P2PDCNodeData();
  packet->setConferenceId(m_id);
  // The source is the part of the node name before the first colon: "alpha:7" gives "alpha".
  // Without a colon find returns npos and substr keeps the whole name.
  packet->addCString(Packets::P2PDCNodeData::kSource, myName.substr(0, myName.find(':')));
  packet->addCString(Packets::P2PDCNodeData::kDestination, nodeName);
  packet->addBinary(Packets::P2PDCNodeData::kData, data, size);
  packet->setFlags(packet->flags() | Utils::IBuffer::NoDelay);
  proxy.as<Node>()->connection()->sendBuffer(packet);
  return true;
}

size_t Conference::streamCount() const {
  std::lock_guard<std::mutex> guard(m_streamLock);
  return m_streams.size();
}

void Conference::collectStreams(std::vector<RefObj::Ptr>& list) const {
  std::lock_guard<std::mutex> guard(m_streamLock);
  for (const auto& [id, stream] : m_streams) list.push_back(stream);
}

void Conference::dump(std::string& text) const {
  Utils::format(text, "Conference #%u '%s'. My seeder priority: %u\r\n", m_id, m_name.c_str(), m_mySeederPriority);
  text += "Nodes:\r\n";
  m_nodes.dump(text);
  text += "\r\nStreams:\r\n";
  dumpStreams(text);
}

void Conference::dumpStreams(std::string& text) const {
  std::lock_guard<std::mutex> guard(m_streamLock);
  for (const auto& [id, s] : m_streams) {
    const auto* stream = s.as<Stream>();
    // A stream with no subscribers now but hadSubscribers set prints NO/YES.
    Utils::format(text, "  Stream %u '%s' (node0: %u, leeches (hav/had): %s/%s)\r\n", id, stream->name().c_str(),
                  stream->ownerNodeId(), stream->subscriberCount() ? "YES" : "NO",
                  stream->hadSubscribers ? "YES" : "NO");
  }
}

RefObj::Ptr Conference::getStream(uint32_t streamId) const {
  std::lock_guard<std::mutex> guard(m_streamLock);
  auto it = m_streams.find(streamId);
  return it == m_streams.end() ? RefObj::Ptr() : it->second;
}

// Takes out one stream per pass and closes it with the lock released, so close may call back into
// the conference. The map is looked at afresh each time, so a stream added meanwhile is closed as
// well.
void Conference::clear() {
  for (;;) {
    RefObj::Ptr stream;
    {
      std::lock_guard<std::mutex> guard(m_streamLock);
      if (m_streams.empty()) break;
      stream = m_streams.begin()->second;
      m_streams.erase(m_streams.begin());
    }
    stream.as<Stream>()->close();
  }
  // Members go last, so they are still listed while the streams close.
  m_nodes.clear();
}

}  // namespace DP
