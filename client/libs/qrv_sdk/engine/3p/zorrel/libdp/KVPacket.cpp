#include "libdp/KVPacket.h"

#include <cassert>
#include <cstring>

#include "common/Exception.h"

namespace DP::Packets {

namespace {

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void writeU32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

constexpr uint32_t kTagSize = 4;
constexpr uint32_t kSNMEntrySize = 16;
constexpr uint32_t kHWAddrSize = 6;

}  // namespace

uint32_t KVPacket::Iterator::tag() const {
  assert(m_rest >= kTagSize);
  return readU32(m_at);
}

uint32_t KVPacket::Iterator::type() const {
  if (m_rest < kTagSize)
    Exception::raisef("KVPacket::Iterator::type() - try access to out of range element (m_size=%u)",
                      m_rest);
  return tag() >> 24;
}

uint32_t KVPacket::Iterator::name() const {
  if (m_rest < kTagSize)
    Exception::raisef("KVPacket::Iterator::name() - try access to out of range element (m_size=%u)",
                      m_rest);
  return tag() & kMaxKey;
}

uint32_t KVPacket::Iterator::entrySize() const {
  if (m_rest < kTagSize)
    Exception::raisef("KVPacket::Iterator::nextPair() remain size is %u (less then 4 bytes)", m_rest);
  const uint32_t t = tag();
  // What follows the tag; every size below is compared with it, never added
  // to it, so a count near 2^32 cannot wrap.
  const uint32_t avail = m_rest - kTagSize;
  const uint8_t* value = m_at + kTagSize;
  switch (t >> 24) {
    case kCString: {
      const void* nul = std::memchr(value, 0, avail);
      if (!nul)
        Exception::raisef("KVPacket::Iterator::testCString() can't found end of CString for 0x%08X", t);
      return kTagSize + static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - value) + 1;
    }
    case kUInt32:
      if (avail < 4)
        Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (UINT32) less then 4 bytes %u",
                          t, avail);
      return kTagSize + 4;
    case kUInt16:
      if (avail < 2)
        Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (UINT16) less then 2 bytes %u",
                          t, avail);
      return kTagSize + 2;
    case kSNMEntry:
      if (avail < kSNMEntrySize)
        Exception::raisef(
            "KVPacket::Iterator::nextPair() data for 0x%08X (SNM_ENTRY) less then %i bytes %u", t,
            static_cast<int>(kSNMEntrySize), avail);
      return kTagSize + kSNMEntrySize;
    case kHWAddr:
      if (avail < kHWAddrSize)
        Exception::raisef(
            "KVPacket::Iterator::nextPair() data for 0x%08X (HWADDR) less then %u bytes %u", t,
            kHWAddrSize, avail);
      return kTagSize + kHWAddrSize;
    case kBin: {
      if (avail < 4)
        Exception::raisef(
            "KVPacket::Iterator::nextPair() data for 0x%08X (BIN) less then size prefix length (4 "
            "bytes) - %u",
            t, avail);
      const uint32_t count = readU32(value);
      if (count > avail - 4)
        Exception::raisef("KVPacket::Iterator::nextPair() data for 0x%08X (BIN) less then %u bytes - %u",
                          t, count, avail - 4);
      return kTagSize + 4 + count;
    }
    default:
      Exception::raisef("KVPacket::Iterator::nextPair() unknown KV Type 0x%08X", t);
  }
}

void KVPacket::Iterator::next() {
  if (m_rest == 0) return;
  const uint32_t n = entrySize();
  m_at += n;
  m_rest -= n;
}

const char* KVPacket::Iterator::getCStr() const {
  if (type() != kCString)
    Exception::raisef("KVPacket::Iterator::getCStr() - current element (0x%08X) is not a CString", tag());
  entrySize();
  return reinterpret_cast<const char*>(m_at + kTagSize);
}

uint32_t KVPacket::Iterator::getUInt32() const {
  if (type() != kUInt32)
    Exception::raisef("KVPacket::Iterator::getUInt32() - current element (0x%08X) is not a UINT32", tag());
  entrySize();
  return readU32(m_at + kTagSize);
}

