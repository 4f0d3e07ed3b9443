// The byte buffer that screen-sharing signalling packets are written into
// and read from: a heap block with separate write (size) and read
// positions. It either owns its block or, after assign(..., false), reads
// the caller's bytes in place; a buffer that has to grow or be overwritten
// copies such borrowed bytes into a block of its own first, so it never
// writes to or frees memory it does not own.
//
// Thread: a plain value owned by one call on one thread.
#pragma once

#include <cstdint>

namespace tb {

class Buffer {
 public:
  // Growth step of a block that already exists.
  static constexpr uint32_t kGrowStep = 4096;

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  virtual ~Buffer();

  // Appends n bytes after the written ones; n 0 does nothing.
  void append(const void* bytes, uint32_t n);
  // n 0 does nothing. copy: the buffer's content becomes a copy of the
  // bytes; otherwise the buffer reads the caller's bytes in place (they must
  // outlive the buffer or the next write).
  void assign(const void* bytes, uint32_t n, bool copy);
  // Copies the next n unread bytes; throws Exception "Failed to fetch data
  // from buffer" when fewer are left.
  void read(void* dest, uint32_t n);
  // Makes room for n more bytes: an empty buffer allocates exactly n, an
  // existing block grows by kGrowStep until they fit. Throws Exception
  // "Memory allocation error" when the block cannot be had.
  void reserve(uint32_t n);

  const uint8_t* data() const { return m_data; }
  uint32_t size() const { return m_size; }
  uint32_t capacity() const { return m_capacity; }
  uint32_t readPos() const { return m_readPos; }
  uint32_t unread() const { return m_size - m_readPos; }
  bool owned() const { return m_owned; }

 private:
  void clear();
  // Replaces borrowed bytes by an owned copy of capacity bytes.
  void own(uint32_t capacity);

  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  uint32_t m_capacity = 0;
  uint32_t m_readPos = 0;
  bool m_owned = true;
};

}  // namespace tb
