#include "libnode/GNBlocks.h"

#include <cstring>

#include "common/Logger.h"
#include "libdp/Packets.h"

namespace DP {

namespace {
constexpr uint32_t kBlocksHead = 24;
}  // namespace

void GNBlocks::begin() {
  if (m_packet) {
    LOG_PNC("Packet already exsist, drop old packet");
    m_packet->release();
  }
  m_packet = new Packets::P2PStrmData(kPacketLimit, nullptr);
  m_packet->setSize(kBlocksHead);
  m_packet->setU32(16, 0);
  m_pending = 0;
}

void GNBlocks::addBlock(uint32_t blockNumber, uint32_t size, const void* data) {
  if (!m_packet) begin();
  const uint32_t at = kBlocksHead + m_pending;
  m_pending += size + 4;
  if (m_pending > kPacketLimit) LOG_WRN("Grow BLOCKS packet to %u (block size is %u bytes)", m_pending, size);
  m_packet->setSize(kBlocksHead + m_pending);
  uint8_t* entry = m_packet->mutableData() + at;
  entry[0] = static_cast<uint8_t>(blockNumber);
  entry[1] = static_cast<uint8_t>(blockNumber >> 8);
  entry[2] = static_cast<uint8_t>(size);
  entry[3] = static_cast<uint8_t>(size >> 8);
  if (size) std::memcpy(entry + 4, data, size);
  m_packet->setItemCount(static_cast<uint16_t>(m_packet->itemCount() + 1));
}

Packets::P2PStrmData* GNBlocks::finish(bool restart) {
  if (!m_packet) begin();
  Packets::P2PStrmData* out = m_packet;
  out->setSize(kBlocksHead + m_pending);
  m_packet = nullptr;
  m_pending = 0;
  if (restart) begin();
  return out;
}

void GNBlocks::discard() {
  if (m_packet) m_packet->release();
  m_packet = nullptr;
  m_pending = 0;
}

}  // namespace DP