uint16_t KVPacket::Iterator::getUInt16() const {
  if (type() != kUInt16)
    Exception::raisef("KVPacket::Iterator::getUInt16() - current element (0x%08X) is not a UINT16", tag());
  entrySize();
  const uint8_t* p = m_at + kTagSize;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

HWAddr KVPacket::Iterator::getHWAddr() const {
  if (type() != kHWAddr)
    Exception::raisef("KVPacket::Iterator::getHWAddr() - current element (0x%08X) is not a KVT_HWADDR",
                      tag());
  entrySize();
  const uint8_t* p = m_at + kTagSize;
  return HWAddr{readU32(p), static_cast<uint16_t>(p[4] | p[5] << 8)};
}

SNMEntry KVPacket::Iterator::getSNMEntry() const {
  if (type() != kSNMEntry)
    Exception::raisef("KVPacket::Iterator::getSNMEntry() - current element (0x%08X) is not a SNM_ENTRY",
                      tag());
  entrySize();
  const uint8_t* p = m_at + kTagSize;
  return SNMEntry{readU32(p), readU32(p + 4), static_cast<int32_t>(readU32(p + 8)), readU32(p + 12)};
}

const uint8_t* KVPacket::Iterator::getBinary(uint32_t& size) const {
  if (type() != kBin)
    Exception::raisef("KVPacket::Iterator::getBinary() - current element (0x%08X) is not a KVT_BIN", tag());
  entrySize();
  size = readU32(m_at + kTagSize);
  return m_at + kTagSize + 4;
}

KVPacket::KVPacket(uint32_t type, uint32_t fixedSize, Received received)
    : BasePacket(type, received.bodySize, fixedSize), m_kvOffset(kHeaderSize + fixedSize) {}

KVPacket::KVPacket(uint32_t type, uint32_t fixedSize, uint32_t room)
    : BasePacket(type, room > fixedSize ? room : fixedSize, fixedSize),
      m_kvOffset(kHeaderSize + fixedSize) {
  setSize(m_kvOffset);
}

void KVPacket::verifyPacket() const {
  BasePacket::verifyPacket();
  for (Iterator it = first(); !it.atEnd(); it.next()) {
  }
}

const char* KVPacket::getCString(uint32_t key, const char* fallback) const {
  for (Iterator it = first(); !it.atEnd(); it.next())
    if (it.name() == key && it.type() == kCString) return it.getCStr();
  return fallback;
}

uint32_t KVPacket::getUInt32(uint32_t key, uint32_t fallback) const {
  for (Iterator it = first(); !it.atEnd(); it.next())
    if (it.name() == key && it.type() == kUInt32) return it.getUInt32();
  return fallback;
}

void KVPacket::appendBytes(const void* bytes, uint32_t count) {
  append(bytes, count);
  setU32(0, size());
}

void KVPacket::appendTag(uint32_t kind, uint32_t key) {
  assert(key <= kMaxKey);
  uint8_t tag[kTagSize];
  writeU32(tag, kind << 24 | (key & kMaxKey));
  appendBytes(tag, kTagSize);
}

void KVPacket::addCString(uint32_t key, const char* text) {
  appendTag(kCString, key);
  appendBytes(text, static_cast<uint32_t>(std::strlen(text)) + 1);
}

void KVPacket::addCString(uint32_t key, const std::string& text) { addCString(key, text.c_str()); }

void KVPacket::addUInt32(uint32_t key, uint32_t value) {
  appendTag(kUInt32, key);
  uint8_t bytes[4];
  writeU32(bytes, value);
  appendBytes(bytes, 4);
}

void KVPacket::addBinary(uint32_t key, const void* bytes, uint32_t count) {
  appendTag(kBin, key);
  uint8_t prefix[4];
  writeU32(prefix, count);
  appendBytes(prefix, 4);
  appendBytes(bytes, count);
}

}  // namespace DP::Packets
