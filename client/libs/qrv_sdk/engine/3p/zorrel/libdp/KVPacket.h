// Packets whose fixed part is followed by key/value entries up to the end of
// the packet. Each entry is a u32 tag (bits 24-31 the kind, bits 0-23 the
// key) and a value whose width the kind gives.
//
// Threads: as BasePacket.
#pragma once

#include <cstdint>
#include <string>

#include "libdp/BasePacket.h"

namespace DP {

// One edge of a stream's distribution tree: the receiving node, the node it
// gets the stream from, its level in the tree and its delay.
struct SNMEntry {
  uint32_t ln = 0;
  uint32_t sn = 0;
  int32_t level = 0;
  uint32_t delay = 0;
};

// An IPv4 address (first octet in the most significant byte) and a port.
struct HWAddr {
  uint32_t ip = 0;
  uint16_t port = 0;
};

namespace Packets {

class KVPacket : public BasePacket {
 public:
  enum Kind : uint32_t {
    kCString = 1,
    kUInt32 = 2,
    kUInt16 = 3,
    kSNMEntry = 4,
    kHWAddr = 5,
    kBin = 6,
  };
  static constexpr uint32_t kMaxKey = 0xFFFFFF;

  // Walks the entries of a packet; the packet must outlive it. Every step
  // checks that the current entry fits in what is left of the packet and
  // throws Exception when it does not.
  class Iterator {
   public:
    Iterator(const uint8_t* at, uint32_t rest) : m_at(at), m_rest(rest) {}

    bool atEnd() const { return m_rest == 0; }
    // Moves past the current entry.
    void next();
    // The current entry's kind and key.
    uint32_t type() const;
    uint32_t name() const;

    const char* getCStr() const;
    uint32_t getUInt32() const;
    uint16_t getUInt16() const;
    HWAddr getHWAddr() const;
    SNMEntry getSNMEntry() const;
    // The bytes of a BIN entry; size is set to their count.
    const uint8_t* getBinary(uint32_t& size) const;

   private:
    uint32_t tag() const;
    // The current entry's whole size, tag included, once it is known to fit.
    uint32_t entrySize() const;

    const uint8_t* m_at;
    uint32_t m_rest;  // bytes from the current entry to the packet's end
  };

  // A received packet: fixedSize bytes of fixed part, then entries.
  KVPacket(uint32_t type, uint32_t fixedSize, Received received);
  // A packet to send: room for `room` body bytes, used up to the fixed part;
  // the appenders add entries after it.
  KVPacket(uint32_t type, uint32_t fixedSize, uint32_t room);

  // The fixed-part check, then every entry walked.
  void verifyPacket() const override;

  Iterator first() const { return Iterator(data() + m_kvOffset, size() - m_kvOffset); }
  // The first entry of this key and kind; entries of the key with another
  // kind are passed over.
  const char* getCString(uint32_t key, const char* fallback) const;
  uint32_t getUInt32(uint32_t key, uint32_t fallback) const;

  void addCString(uint32_t key, const char* text);
  void addCString(uint32_t key, const std::string& text);
  void addUInt32(uint32_t key, uint32_t value);
  void addBinary(uint32_t key, const void* bytes, uint32_t count);

  uint32_t kvOffset() const { return m_kvOffset; }

 protected:
  ~KVPacket() override = default;

 private:
  // Appends and keeps the header's length word equal to the used size.
  void appendBytes(const void* bytes, uint32_t count);
  void appendTag(uint32_t kind, uint32_t key);

  const uint32_t m_kvOffset;
};

}  // namespace Packets
}  // namespace DP
