// What the chat server puts into a resolve reply: chat records (members,
// properties, guest lists) and user records, as key/value entries.
//
// Input: the first byte picks the reader, the rest is the Ok packet's
// entries.
//   0  the whole reply applied to a resolver that holds the chats and users
//      it names (each record is first read once to learn its id);
//   1  chat records read one after another;
//   2  user records read one after another;
//   3  a whole PhoneCall packet (its size field set to the input's) handed
//      to a persona's phone-call handler, once locked and unlocked at once
//      after, once unlocked; a back-end runs every operation it gets.
// Checks that every reader moves forward, that a record's members are
// whole 24-byte entries of its text, and that a packet's operations all
// reach the back-end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>

#include "common/RefObj.h"
#include "support/Fail.h"
#include "support/QuietLog.h"
#include "support/UserRecords.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/NetPCM.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/Wire.h"

namespace fuzz_chat_resolve_reply {

using UCP::PKT::KVPacket;

using Fuzz::fail;

using Fuzz::cursorOf;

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
  Fuzz::readUserRecords(data, size, [&](const UCC::UI::ResolveUserRecord& record) {
    if (hold && record.uid != 0)
      r.getUser(record.uid);
  });
}

// Runs what it is given at once and reads what the operations carry.
class Backend : public UCC::UI::APhoneCallManager {
 public:
  void post(std::function<void()> fn) override {
    ++posted;
    fn();
  }
  void onCallInfo(UCC::UI::PhoneCallInfo* info, uint32_t status) override {
    if (!info || status > 15 || info->kind > 15 || info->direction > 15 || info->intent > 15)
      fail("a call information out of its range");
  }
  void onMemberInfo(uint64_t, UCC::UI::PCMemberInfo* member, uint32_t) override {
    if (!member || member->memberId == 0)
      fail("a member information without a member");
  }
  void onMoved(UCC::UI::PhoneCallMoveInfo* move) override {
    if (!move)
      fail("a move without its information");
  }
  int posted = 0;
};

void phoneCall(const uint8_t* data, size_t size) {
  if (size < UCP::PKT::BasePacket::kHeaderSize || size > 0x100000)
    return;
  uint8_t header[UCP::PKT::BasePacket::kHeaderSize];
  std::memcpy(header, data, sizeof header);
  UCP::Wire::put<uint32_t>(header, static_cast<uint32_t>(size));
  UCP::PKT::PhoneCall* packet = nullptr;
  try {
    packet = new UCP::PKT::PhoneCall(header);
  } catch (const std::exception&) {
    return;  // shorter than the fixed body
  }
  std::memcpy(packet->mutableData() + UCP::PKT::BasePacket::kHeaderSize, data + UCP::PKT::BasePacket::kHeaderSize,
              size - UCP::PKT::BasePacket::kHeaderSize);
  RefObj::Ptr backend = RefObj::Ptr::adopt(new Backend());
  auto& be = *backend.as<Backend>();
  for (bool lockedFirst : {true, false}) {
    UCC::UI::NetPCM pcm;
    pcm.setPersona(42);
    pcm.setCallHandler(&be);
    if (!lockedFirst)
      pcm.unlock();
    const int before = be.posted;
    bool read = true;
    try {
      pcm.onPhoneCall(*packet);
    } catch (const std::exception&) {
      read = false;
    }
    if (lockedFirst && be.posted != before)
      fail("an operation passed a locked handler");
    const size_t waiting = pcm.pendingCount();
    if (!read && waiting != 0)
      fail("a packet that raised left an operation");
    pcm.unlock();
    if (be.posted - before > 1 || (lockedFirst && static_cast<size_t>(be.posted - before) != waiting))
      fail("operations lost or doubled at unlock");
  }
  packet->release();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0)
    return 0;
  const uint8_t* rest = data + 1;
  const size_t length = size - 1;
  RefObj::Ptr keep = RefObj::Ptr::adopt(new UCC::UI::DefaultResolver(nullptr));
  auto& r = *keep.as<UCC::UI::DefaultResolver>();
  if (data[0] % 4 == 3) {
    phoneCall(rest, length);
    return 0;
  }
  switch (data[0] % 4) {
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

}  // namespace fuzz_chat_resolve_reply
