// The frame every data-protocol packet shares: an 8-byte header (u32 total
// length, header included, then u32 type, both little-endian) and a body, in
// one contiguous buffer. Fields of every packet are little-endian without
// padding.
//
// Threads: a packet is built and read by one thread at a time; the reference
// count is atomic because a stream's write completion may drop the last
// reference on its own loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/LPPacket.h"

namespace DP::Packets {

enum Type : uint32_t {
  kKeepAlive = 0x0001,
  kHello = 0x0002,
  kCnfJoin = 0x0003,
  kNodeInfo = 0x0004,
  kWelcome = 0x0005,
  kCnfJoined = 0x0006,
  kCnfLeave = 0x0007,
  kCnfKicked = 0x0008,
  kReady = 0x0009,
  kBye = 0x000A,
  kPing = 0x000B,
  kPong = 0x000C,
  kHelloDeclined = 0x000D,
  kCnfDeclined = 0x000E,
  kStrmStart = 0x0101,
  kStrmStarted = 0x0102,
  kStrmJoined = 0x0103,
  kStrmStoped = 0x0104,
  kStrmInfo = 0x0105,
  kStrmDeclined = 0x0106,
  kN2NInfo = 0x0801,
  kClientIP = 0x0A01,
  kConnect = 0x0A02,
  kStartTLS = 0x0A03,
  kP2PHello = 0x1001,
  kP2PWelcome = 0x1002,
  kP2PStrmData = 0x1003,
  kP2PStrmSubscribe = 0x1004,
  kP2PStrmUnSubscribe = 0x1005,
  kP2PStrmSubscribed = 0x1006,
  kP2PStrmDataAck = 0x1007,
  kP2PStrmDecline = 0x1008,
  kP2PStrmPing = 0x1009,
  kP2PStrmPong = 0x100A,
  kP2PStrmStat = 0x100B,
  kP2PLimitsInfo = 0x100C,
  kP2PNodeData = 0x100D,
  kP2PDCNodeData = 0x100E,
  kP2PStrmRData = 0x100F,
  kP2PStrmRDataAck = 0x1010,
};

// The version that Hello, P2PHello and P2PWelcome carry.
constexpr uint32_t kProtocolVersion = 0x00010002;

// Marks the constructor that makes an empty packet for a received header of a
// class whose body size varies: bodySize is the announced length minus 8.
struct Received {
  uint32_t bodySize;
};

class BasePacket : public Protocols::LPPacket {
 public:
  static constexpr uint32_t kHeaderSize = 8;
  // The largest packet a receiver accepts, header included.
  static constexpr uint32_t kMaxSize = 0x80000;

  // A body of exactly bodySize bytes, zeroed; verification accepts no less.
  BasePacket(uint32_t type, uint32_t bodySize);
  // A body of bodySize bytes of which verification needs minBody.
  BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBody);

  // Drops one reference; the last one deletes the packet.
  void release() override;
  void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  int32_t refCount() const { return m_refs.load(std::memory_order_relaxed); }

  // Keeps the header's length word equal to the used size.
  void setSize(uint32_t n) override;

  // Throws Exception when a received packet is malformed; called before the
  // packet is acted on.
  virtual void verifyPacket() const;

  uint32_t type() const { return u32(4); }
  uint32_t length() const { return u32(0); }
  uint32_t bodySize() const { return size() - kHeaderSize; }
  uint32_t minBody() const { return m_minBody; }

  // Little-endian fields at byte offsets from the packet's start; the caller
  // keeps offset + width within the used size.
  uint32_t u32(uint32_t offset) const;
  uint16_t u16(uint32_t offset) const;
  int32_t i32(uint32_t offset) const { return static_cast<int32_t>(u32(offset)); }
  void setU32(uint32_t offset, uint32_t value);
  void setU16(uint32_t offset, uint16_t value);
  void setI32(uint32_t offset, int32_t value) { setU32(offset, static_cast<uint32_t>(value)); }
  // The NUL-terminated text that fills the body from offset to its end;
  // valid once verification has checked the last byte.
  const char* textAt(uint32_t offset) const {
    return reinterpret_cast<const char*>(data() + offset);
  }

 protected:
  ~BasePacket() override;
  // a + b, for a body made of parts; throws MemoryException when it would not
  // fit in 32 bits.
  static uint32_t sumSize(uint32_t a, uint32_t b);
  // Copies a NUL-terminated text, its NUL included, to offset.
  void setText(uint32_t offset, const char* text, uint32_t sizeWithNul);
  // Throws unless the packet's last byte is 0; `who` names the class.
  void verifyLastByteZero(const char* who) const;

 private:
  std::atomic<int32_t> m_refs{1};
  const uint32_t m_minBody;
};

// A packet with an empty body that exists once per process: releasing it does
// nothing, so every sender hands the same object to any number of streams.
// Its send flags are set when it is made and never changed.
class StaticPacket : public BasePacket {
 public:
  StaticPacket(uint32_t type, uint32_t flags);
  ~StaticPacket() override;
  void release() override {}
};

}  // namespace DP::Packets
