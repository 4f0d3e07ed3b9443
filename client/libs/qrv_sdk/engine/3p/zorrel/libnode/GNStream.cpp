#include "libnode/GNStream.h"

#include "common/Logger.h"

namespace DP {

GNStream::GNStream(uint32_t conferenceId, uint32_t streamId, uint32_t node0)
    : m_conferenceId(conferenceId), m_streamId(streamId), m_node0(node0) {
  QRV_LOG(Log::MA2, "GNStream::GNStream()");
}

GNStream::~GNStream() { QRV_LOG(Log::MA2, "GNStream::~GNStream()"); }

}  // namespace DP
