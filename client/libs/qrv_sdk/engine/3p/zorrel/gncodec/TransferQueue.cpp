#include "gncodec/TransferQueue.h"

#include <cstddef>

namespace gn {

void TransferQueue::reset(const Store& store, int32_t blockCount) {
  m_store = store;
  m_entries.assign(static_cast<size_t>(blockCount > 0 ? blockCount : 0), Entry{});
  m_head = m_tail = -1;
  m_count = 0;
}

void TransferQueue::pushOne(int32_t index, uint64_t frame) {
  if (index < 0 || index >= static_cast<int32_t>(m_entries.size())) return;
  Entry& e = m_entries[static_cast<size_t>(index)];
  e.frame = frame;
  if (e.queued) return;
  e.queued = true;
  e.prev = m_tail;
  e.next = -1;
  if (m_tail >= 0) m_entries[static_cast<size_t>(m_tail)].next = index;
  else m_head = index;
  m_tail = index;
  ++m_count;
}

void TransferQueue::unlink(int32_t index) {
  Entry& e = m_entries[static_cast<size_t>(index)];
  if (e.prev >= 0) m_entries[static_cast<size_t>(e.prev)].next = e.next;
  else m_head = e.next;
  if (e.next >= 0) m_entries[static_cast<size_t>(e.next)].prev = e.prev;
  else m_tail = e.prev;
  e.prev = e.next = -1;
  e.queued = false;
  --m_count;
}

void TransferQueue::push(const std::vector<int32_t>& blocks, uint64_t frame) {
  for (int32_t index : blocks) pushOne(index, frame);
}

void TransferQueue::pushAll(uint64_t frame) {
  for (int32_t i = 0; i < static_cast<int32_t>(m_entries.size()); ++i) pushOne(i, frame);
}

void TransferQueue::clear() {
  while (m_head >= 0) unlink(m_head);
}

bool TransferQueue::pop(uint32_t& id, std::vector<uint8_t>& bytes) {
  while (m_head >= 0) {
    const int32_t index = m_head;
    const uint64_t frame = m_entries[static_cast<size_t>(index)].frame;
    unlink(index);
    const int32_t size = m_store.sizes ? m_store.sizes[index] : -1;
    // A block whose coding failed has nothing to send.
    if (size <= 0 || size > m_store.slotSize) continue;
    const uint8_t* slot = m_store.slots + static_cast<size_t>(index) * static_cast<size_t>(m_store.slotSize);
    bytes.assign(slot, slot + size);
    id = static_cast<uint32_t>((frame & 0xFFFF) << 16) | static_cast<uint32_t>(index);
    return true;
  }
  return false;
}

}  // namespace gn
