#include "libnode/Conference.h"

#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/Client.h"
#include "libnode/SessionImpl.h"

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

void Conference::onStrmStarted(uint32_t /*streamId*/, uint32_t /*streamType*/, const char* /*streamName*/,
                               uint32_t /*node0*/) {}

void Conference::onStrmStoped(const Packets::StrmStoped& /*packet*/) {}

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

RefObj::Ptr Conference::getStream(uint32_t /*streamId*/) const { return RefObj::Ptr(); }

void Conference::clear() {}

}  // namespace DP
