#include "common/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/Exception.h"
#include "common/Logger.h"

namespace Utils {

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
    std::free(m_block);
    s_total.fetch_sub(m_capacity, std::memory_order_relaxed);
  }
  m_block = nullptr;
  m_used = m_capacity = 0;
}

void Buffer::swap(Buffer& other) {
  std::swap(m_used, other.m_used);
  std::swap(m_capacity, other.m_capacity);
  std::swap(m_step, other.m_step);
  std::swap(m_block, other.m_block);
}

}  // namespace Utils
