#include "libnode/Conference.h"

#include "common/Logger.h"
#include "libdp/Packets.h"
#include "common/Exception.h"
#include "libnode/Client.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

Conference::Conference(SessionImpl& session, uint32_t id, std::string name, uint32_t mySeederPriority)
    : m_session(session), m_id(id), m_name(std::move(name)), m_mySeederPriority(mySeederPriority) {
  s_live.fetch_add(1, std::memory_order_relaxed);
  QRV_LOG(Log::MA1, "DP::Conference::Conference(%u: %s)", m_id, m_name.c_str());
}

Conference::~Conference() {
  clear();
  s_live.fetch_sub(1, std::memory_order_relaxed);
  QRV_LOG(Log::MA1, "DP::Conference::~Conference(%u: %s)", m_id, m_name.c_str());
}

void Conference::onNodeInfo(const Packets::NodeInfo& /*packet*/) {}

void Conference::onNodeLeave(uint32_t nodeId) {
  LOG_WRN("DP::Conference::onNodeLeave() - node %u not found in conference %u: %s", nodeId, m_id,
          m_name.c_str());
}

void Conference::onStrmStarted(uint32_t streamId, uint32_t streamType, const char* streamName, uint32_t node0) {
  RefObj::Ptr created;
  {
    std::lock_guard<std::mutex> guard(m_streamLock);
    if (m_streams.count(streamId))
      Exception::raisef("StrmList::create(%u, %s, %u) - stream already exists", streamId, streamName, node0);
    auto* stream = new Stream(m_session, m_id, streamId, streamType, streamName, node0);
    created = RefObj::Ptr::adopt(stream);
    stream->init();
    m_streams[streamId] = created;
  }
  auto* stream = created.as<Stream>();
  if (stream->isOwnStream()) stream->sendStrmJoined(m_session.getMyNodeId());
  m_session.events().onStrmStarted(m_id, streamId);
}

void Conference::onStrmStoped(const Packets::StrmStoped& packet) {
  RefObj::Ptr removed;
  {
    std::lock_guard<std::mutex> guard(m_streamLock);
    auto it = m_streams.find(packet.streamId());
    if (it == m_streams.end()) return;
    removed = it->second;
    m_streams.erase(it);
  }
  removed.as<Stream>()->close();
}

bool Conference::startStream(uint32_t streamType, const char* streamName) {
  auto* packet = new Packets::StrmStart(streamName);
  packet->setConferenceId(m_id);
  packet->setStreamType(streamType);
  return m_session.client().send2Server(packet);
}

bool Conference::sendDCNodeData(const char* nodeName, const void* /*data*/, uint32_t /*size*/) {
  LOG_FLT("Conference[%u]::sendDCNodeData(%s) - not have connection with node and system proxy", m_id,
          nodeName);
  return false;
}

RefObj::Ptr Conference::getStream(uint32_t streamId) const {
  std::lock_guard<std::mutex> guard(m_streamLock);
  auto it = m_streams.find(streamId);
  return it == m_streams.end() ? RefObj::Ptr() : it->second;
}

void Conference::clear() {
  for (;;) {
    RefObj::Ptr stream;
    {
      std::lock_guard<std::mutex> guard(m_streamLock);
      if (m_streams.empty()) return;
      stream = m_streams.begin()->second;
      m_streams.erase(m_streams.begin());
    }
    stream.as<Stream>()->close();
  }
}

}  // namespace DP
