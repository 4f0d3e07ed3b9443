#include "ucp/pkt/KVPacket.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "common/Exception.h"

namespace UCP::PKT {

namespace {

constexpr uint32_t kMaxLength = UINT32_MAX;

[[noreturn]] void raiseShort(uint32_t remain) {
  Exception::raisef("Bad entry in KVPacket, remain size is %u (less then 4 bytes)", remain);
}

// Bytes the current entry needs, in 64 bits: a long string's u32 length plus
// its own header must not wrap into a small number.
uint64_t entrySize(const KVPacket::Cursor& c) {
  const uint32_t key = Wire::u32(c.at);
  switch (key >> 24) {
    case KVPacket::EntryMarker:
      return 4;
    case KVPacket::EntryU32:
    case KVPacket::EntryS32:
      return 8;
    case KVPacket::EntryU64:
    case KVPacket::EntryS64:
      return 12;
    case KVPacket::EntryChatId:
      return 20;
    case KVPacket::EntryTriple:
      return 16;
    case KVPacket::EntryString:
      if (c.remain < 5)
        Exception::raisef("Bad entry in KVPacket, too small bytes for String %u (less then 5 bytes)", c.remain);
      return 5 + uint64_t{c.at[4]};
    case KVPacket::EntryLongString:
      if (c.remain < 8)
        Exception::raisef("Bad entry in KVPacket, too small bytes for long String %u (less then 8 bytes)",
                          c.remain);
      return 8 + uint64_t{Wire::u32(c.at + 4)};
    default:
      Exception::raisef("Bad entry in KVPacket unknown type for key 0x%08X", key);
  }
}

// hasEntry's checks for a cursor with bytes left.
void requireWholeEntry(const KVPacket::Cursor& c) {
  if (c.remain < 4) raiseShort(c.remain);
  const uint64_t need = entrySize(c);
  if (need > c.remain)
    Exception::raisef("Bad entry in KVPacket for key 0x%08X, remain size is %u but need %u", Wire::u32(c.at),
                      c.remain, static_cast<uint32_t>(std::min<uint64_t>(need, kMaxLength)));
}

// The payload of the current entry once its type is the one asked for.
const uint8_t* payload(const KVPacket::Cursor& c, uint32_t type, const char* mismatch) {
  if (c.remain < 4) raiseShort(c.remain);
  const uint32_t key = Wire::u32(c.at);
  if (key >> 24 != type) Exception::raisef(mismatch, key);
  requireWholeEntry(c);
  return c.at + 4;
}

}  // namespace

uint32_t KVPacket::Cursor::key() const {
  assert(remain >= 4);
  return Wire::u32(at);
}

KVPacket::Cursor KVPacket::cursor() const {
  const uint32_t length = size();
  if (length <= m_entryOffset) return {data() + length, 0};
  return {data() + m_entryOffset, length - m_entryOffset};
}

uint8_t* KVPacket::append(uint64_t n) {
  const uint64_t total = uint64_t{size()} + n;
  if (total > kMaxLength) throw MemoryException(static_cast<long long>(total));
  // An estimate that fell short grows the buffer by half again, not by a
  // few bytes per entry.
  if (total > capacity())
    reserve(static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(total, capacity() + capacity() / 2), kMaxLength)));
  uint8_t* at = mutableData() + size();
  setSize(static_cast<uint32_t>(total));
  Wire::put<uint32_t>(mutableData(), static_cast<uint32_t>(total));
  return at;
}

uint8_t* KVPacket::appendKey(uint32_t type, uint32_t number, uint32_t payloadSize) {
  uint8_t* at = append(4 + uint64_t{payloadSize});
  Wire::put<uint32_t>(at, makeKey(type, number));
  return at + 4;
}

uint8_t* KVPacket::reserveString(uint32_t number, uint32_t length) {
  if (length < 255) {
    uint8_t* at = append(5 + uint64_t{length});
    Wire::put<uint32_t>(at, makeKey(EntryString, number));
    at[4] = static_cast<uint8_t>(length);
    return at + 5;
  }
  uint8_t* at = append(8 + uint64_t{length});
  Wire::put<uint32_t>(at, makeKey(EntryLongString, number));
  Wire::put<uint32_t>(at + 4, length);
  return at + 8;
}

