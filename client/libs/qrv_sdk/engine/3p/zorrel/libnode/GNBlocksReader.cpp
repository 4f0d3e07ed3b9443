#include "libnode/GNBlocksReader.h"

#include "common/Logger.h"
#include "libdp/BasePacket.h"

namespace DP {

namespace {
constexpr int32_t kEntryHead = 4;
constexpr uint32_t kPayloadOffset = 24;
}  // namespace

void GNBlocksReader::readHeader() {
  m_blockNumber = static_cast<uint32_t>(m_data[0] | (m_data[1] << 8));
  m_blockSize = static_cast<uint32_t>(m_data[2] | (m_data[3] << 8));
  m_remaining -= static_cast<int32_t>(m_blockSize);
  m_data += kEntryHead;
}

void GNBlocksReader::open(const Packets::BasePacket& packet) {
  const int32_t payload = static_cast<int32_t>(packet.size()) - static_cast<int32_t>(kPayloadOffset);
  m_blockNumber = 0;
  m_blockSize = 0;
  m_data = payload >= 0 ? packet.data() + kPayloadOffset : nullptr;
  // Bytes after the first entry's head.
  m_remaining = payload - kEntryHead;
  if (m_remaining >= 0) readHeader();
  if (m_remaining < 0) LOG_PNC("Too small bytes remain (%i of %u) in data packet", m_remaining,
                                  static_cast<uint32_t>(payload < 0 ? 0 : payload));
}

// remaining counts the bytes after the current block; once the next head is
// taken off, a negative count means there is no further entry (-4: the
// packet ended exactly after the last block).
void GNBlocksReader::next() {
  if (m_remaining < 0) return;
  m_remaining -= kEntryHead;
  m_data += m_blockSize;
  if (m_remaining >= 0) readHeader();
  if (m_remaining < 0 && m_remaining != -kEntryHead)
    LOG_PNC("Too small bytes (%i) remain in data packet", m_remaining);
}

}  // namespace DP
