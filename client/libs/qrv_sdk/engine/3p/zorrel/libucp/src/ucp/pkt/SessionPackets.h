// The packets that serve the connection, presence, the roster and the
// directory. Each class: the constructor the client sends with (zeroing what
// it does not set), the receive constructor with its type's minimum size,
// and accessors of the body fields (offsets from the packet's first byte).
#pragma once

#include <cstdint>

#include "common/StrRef.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP::PKT {

// Type 1, a reply: entries only (read by the chat client into a status).
class Ok : public KVPacket {
 public:
  explicit Ok(const uint8_t* header) : KVPacket(header, 0) {}
};

// Type 2, a reply: key 1 the error code, key 2 the error text.
class Error : public KVPacket {
 public:
  explicit Error(const uint8_t* header) : KVPacket(header, 0) {}

  // Other keys are logged and skipped; the text is a view into the packet.
  void read(uint32_t& code, Utils::StrRef& text) const;
};

// Type 3, both ways: 16 u64 the server time, 24 u32 the ping state.
class Ping : public BasePacket {
 public:
  enum State : uint32_t { AskAnswer = 0x1, Answer = 2 };
  static constexpr uint32_t kMinSize = 48;

  Ping();
  // Its body is read, so it must be whole.
  explicit Ping(const uint8_t* header);

  uint64_t time() const { return u64At(16); }
  uint32_t state() const { return u32At(24); }
  void setState(uint32_t state) { setU32At(24, state); }
};

// Type 5, client to server: 16 u32 0x0001000D, 20 u32 the login flag (bit
// 0x1); the login entries follow.
class Login : public KVPacket {
 public:
  Login(bool loginFlag, uint32_t reserve);
};

// Type 6, both ways: one location's presence. 16 u64 user id, 28 u32
// location id, 32 u32 priority, 36 u32 status kind, 40 u32 a third word;
// key 3 the status name, key 2 the status text.
class ClientStatus : public KVPacket {
 public:
  explicit ClientStatus(uint32_t reserve);
  explicit ClientStatus(const uint8_t* header);

  uint64_t userId() const { return u64At(16); }
  uint32_t location() const { return u32At(28); }
  uint32_t priority() const { return u32At(32); }
  uint32_t kind() const { return u32At(36); }
  uint32_t word() const { return u32At(40); }
  void setPriority(uint32_t v) { setU32At(32, v); }
  void setKind(uint32_t v) { setU32At(36, v); }
  void setWord(uint32_t v) { setU32At(40, v); }
};

// Type 7, server to client: a location went offline. 16 u64 user id, 28 u32
// location id.
class ClientOff : public BasePacket {
 public:
  explicit ClientOff(const uint8_t* header);

  uint64_t userId() const { return u64At(16); }
  uint32_t location() const { return u32At(28); }
};

// Type 8: the client's goodbye. Its header flags stay 0; its buffer flag
// closes the socket once it is written.
class Bye : public BasePacket {
 public:
  Bye();
};

// Type 9: a 32-byte body of zeros and the session attribute (key 37).
class SessionAttr : public KVPacket {
 public:
  explicit SessionAttr(uint32_t reserve);
};

// Type 10, server to client: contact records, each ended by a key-0 marker,
// optionally headed by a group (key 76). Flag 0x4: removals.
class RosterItems : public KVPacket {
 public:
  explicit RosterItems(const uint8_t* header) : KVPacket(header, 0) {}
};

// Type 26: a 32-byte body of zeros and the items to resolve.
class ResolveRequest : public KVPacket {
 public:
  explicit ResolveRequest(uint32_t reserve);
};

// Type 27, both ways: 20 u32 user-data type, 24 u64 version, then from 40
// the opaque payload.
class UserData : public BasePacket {
 public:
  static constexpr uint32_t kPayloadOffset = 40;

  UserData(uint32_t userDataType, uint32_t versionLow, uint32_t versionHigh, uint32_t payloadLength,
           const void* payload);
  explicit UserData(const uint8_t* header);

  uint32_t userDataType() const { return u32At(20); }
  uint64_t version() const { return u64At(24); }
  Utils::StrRef payload() const {
    return {reinterpret_cast<const char*>(data()) + kPayloadOffset, size() - kPayloadOffset};
  }
};

// Type 29, server to client: 16 u64 and 32 u64 the notification's ids, 44
// u32 its type (1 a personal invite: keys 40, 48, 47, 49).
class PersonalNotification : public KVPacket {
 public:
  explicit PersonalNotification(const uint8_t* header);

  uint64_t firstId() const { return u64At(16); }
  uint64_t secondId() const { return u64At(32); }
  uint32_t notificationType() const { return u32At(44); }
};

// Type 31: 16 u32 the first word; the device texts (keys 52-55) follow.
class UserDevice : public KVPacket {
 public:
  UserDevice(uint32_t firstWord, uint32_t reserve);
};

// Type 35, both ways: 16 u16 the lookup kind (1 from the client); key 71 the
// number, and in the server's answer key 65 and keys 72-74.
class LookupRequest : public KVPacket {
 public:
  LookupRequest(uint16_t kind, uint32_t reserve);
  explicit LookupRequest(const uint8_t* header);

  uint16_t kind() const { return u16At(16); }
};

// Type 36, both ways: 16 u16 object type, 18 u16 command, 24 u64 object id
// (a chat object's high part; its low part at 32), 40 u64 a second value.
class ObjectInfo : public KVPacket {
 public:
  enum ObjectType : uint16_t {
    ObjectUser = 1,
    ObjectSession = 2,
    ObjectLookup = 3,
    ObjectChat = 4,
    ObjectGroup = 5,
    ObjectRoster = 6,
    ObjectSubscription = 7,
  };

  ObjectInfo(uint16_t objectType, uint16_t command, uint32_t reserve);
  explicit ObjectInfo(const uint8_t* header);

  uint16_t objectType() const { return u16At(16); }
  uint16_t command() const { return u16At(18); }
  uint64_t objectId() const { return u64At(24); }
  WireChatId chatId() const { return chatIdAt(24); }
  uint64_t value() const { return u64At(40); }
  void setObjectId(uint64_t id) { setU64At(24, id); }
  void setValue(uint64_t v) { setU64At(40, v); }
};

// Type 37, server to client: 16 byte channel, 17 byte command (1 assign, 2
// unassign), 20 u64 the persona's user id; key 106 its access token.
class SubChannel : public KVPacket {
 public:
  explicit SubChannel(const uint8_t* header);

  uint8_t channelNumber() const { return u8At(16); }
  uint8_t command() const { return u8At(17); }
  uint64_t userId() const { return u64At(20); }
  Utils::StrRef token() const { return findString(106); }
};

// Type 38, both ways: 16 u16 command, 24 u64 a version.
class ContactCmd : public KVPacket {
 public:
  ContactCmd(uint16_t command, uint32_t versionLow, uint32_t versionHigh, uint32_t reserve);
  explicit ContactCmd(const uint8_t* header);

  uint16_t command() const { return u16At(16); }
  uint64_t version() const { return u64At(24); }
};

// Type 41, server to client as a reply: an 8-byte body the client does not
// read.
class APIRequest : public KVPacket {
 public:
  explicit APIRequest(const uint8_t* header);
};

}  // namespace UCP::PKT
