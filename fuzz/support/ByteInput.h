// A fuzz input read a byte at a time; past its end every byte reads as 0, so
// a driver decoding operations from it never runs off the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Fuzz {

class ByteInput {
 public:
  ByteInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool empty() const { return m_pos >= m_size; }
  uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace Fuzz
