// One chat-protocol packet: a 16-byte header (size, flags word with the
// channel in its top byte, type, request id), a fixed body whose size depends
// on the type, and for most types a list of typed key/value entries
// (KVPacket). The packet is one growable buffer whose length always equals
// the header's size field; it is reference counted so that a request and the
// send queue can hold it at once.
//
// Threads: built and filled by one thread, then handed over; only the
// reference count is shared (atomic). Readers only read.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/LPPacket.h"
#include "ucp/pkt/Wire.h"

namespace UCP::PKT {

// Packet types, as the header's type field carries them.
enum Type : uint32_t {
  TypeOk = 1,
  TypeError = 2,
  TypePing = 3,
  TypeLogin = 5,
  TypeClientStatus = 6,
  TypeClientOff = 7,
  TypeBye = 8,
  TypeSessionAttr = 9,
  TypeRosterItems = 10,
  TypePChatLaunch = 12,
  TypeRoomLaunch = 13,
  TypeRoomJoin = 14,
  TypeRoomKick = 15,
  TypeRoomLeave = 16,
  TypeRoomUpdate = 17,
  TypeChatMessage = 18,
  TypeNotifyMessage = 19,
  TypeCnfInvite = 20,
  TypeCnfSubscription = 21,
  TypeChatTransaction = 22,
  TypeGuestJoined = 23,
  TypeHistoryRequest = 24,
  TypeMessageReadStatus = 25,
  TypeResolveRequest = 26,
  TypeUserData = 27,
  TypeMessageUserData = 28,
  TypePersonalNotification = 29,
  TypeChatConfig = 30,
  TypeUserDevice = 31,
  TypeChatInfo = 33,
  TypeMessageDeliveryStatus = 34,
  TypeLookupRequest = 35,
  TypeObjectInfo = 36,
  TypeSubChannel = 37,
  TypeContactCmd = 38,
  TypeCallMessage = 39,
  TypePhoneCall = 40,
  TypeAPIRequest = 41,
  TypeCount = 42,  // the factory table's size: types 0-41
};

// Header flag bits with one meaning for every type.
enum HeaderFlag : uint32_t {
  FlagReply = 0x1,  // answers the request named by the request id
  FlagFinal = 0x2,  // the request's last reply
};

class BasePacket : public Protocols::LPPacket {
 public:
  static constexpr uint32_t kHeaderSize = 16;

  BasePacket(const BasePacket&) = delete;
  BasePacket& operator=(const BasePacket&) = delete;

  void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the last one destroys the packet.
  void release() override;

  // Header fields. The flags are the low 24 bits of the flags word; the
  // channel is its top byte.
  uint32_t flagsWord() const { return Wire::u32(data() + 4); }
  uint32_t headerFlags() const { return flagsWord() & 0x00FFFFFF; }
  bool hasFlags(uint32_t bits) const { return (headerFlags() & bits) == bits; }
  uint8_t channel() const { return static_cast<uint8_t>(flagsWord() >> 24); }
  uint32_t type() const { return Wire::u32(data() + 8); }
  uint32_t requestId() const { return Wire::u32(data() + 12); }

  void addHeaderFlags(uint32_t bits) { Wire::put<uint32_t>(mutableData() + 4, flagsWord() | (bits & 0x00FFFFFF)); }
  void setChannel(uint8_t channel) {
    Wire::put<uint32_t>(mutableData() + 4, (flagsWord() & 0x00FFFFFF) | uint32_t{channel} << 24);
  }
  void setRequestId(uint32_t id) { Wire::put<uint32_t>(mutableData() + 12, id); }

 protected:
  // For sending: room for the header, the body and reserve bytes of entries
  // to come; the length is header plus body, all zero but the type and size.
  BasePacket(uint32_t type, uint32_t bodySize, uint32_t reserve, uint32_t bufferFlags = 0);
  // For receiving: exactly the header's size, the header copied in; the
  // connection reads the rest after it. Raises when the size field is below
  // the header's own size.
  explicit BasePacket(const uint8_t* header);
  // The same with room for at least minCapacity bytes: what a short packet
  // lacks of its body reads as zero.
  BasePacket(const uint8_t* header, uint32_t minCapacity);
  ~BasePacket() override;

  // Raises format ("... %u ...", the size) when the header's size field is
  // below minimum; answers the header for a base-class initialiser, so the
  // check runs before anything is allocated.
  static const uint8_t* requireSize(const uint8_t* header, uint32_t minimum, const char* format);
  // The same with "Too small %s packet(%u bytes)" naming the class.
  static const uint8_t* requireSizeNamed(const uint8_t* header, uint32_t minimum, const char* name);

  // Fixed-body fields, at offsets from the packet's first byte. The receive
  // constructors guarantee the offsets their accessors use.
  uint8_t u8At(uint32_t offset) const { return data()[offset]; }
  uint16_t u16At(uint32_t offset) const { return Wire::u16(data() + offset); }
  uint32_t u32At(uint32_t offset) const { return Wire::u32(data() + offset); }
  uint64_t u64At(uint32_t offset) const { return Wire::u64(data() + offset); }
  WireChatId chatIdAt(uint32_t offset) const { return {u64At(offset), u64At(offset + 8)}; }
  void setU8At(uint32_t offset, uint8_t v) { mutableData()[offset] = v; }
  void setU16At(uint32_t offset, uint16_t v) { Wire::put(mutableData() + offset, v); }
  void setU32At(uint32_t offset, uint32_t v) { Wire::put(mutableData() + offset, v); }
  void setU64At(uint32_t offset, uint64_t v) { Wire::put(mutableData() + offset, v); }
  void setChatIdAt(uint32_t offset, const WireChatId& id) {
    setU64At(offset, id.high);
    setU64At(offset + 8, id.low);
  }

 private:
  std::atomic<int32_t> m_refs{1};
};

}  // namespace UCP::PKT
