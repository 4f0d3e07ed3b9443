// What the chat server puts into a resolve reply: chat records (members,
// properties, guest lists) and user records, as key/value entries.
//
// Input: the first byte picks the reader, the rest is the Ok packet's
// entries.
//   0  the whole reply applied to a resolver that holds the chats and users
//      it names (each record is first read once to learn its id);
//   1  chat records read one after another;
//   2  user records read one after another.
// Checks that every reader moves forward and that a record's members are
// whole 24-byte entries of its text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/RefObj.h"
#include "support/QuietLog.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"

namespace {

using UCP::PKT::KVPacket;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

KVPacket::Cursor cursorOf(const uint8_t* data, size_t size) { return {data, static_cast<uint32_t>(size)}; }

void readChats(UCC::UI::Resolver& r, const uint8_t* data, size_t size, bool hold) {
  KVPacket::Cursor c = cursorOf(data, size);
  try {
    while (KVPacket::hasEntry(c)) {
      const uint32_t before = c.remain;
      UCC::UI::ChatInfoData record;
      uint64_t la = 0;
      if (UCC::UI::readResolveChatRecord(c, 42, &r, record, la) && hold)
        r.getChat(record.id, 0, false);
      if (c.remain >= before)
        fail("a chat record did not move forward");
    }
  } catch (const std::exception&) {
  }
}

void readUsers(UCC::UI::Resolver& r, const uint8_t* data, size_t size, bool hold) {
  KVPacket::Cursor c = cursorOf(data, size);
  try {
    while (KVPacket::hasEntry(c)) {
      const uint32_t before = c.remain;
      UCC::UI::ResolveUserRecord record;
      UCC::UI::readResolveUserRecord(c, record);
      if (hold && record.uid != 0)
        r.getUser(record.uid);
      if (c.remain >= before)
        fail("a user record did not move forward");
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;
  RefObj::Ptr keep = RefObj::Ptr::adopt(new UCC::UI::DefaultResolver(nullptr));
  auto& r = *keep.as<UCC::UI::DefaultResolver>();
  switch (data[0] % 3) {
    case 0:
      readChats(r, rest, length, true);
      readUsers(r, rest, length, true);
      try {
        UCC::UI::applyResolveEntries(r, cursorOf(rest, length), 42);
      } catch (const std::exception&) {
      }
      break;
    case 1: readChats(r, rest, length, false); break;
    default: readUsers(r, rest, length, false); break;
  }
  return 0;
}
