// The queue of coded blocks waiting to be sent: one entry per block, in the
// order blocks first changed; a block queued again keeps its place and takes
// the newer frame number.
//
// Threads: owned by one encoder.
#pragma once

#include <cstdint>
#include <vector>

namespace gn {

class TransferQueue {
 public:
  // Where the coded bytes of each block live.
  struct Store {
    const uint8_t* slots = nullptr;
    int32_t slotSize = 0;
    const int32_t* sizes = nullptr;
  };

  void reset(const Store& store, int32_t blockCount);
  // The oldest queued block with a sendable coded form: its id (frame mod
  // 65536 << 16 | index) and bytes; false when none is queued.
  bool pop(uint32_t& id, std::vector<uint8_t>& bytes);
  void push(const std::vector<int32_t>& blocks, uint64_t frame);
  void pushAll(uint64_t frame);
  void clear();

  int32_t size() const { return m_count; }

 private:
  struct Entry {
    uint64_t frame = 0;
    int32_t next = -1;
    int32_t prev = -1;
    bool queued = false;
  };
  void pushOne(int32_t index, uint64_t frame);
  void unlink(int32_t index);

  std::vector<Entry> m_entries;
  int32_t m_head = -1, m_tail = -1, m_count = 0;
  Store m_store;
};

}  // namespace gn
