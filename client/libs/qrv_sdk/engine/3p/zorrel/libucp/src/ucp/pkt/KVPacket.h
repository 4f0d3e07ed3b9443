// A packet with typed key/value entries after its fixed body.
//
// An entry is a u32 key, whose top byte is the entry type and whose low 24
// bits are the key number, then its payload:
//   0 marker (no payload; key 0 ends a record, a non-zero number opens a
//     nested group that ends at its matching key-0 marker)
//   1 String: length byte, bytes          2 String: u32 length, bytes
//   3 U32   4 S32   5 U64   6 CHATID (high, low)   7 three u32   8 S64
//
// Writers append at the end and keep the size field equal to the length.
// Readers walk a Cursor; every format fault raises Exception with the
// fault's text, so a reader never looks past the packet's end.
#pragma once

#include <cstdint>
#include <string>

#include "common/StrRef.h"
#include "ucp/pkt/BasePacket.h"

namespace UCP::PKT {

class KVPacket : public BasePacket {
 public:
  enum EntryType : uint32_t {
    EntryMarker = 0,
    EntryString = 1,
    EntryLongString = 2,
    EntryU32 = 3,
    EntryS32 = 4,
    EntryU64 = 5,
    EntryChatId = 6,
    EntryTriple = 7,
    EntryS64 = 8,
  };

  // The current entry and the bytes from it to the packet's end. Key
  // accessors need a cursor on which hasEntry answered true.
  struct Cursor {
    const uint8_t* at = nullptr;
    uint32_t remain = 0;

    uint32_t key() const;
    uint32_t number() const { return key() & 0x00FFFFFF; }
    uint32_t entryType() const { return key() >> 24; }
    bool isMarker() const { return entryType() == EntryMarker; }
  };

  static constexpr uint32_t makeKey(uint32_t type, uint32_t number) { return type << 24 | (number & 0x00FFFFFF); }

  uint32_t entryOffset() const { return m_entryOffset; }
  // A cursor at the first entry.
  Cursor cursor() const;

  // Writers. Strings of 0-254 bytes take the one-byte length form, longer
  // ones (255 included) the four-byte form.
  void putString(uint32_t number, const void* bytes, uint32_t length);
  void putString(uint32_t number, Utils::StrRef text) { putString(number, text.data(), text.length()); }
  // The entry header of putString with the payload left to the caller:
  // answers where the length bytes go (valid until the next append).
  uint8_t* reserveString(uint32_t number, uint32_t length);
  void putU32(uint32_t number, uint32_t value);
  void putS32(uint32_t number, int32_t value);
  void putU64(uint32_t number, uint64_t value);
  void putChatId(uint32_t number, const WireChatId& id);
  void putTriple(uint32_t number, uint32_t a, uint32_t b, uint32_t c);
  // The key-0 marker that ends a record.
  void putGroupEnd();

  // Readers over a cursor.
  // False when nothing remains, true when a whole entry remains; raises for
  // anything in between.
  static bool hasEntry(const Cursor& c);
  // Steps over the current entry; an entry that runs past the end leaves
  // the cursor empty.
  static void skipEntry(Cursor& c);
  static bool isGroupStart(const Cursor& c);
  // Steps over the current entry and, when it opens a group, over everything
  // up to and including the group's matching end marker.
  static void skipItem(Cursor& c);

  // Typed getters of the current entry: the type is checked first, then
  // that the whole entry is there.
  static uint32_t getU32(const Cursor& c);
  static int32_t getS32(const Cursor& c);
  static uint64_t getU64(const Cursor& c);
  static int64_t getS64(const Cursor& c);
  static WireChatId getChatId(const Cursor& c);
  // A view into the packet, valid while the packet lives.
  static Utils::StrRef getString(const Cursor& c);
  static std::string readString(const Cursor& c) { return getString(c).str(); }

  // The first String entry with that key number, searched from the first
  // entry; an empty view when there is none. Entries of that number with
  // another type are passed over.
  Utils::StrRef findString(uint32_t number) const;

 protected:
  KVPacket(uint32_t type, uint32_t bodySize, uint32_t reserve)
      : BasePacket(type, bodySize, reserve), m_entryOffset(kHeaderSize + bodySize) {}
  KVPacket(const uint8_t* header, uint32_t bodySize) : BasePacket(header), m_entryOffset(kHeaderSize + bodySize) {}

 private:
  // Room for n more bytes at the end; answers where they go and sets the
  // new length and size field.
  uint8_t* append(uint64_t n);
  uint8_t* appendKey(uint32_t type, uint32_t number, uint32_t payload);

  const uint32_t m_entryOffset;
};

}  // namespace UCP::PKT
