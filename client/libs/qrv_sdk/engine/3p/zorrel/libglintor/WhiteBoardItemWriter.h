// The wire form of whiteboard items: 12-byte record headers (u16 kind, u16
// count, u32 number, u32 version) and the item's payload, little-endian,
// written for a receiver whose state is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libglintor/WhiteBoardItems.h"

namespace WhiteBoard {

class ItemWriter {
 public:
  virtual ~ItemWriter() = default;
  // Appends one record when the item has something the receiver lacks.
  bool write(const Item& item, State state);

  void putU16(uint32_t v);
  void putU32(uint32_t v);
  const uint8_t* data() const { return m_data; }
  size_t size() const { return m_used; }
  void reset() { m_used = 0; }

 protected:
  // Makes room for at least size bytes.
  virtual void grow(size_t size) = 0;
  uint8_t* m_data = nullptr;
  size_t m_used = 0;
  size_t m_capacity = 0;
};

class ItemBuffer : public ItemWriter {
 protected:
  void grow(size_t size) override;

 private:
  std::vector<uint8_t> m_buffer;
};

constexpr size_t kRecordHeader = 12;

inline uint32_t readU16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t readU32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace WhiteBoard
