#include "meetingclient/src/GNBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/Exception.h"

namespace tb {

namespace {
[[noreturn]] void allocationError() { throw Exception("Memory allocation error"); }
}  // namespace

Buffer::~Buffer() { clear(); }

void Buffer::clear() {
  if (m_owned) std::free(m_data);
  m_data = nullptr;
  m_size = m_capacity = m_readPos = 0;
  m_owned = true;
}

void Buffer::own(uint32_t capacity) {
  auto* block = static_cast<uint8_t*>(std::malloc(capacity));
  if (!block) allocationError();
  if (m_size) std::memcpy(block, m_data, m_size);
  m_data = block;
  m_capacity = capacity;
  m_owned = true;
}

void Buffer::reserve(uint32_t n) {
  if (n > std::numeric_limits<uint32_t>::max() - m_size) allocationError();
  while (m_capacity - m_size < n) {
    if (!m_data) {
      m_data = static_cast<uint8_t*>(std::malloc(n));
      if (!m_data) allocationError();
      m_capacity = n;
      m_owned = true;
      continue;
    }
    if (m_capacity > std::numeric_limits<uint32_t>::max() - kGrowStep) allocationError();
    if (!m_owned) {
      own(m_capacity + kGrowStep);
      continue;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(m_data, m_capacity + kGrowStep));
    if (!grown) allocationError();
    m_data = grown;
    m_capacity += kGrowStep;
  }
  if (!m_data) allocationError();
}

void Buffer::append(const void* bytes, uint32_t n) {
  if (n == 0) return;
  reserve(n);
  std::memcpy(m_data + m_size, bytes, n);
  m_size += n;
}

void Buffer::assign(const void* bytes, uint32_t n, bool copy) {
  if (n == 0) return;
  if (copy) {
    // Borrowed bytes are dropped rather than overwritten.
    if (!m_owned) clear();
    m_size = m_readPos = 0;
    append(bytes, n);
    return;
  }
  clear();
  m_data = static_cast<uint8_t*>(const_cast<void*>(bytes));
  m_capacity = m_size = n;
  m_owned = false;
}

void Buffer::read(void* dest, uint32_t n) {
  if (!m_data || n > m_size - m_readPos) throw Exception("Failed to fetch data from buffer");
  if (n) std::memcpy(dest, m_data + m_readPos, n);
  m_readPos += n;
}

}  // namespace tb
