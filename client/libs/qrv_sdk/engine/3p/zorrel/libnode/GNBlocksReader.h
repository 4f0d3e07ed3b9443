// Walks the block entries of a BLOCKS data packet: {u16 block number, u16
// size, size bytes}, back to back after the 24-byte packet head.
//
// Threads: used by one thread at a time.
#pragma once

#include <cstdint>

namespace DP {

namespace Packets {
class BasePacket;
}

class GNBlocksReader {
 public:
  // Starts at the packet's first entry.
  void open(const Packets::BasePacket& packet);
  // Moves past the current entry.
  void next();
  // The current entry is readable.
  bool valid() const { return m_remaining >= 0; }

  const uint8_t* data() const { return m_data; }
  int32_t remaining() const { return m_remaining; }
  uint32_t blockNumber() const { return m_blockNumber; }
  uint32_t blockSize() const { return m_blockSize; }

 private:
  void readHeader();

  const uint8_t* m_data = nullptr;
  int32_t m_remaining = -1;
  uint32_t m_blockNumber = 0;
  uint32_t m_blockSize = 0;
};

}  // namespace DP
