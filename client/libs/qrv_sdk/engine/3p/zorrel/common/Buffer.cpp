#include "common/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/Exception.h"
#include "common/Logger.h"

namespace Utils {

namespace {

// Blocks of sent buffers, kept for the next large send. Sizes are rounded up
// to a whole number of steps so that sends of similar sizes share blocks.
// Any thread may send and release, hence the lock.
class SendBlockPool {
 public:
  static constexpr uint32_t kMinSize = 128 * 1024;  // where blocks would be mapped afresh
  static constexpr uint32_t kStep = 64 * 1024;
  static constexpr uint64_t kMaxKept = 32ull * 1024 * 1024;

  static uint32_t roundedSize(uint32_t size) {
    uint64_t rounded = (static_cast<uint64_t>(size) + kStep - 1) / kStep * kStep;
    return rounded > UINT32_MAX ? size : static_cast<uint32_t>(rounded);
  }

  uint8_t* take(uint32_t capacity) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = m_blocks.size(); i-- > 0;) {
      if (m_blocks[i].capacity == capacity) {
        uint8_t* block = m_blocks[i].block;
        m_blocks[i] = m_blocks.back();
        m_blocks.pop_back();
        m_kept -= capacity;
        return block;
      }
    }
    return nullptr;
  }

  // False when the pool is full: the caller frees the block.
  bool give(uint8_t* block, uint32_t capacity) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_kept + capacity > kMaxKept)
      return false;
    m_blocks.push_back({block, capacity});
    m_kept += capacity;
    return true;
  }

 private:
  struct Kept {
    uint8_t* block;
    uint32_t capacity;
  };
  std::mutex m_lock;
  std::vector<Kept> m_blocks;
  uint64_t m_kept = 0;
};

SendBlockPool& sendPool() {
  static SendBlockPool* const pool = new SendBlockPool;  // never destroyed: used until exit
  return *pool;
}

}  // namespace

Buffer* Buffer::forSending(uint32_t size, uint32_t flags) {
  if (size < SendBlockPool::kMinSize)
    return new Buffer(size, nullptr, flags);
  const uint32_t capacity = SendBlockPool::roundedSize(size);
  auto* buffer = new Buffer(0, nullptr, flags);
  uint8_t* block = sendPool().take(capacity);
  if (!block) {
    block = static_cast<uint8_t*>(std::malloc(capacity));
    if (!block) {
      delete buffer;
      throw MemoryException(capacity);
    }
  }
  buffer->m_block = block;
  buffer->m_used = size;
  buffer->m_capacity = capacity;
  buffer->m_pooled = true;
  s_total.fetch_add(capacity, std::memory_order_relaxed);
  return buffer;
}

Buffer::Buffer(uint32_t size, const void* data, uint32_t flags) : IMutableBuffer(flags) {
  if (size == 0) return;
  m_block = static_cast<uint8_t*>(std::malloc(size));
  if (!m_block) throw MemoryException(size);
  if (data) std::memcpy(m_block, data, size);
  m_used = m_capacity = size;
  s_total.fetch_add(size, std::memory_order_relaxed);
}

Buffer::~Buffer() { reset(); }

void Buffer::setSize(uint32_t n) {
  reserve(n);
  m_used = n;
}

void Buffer::append(const void* data, uint32_t n) {
  if (n == 0) return;
  // A 32-bit size that would wrap must not silently shrink the buffer.
  if (n > UINT32_MAX - m_used) throw MemoryException(static_cast<long long>(m_used) + n);
  reserve(m_used + n);
  std::memcpy(m_block + m_used, data, n);
  m_used += n;
}

void Buffer::reserve(uint32_t size) {
  if (m_capacity >= size) return;
  grow(size);
}

void Buffer::grow(uint32_t size) {
  uint64_t stepped = static_cast<uint64_t>(m_capacity) + m_step;
  uint32_t target = stepped > size ? static_cast<uint32_t>(std::min<uint64_t>(stepped, UINT32_MAX)) : size;
  auto* block = static_cast<uint8_t*>(std::realloc(m_block, target));
  if (!block) throw MemoryException(m_capacity, target);
  s_total.fetch_add(target - m_capacity, std::memory_order_relaxed);
  m_block = block;
  m_capacity = target;
}

void Buffer::lshift(uint32_t n) {
  if (n == 0) return;
  if (n > m_used) {
    LOG_PNC("Buffer::lshift - try shift buffer on %u bytes, but current used size is %u", n,
            m_used);
    m_used = 0;
    return;
  }
  std::memmove(m_block, m_block + n, m_used - n);
  m_used -= n;
}

void Buffer::reset() {
  if (m_block) {
    if (!m_pooled || m_capacity % SendBlockPool::kStep != 0 ||
        !sendPool().give(m_block, m_capacity))
      std::free(m_block);
    s_total.fetch_sub(m_capacity, std::memory_order_relaxed);
  }
  m_block = nullptr;
  m_used = m_capacity = 0;
  m_pooled = false;
}

void Buffer::swap(Buffer& other) {
  std::swap(m_used, other.m_used);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_step, other.m_step);
  std::swap(m_block, other.m_block);
  std::swap(m_pooled, other.m_pooled);
}

}  // namespace Utils
