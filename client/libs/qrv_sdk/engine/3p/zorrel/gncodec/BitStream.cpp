/*
 * Writes bit strings as big-endian 32-bit words and reads them back from a padded private copy.
 * The writer gathers bits from the top of an accumulator and stores each word when it fills; flush
 * and appendBits also store a partly filled word without moving past it, so writing can go on. The
 * reader checks each consuming read against its bit count, and running out leaves it spent. Use
 * starts with bind or open, and flush comes before asking for the size.
 */
#include "gncodec/BitStream.h"

#include <cstddef>
#include <cstring>

#include "common/Exception.h"

namespace gn {

namespace {

void storeBigEndian(uint8_t* at, uint32_t word) {
  at[0] = static_cast<uint8_t>(word >> 24);
  at[1] = static_cast<uint8_t>(word >> 16);
  at[2] = static_cast<uint8_t>(word >> 8);
  at[3] = static_cast<uint8_t>(word);
}

}  // namespace

// Words go into the buffer already in big-endian order, so the buffer reads
// as one bit string at any time and finishing has nothing left to convert.
bool WMBitStream::bind(uint8_t* buffer, int32_t capacity) {
  finish();
  if (buffer == nullptr || capacity <= 0) return false;
  m_start = buffer;
  m_capacity = capacity;
  m_end = buffer + (capacity & ~3);
  m_acc = 0;
  m_free = 32;
  m_word = buffer;
  return true;
}

void WMBitStream::storeAccumulator() {
  if (m_word == nullptr || m_word >= m_end) return;
  storeBigEndian(m_word, m_acc);
}

// With 5 bits free and 8 to put, rest is 3: the top 5 bits complete this word and the low 3 start
// the next, leaving 29 free. A shift by 32 is undefined, hence the separate case for rest 0.
void WMBitStream::putAcross(uint32_t value, int n) {
  const int rest = n - m_free;
  m_acc |= rest == 32 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(value) >> rest);
  storeAccumulator();
  m_word += 4;
  m_free = 32 - rest;
  m_acc = rest == 0 ? 0 : value << m_free;
}

void WMBitStream::appendBits(WMBitStream& source, int64_t offset, int64_t count) {
  if (source.m_word == nullptr) return;
  // Bits still in the accumulator are not in the buffer yet; without this the copy would miss the
  // source's last partial word.
  source.storeAccumulator();
  const int64_t held = source.bitsWritten();
  if (offset < 0) offset = 0;
  if (offset > held) offset = held;
  if (count > held - offset) count = held - offset;
  const uint8_t* bytes = source.m_start;
  while (count > 0) {
    // Up to 8 bits from the byte holding offset.
    const int64_t byte = offset >> 3;
    const int skip = static_cast<int>(offset & 7);
    int take = 8 - skip;
    if (take > count) take = static_cast<int>(count);
    const uint32_t bits = (bytes[byte] >> (8 - skip - take)) & ((1u << take) - 1);
    put(bits, take);
    offset += take;
    count -= take;
  }
}

void WMBitStream::flush() {
  if (m_word == nullptr) return;
  const int pad = m_free & 7;
  if (pad != 0) put(m_pad, pad);
  // No bits are pending, so nothing is stored after the last full word.
  if (m_free == 32) return;
  storeAccumulator();
}

void WMBitStream::finish() { flush(); }

int32_t WMBitStream::sizeInBytes() const {
  if (m_word == nullptr) return 0;
  return static_cast<int32_t>(m_word - m_start) + (32 - m_free) / 8;
}

int64_t WMBitStream::bitsWritten() const {
  if (m_word == nullptr) return 0;
  return static_cast<int64_t>(m_word - m_start) * 8 + 32 - m_free;
}

bool RMBitStream::open(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return false;
  // Grown on demand and kept for the next block.
  const size_t padded = static_cast<size_t>(size) + kPadding;
  if (m_copy.size() < padded) m_copy.resize(padded);
  std::memcpy(m_copy.data(), data, static_cast<size_t>(size));
  // Clears what a longer earlier block may have left behind the data, since window can read there.
  std::memset(m_copy.data() + size, 0, kPadding);
  m_bits = static_cast<int64_t>(size) * 8;
  m_pos = 0;
  return true;
}

void RMBitStream::outOfData() {
  // One past the end makes isOk false and lets a later get or getCode throw before it loads
  // anything.
  m_pos = m_bits + 1;
  Exception::raise("Not enought data at  RMBitStream::Get");
}

uint32_t RMBitStream::peek(int n) const {
  if (n <= 0) return 0;
  if (m_bits - m_pos <= 0) return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  return window(n);
}

int RMBitStream::getCode(const PrefixCode* table, int count) {
  // Codes are at most 16 bits: the shortest code matching the next bits,
  // among those that end within the data.
  const int64_t left = m_bits - m_pos;
  if (left <= 0) outOfData();
  const uint32_t bits = window(16);
  int found = -1, length = 17;
  for (int i = 0; i < count; ++i) {
    const int l = table[i].length;
    if (l < length && l <= left && (bits >> (16 - l)) == table[i].bits) {
      found = i;
      length = l;
    }
  }
  if (found >= 0) {
    m_pos += length;
    return found;
  }
  if (left < 16) outOfData();
  m_pos += 16;
  Exception::raise("Invalid code at RMBitStream::getCode");
}

}  // namespace gn