void KVPacket::putString(uint32_t number, const void* bytes, uint32_t length) {
  uint8_t* at = reserveString(number, length);
  if (length) std::memcpy(at, bytes, length);
}

void KVPacket::putU32(uint32_t number, uint32_t value) { Wire::put(appendKey(EntryU32, number, 4), value); }

void KVPacket::putS32(uint32_t number, int32_t value) { Wire::put(appendKey(EntryS32, number, 4), value); }

void KVPacket::putU64(uint32_t number, uint64_t value) { Wire::put(appendKey(EntryU64, number, 8), value); }

void KVPacket::putChatId(uint32_t number, const WireChatId& id) {
  uint8_t* at = appendKey(EntryChatId, number, 16);
  Wire::put(at, id.high);
  Wire::put(at + 8, id.low);
}

void KVPacket::putTriple(uint32_t number, uint32_t a, uint32_t b, uint32_t c) {
  uint8_t* at = appendKey(EntryTriple, number, 12);
  Wire::put(at, a);
  Wire::put(at + 4, b);
  Wire::put(at + 8, c);
}

void KVPacket::putGroupEnd() { appendKey(EntryMarker, 0, 0); }

bool KVPacket::hasEntry(const Cursor& c) {
  if (c.remain == 0) return false;
  requireWholeEntry(c);
  return true;
}

void KVPacket::skipEntry(Cursor& c) {
  const uint64_t need = c.remain < 4 ? uint64_t{c.remain} + 1 : entrySize(c);
  if (need > c.remain) {
    c.at += c.remain;
    c.remain = 0;
    return;
  }
  c.at += need;
  c.remain -= static_cast<uint32_t>(need);
}

bool KVPacket::isGroupStart(const Cursor& c) {
  if (c.remain < 4) return false;
  const uint32_t key = Wire::u32(c.at);
  return key >> 24 == EntryMarker && (key & 0x00FFFFFF) != 0;
}

void KVPacket::skipItem(Cursor& c) {
  const bool group = isGroupStart(c);
  skipEntry(c);
  if (!group) return;
  // Iterative, so that deep nesting from a peer costs no stack.
  uint32_t depth = 1;
  while (c.remain > 0 && depth > 0) {
    requireWholeEntry(c);
    if (isGroupStart(c))
      ++depth;
    else if (Wire::u32(c.at) == 0)
      --depth;
    skipEntry(c);
  }
}

uint32_t KVPacket::getU32(const Cursor& c) {
  return Wire::u32(payload(c, EntryU32, "KV Entry 0x%08X type mismatch, need U32"));
}

int32_t KVPacket::getS32(const Cursor& c) {
  return Wire::get<int32_t>(payload(c, EntryS32, "KV Entry 0x%08X type mismatch, need S32"));
}

uint64_t KVPacket::getU64(const Cursor& c) {
  return Wire::u64(payload(c, EntryU64, "KV Entry 0x%08X type mismatch, need U64"));
}

int64_t KVPacket::getS64(const Cursor& c) {
  return Wire::get<int64_t>(payload(c, EntryS64, "KV Entry 0x%08X type mismatch, need S64"));
}

WireChatId KVPacket::getChatId(const Cursor& c) {
  const uint8_t* p = payload(c, EntryChatId, "KV Entry 0x%08X type mismatch, need CHATID");
  return {Wire::u64(p), Wire::u64(p + 8)};
}

Utils::StrRef KVPacket::getString(const Cursor& c) {
  if (c.remain < 4) raiseShort(c.remain);
  const uint32_t key = Wire::u32(c.at);
  const uint32_t type = key >> 24;
  if (type != EntryString && type != EntryLongString)
    Exception::raisef("KV Entry 0x%08X type mismatch, need String", key);
  requireWholeEntry(c);
  if (type == EntryString) return {reinterpret_cast<const char*>(c.at + 5), c.at[4]};
  return {reinterpret_cast<const char*>(c.at + 8), Wire::u32(c.at + 4)};
}

Utils::StrRef KVPacket::findString(uint32_t number) const {
  for (Cursor c = cursor(); hasEntry(c); skipEntry(c)) {
    const uint32_t type = c.entryType();
    if (c.number() == number && (type == EntryString || type == EntryLongString)) return getString(c);
  }
  return {};
}

}  // namespace UCP::PKT
