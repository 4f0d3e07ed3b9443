// Bit writer and reader of the screen codec: one continuous bit string per
// coded block, most significant bit of each byte first, the last byte padded
// with 1-bits.
//
// Threads: each object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace gn {

class WMBitStream {
 public:
  WMBitStream() = default;
  ~WMBitStream() { finish(); }
  WMBitStream(const WMBitStream&) = delete;
  WMBitStream& operator=(const WMBitStream&) = delete;

  // Finishes any earlier buffer, then writes into this one from its first
  // byte. Only whole 32-bit words of the capacity are used.
  bool bind(uint8_t* buffer, int32_t capacity);
  // Appends the low n bits of value (n 0 to 32), most significant first;
  // ignored once the buffer is full.
  void put(uint32_t value, int n) {
    if (n <= 0 || !isOk()) return;
    if (n < 32) value &= (1u << n) - 1;
    if (n < m_free) {
      m_free -= n;
      m_acc |= value << m_free;
      return;
    }
    putAcross(value, n);
  }
  // Appends count bits of another writer's content from bit offset.
  void appendBits(WMBitStream& source, int64_t offset, int64_t count);
  // Pads the partly filled byte with 1-bits and stores it.
  void flush();
  // Flushes and leaves the buffer in its final byte order.
  void finish();

  bool isOk() const { return m_word != nullptr && m_word < m_end; }
  // Bits that can still be put before the buffer is full (0 once it is).
  int64_t bitsLeft() const { return isOk() ? (m_end - m_word) * 8 - (32 - m_free) : 0; }
  // Bytes written; call after flush.
  int32_t sizeInBytes() const;
  int64_t bitsWritten() const;

 private:
  void storeAccumulator();
  // put() for a value that fills the current word.
  void putAcross(uint32_t value, int n);

  uint8_t* m_start = nullptr;
  uint8_t* m_end = nullptr;
  int32_t m_capacity = 0;
  uint32_t m_pad = 0xFFFFFFFFu;
  uint32_t m_acc = 0;
  int m_free = 32;
  uint8_t* m_word = nullptr;
};

// One prefix code: the code's bits (right-aligned) and its length.
struct PrefixCode {
  uint16_t bits;
  uint8_t length;
};

class RMBitStream {
 public:
  // Copies the coded bytes; refuses null data or an empty block.
  bool open(const uint8_t* data, int32_t size);
  // The next n bits (0 to 32); throws past the end of the data.
  uint32_t get(int n) {
    if (n <= 0) return 0;
    if (m_bits - m_pos < n) outOfData();
    const uint32_t v = window(n);
    m_pos += n;
    return v;
  }
  // The next n bits without consuming them; at the end the remaining bits
  // left-aligned, or all ones when none remain.
  uint32_t peek(int n) const;
  // Reads one code of the table (entry i codes the value i); throws when the
  // data ends inside a code or the bits match no code.
  int getCode(const PrefixCode* table, int count);

  bool isOk() const { return m_pos <= m_bits; }
  int64_t bitsLeft() const { return m_bits - m_pos; }

 private:
  // The copy is followed by this many zero bytes, so that a window can
  // always load a whole 64-bit word.
  static constexpr size_t kPadding = 8;

  // The n bits (1 to 32) from the current position, zeros past the data;
  // the position must be within the data or at its end.
  uint32_t window(int n) const {
    uint64_t word;
    std::memcpy(&word, m_copy.data() + (m_pos >> 3), sizeof word);
    word = __builtin_bswap64(word);
    return static_cast<uint32_t>((word << (m_pos & 7)) >> (64 - n));
  }
  // Marks the stream spent and throws.
  [[noreturn]] void outOfData();

  std::vector<uint8_t> m_copy;
  int64_t m_bits = 0;
  int64_t m_pos = 0;
};

}  // namespace gn
