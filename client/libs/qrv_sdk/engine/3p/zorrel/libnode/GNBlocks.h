// Gathers screen blocks into one BLOCKS data packet: entries of {u16 block
// number, u16 size, the block's bytes}, back to back after the 24-byte
// packet head, the entry count in the packet's u16 at offset 18.
//
// Threads: used by one thread at a time.
#pragma once

#include <cstdint>

namespace DP {

namespace Packets {
class P2PStrmData;
}

class GNBlocks {
 public:
  // Payload room of a fresh packet; a packet is meant to stay under it.
  static constexpr uint32_t kPacketLimit = 2000;

  GNBlocks() = default;
  ~GNBlocks() { discard(); }
  GNBlocks(const GNBlocks&) = delete;
  GNBlocks& operator=(const GNBlocks&) = delete;

  // Starts an empty packet (data type word 0); an unfinished one is dropped.
  void begin();
  // Appends one entry; the block number keeps its low 16 bits, the size must
  // fit 16 bits. The packet grows when the entry does not fit.
  void addBlock(uint32_t blockNumber, uint32_t size, const void* data);
  // Hands out the packet (the caller owns its reference) with its length
  // set; begins a new one when restart is true.
  Packets::P2PStrmData* finish(bool restart);
  // Drops an unfinished packet.
  void discard();

  // Payload bytes of the entries held.
  uint32_t pending() const { return m_pending; }
  bool started() const { return m_packet != nullptr; }

 private:
  Packets::P2PStrmData* m_packet = nullptr;
  uint32_t m_pending = 0;
};

}  // namespace DP
