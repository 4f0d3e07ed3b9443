// Who receives a stream from whom (the stream node map, as the server and
// the peers report it) and what other nodes reported about their links to a
// node (the node-to-node map).
//
// Threads: StrmNodeMap is guarded by its stream's lock; N2NMap has its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "libdp/KVPacket.h"

namespace DP {

class StrmNodeMap : public std::map<unsigned int, SNMEntry> {
 public:
  virtual ~StrmNodeMap() = default;
  // sn 0 with level -1 erases ln; anything else inserts or overwrites.
  void update(uint32_t ln, uint32_t sn, int32_t level, uint32_t delay);
  // Defaults for an unknown node: seeder 0, level -1, delay 1,000,000.
  uint32_t seederOf(uint32_t ln) const;
  int32_t levelOf(uint32_t ln) const;
  uint32_t delayOf(uint32_t ln) const;
};

struct N2NEntry {
  int32_t vpBalance = 0;
  uint8_t connected = 0;
  int32_t pingMin = -1;
  int32_t pingAvg = -1;
  int32_t pingMax = -1;
};

class N2NMap {
 public:
  // A copy; {0, 0, -1, -1, -1} for an unknown node.
  N2NEntry get(uint32_t nodeId) const;
  void set(uint32_t nodeId, const N2NEntry& entry);

 private:
  mutable std::mutex m_lock;
  std::map<unsigned int, N2NEntry> m_entries;  // guarded by m_lock
};

}  // namespace DP
