// Every packet the client builds, byte for byte, against hex written by
// hand from the wire format: header | body | entries.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"
#include "ucp/tests/PacketBytes.h"

namespace {

using namespace UCP::PKT;
using ucp_test::hex;

const UCP::WireChatId kChat{0x2000000000000001, 0x42};
// "chat id | chat tag 9" as the bodies carry them.
const std::string kChatHex = "01 z6 20 42 z7";
const std::string kChatTag9 = kChatHex + " 09 00 00 00";

struct Row {
  const char* label;
  std::function<BasePacket*()> build;
  std::string hex;
  uint32_t bufferFlags = 0;
};

UCP::MessageInfo textInfo(const char* text) {
  UCP::MessageInfo info;
  info.text = text;
  return info;
}

const Row kRows[] = {
    {"header: channel 5, request id 0x01020304 (ObjectInfo user subscription)",
     [] {
       auto* p = new ObjectInfo(ObjectInfo::ObjectUser, 2, 0);
       p->setObjectId(0x1122334455667788);
       p->setValue(9);
       p->setChannel(5);
       p->setRequestId(0x01020304);
       return p;
     },
     "30 00 00 00 00 00 00 05 24 00 00 00 04 03 02 01 | 01 00 02 00 z4 88 77 66 55 44 33 22 11 z8 09 z7"},
    {"Ping asking for an answer",
     [] {
       auto* p = new Ping;
       p->setState(Ping::AskAnswer);
       return p;
     },
     "30 00 00 00 z4 03 00 00 00 z4 | z8 01 00 00 00 z20"},
    {"Bye: size 16, flags word 0, type 8, id 0, closes once written", [] { return new Bye; },
     "10 00 00 00 z4 08 00 00 00 z4", Utils::IBuffer::CloseAfterWrite},
    {"entry types 3 4 5 6 7, an empty string (5 bytes) and a marker (ResolveRequest)",
     [] {
       auto* p = new ResolveRequest(0);
       p->putU32(1, 0xAABBCCDD);
       p->putS32(2, -2);
       p->putU64(3, 0x0102030405060708);
       p->putChatId(22, {0x3F00000000000001, 2});
       p->putTriple(42, 1, 2, 3);
       p->putString(15, "");
       p->putGroupEnd();
       return p;
     },
     "79 00 00 00 z4 1a 00 00 00 z4 | z32 | 01 00 00 03 dd cc bb aa | 02 00 00 04 fe ff ff ff | "
     "03 00 00 05 08 07 06 05 04 03 02 01 | 16 00 00 06 01 z6 3f 02 z7 | "
     "2a 00 00 07 01 00 00 00 02 00 00 00 03 00 00 00 | 0f 00 00 01 00 | 00 00 00 00"},
    {"a 254-byte string is a 259-byte type-1 entry",
     [] {
       auto* p = new ResolveRequest(0);
       p->putString(15, std::string(254, 'a'));
       return p;
     },
     "33 01 00 00 z4 1a 00 00 00 z4 | z32 | 0f 00 00 01 fe 61*254"},
    {"a 255-byte string is a 263-byte type-2 entry",
     [] {
       auto* p = new ResolveRequest(0);
       p->putString(15, std::string(255, 'a'));
       return p;
     },
     "37 01 00 00 z4 1a 00 00 00 z4 | z32 | 0f 00 00 02 ff 00 00 00 61*255"},
    {"Login with the login flag",
     [] { return new Login(true, 0); },
     "18 00 00 00 z4 05 00 00 00 z4 | 0d 00 01 00 01 00 00 00"},
    {"ClientStatus before its fields are set", [] { return new ClientStatus(uint32_t{0}); },
     "2c 00 00 00 z4 06 00 00 00 z4 | z28"},
    {"SessionAttr with key 37",
     [] {
       auto* p = new SessionAttr(9);
       p->putString(37, "s");
       return p;
     },
     "36 00 00 00 z4 09 00 00 00 z4 | z32 | 25 00 00 01 01 73"},
    {"UserData with a 2-byte payload",
     [] { return new UserData(1, 2, 3, 2, "xy"); },
     "2a 00 00 00 z4 1b 00 00 00 z4 | z4 01 z3 02 z3 03 z3 z8 | 78 79"},
    {"UserDevice", [] { return new UserDevice(1, 0); }, "28 00 00 00 z4 1f 00 00 00 z4 | 01 z3 z20"},
    {"LookupRequest of a number",
     [] {
       auto* p = new LookupRequest(1, 9);
       p->putString(71, "1");
       return p;
     },
     "26 00 00 00 z4 23 00 00 00 z4 | 01 00 z14 | 47 00 00 01 01 31"},
    {"ContactCmd 1 with its version", [] { return new ContactCmd(1, 5, 6, 0); },
     "30 00 00 00 z4 26 00 00 00 z4 | 01 00 00 00 z4 05 z3 06 z3 z16"},
    {"PChatLaunch", [] { return new PChatLaunch(5, 0x66); },
     "40 00 00 00 z4 0c 00 00 00 z4 | 05 z7 ff ff ff ff z4 z16 ff ff ff ff z4 66 z7"},
    {"RoomLaunch loading a room", [] { return new RoomLaunch(kChat); },
     "40 00 00 00 z4 0d 00 00 00 z4 | " + kChatHex + " ff ff ff ff z28"},
    {"RoomLaunch of a new room: subject, member table, key 38, keys 60 61 40 111",
     [] {
       return RoomLaunch::startRoom({0x0100000000000309, 5}, "uu", "Hi", {5, 0x10000000000000AA}, 2, 7, 1);
     },
     "af 00 00 00 z4 0d 00 00 00 z4 | z16 ff ff ff ff z28 | 03 00 00 01 02 48 69 | "
     "4b 00 00 01 30 05 z7 z4 z4 z8 09 03 00 00 00 00 00 01 01 00 00 00 z4 z8 | "
     "26 00 00 06 05 z7 aa 00 00 00 00 00 00 10 | 3c 00 00 03 02 z3 | 3d 00 00 03 07 z3 | "
     "28 00 00 01 02 75 75 | 6f 00 00 03 01 z3"},
    {"RoomJoin of a phone-number member",
     [] { return new RoomJoin(kChat, 9, 0x0100000000000309); },
     "60 00 00 00 z4 0e 00 00 00 z4 | " + kChatTag9 +
         " z4 09 03 00 00 00 00 00 01 ff ff ff ff z4 z24 01 00 00 00 z12"},
    {"RoomJoin of an account member", [] { return new RoomJoin(kChat, 9, 5); },
     "60 00 00 00 z4 0e 00 00 00 z4 | " + kChatTag9 + " z4 05 z7 ff ff ff ff z4 z24 z16"},
    {"RoomKick", [] { return new RoomKick(kChat, 9, 5); },
     "50 00 00 00 z4 0f 00 00 00 z4 | " + kChatTag9 + " z4 05 z7 ff ff ff ff z4 z24"},
    {"RoomLeave", [] { return new RoomLeave(kChat, 9); },
     "40 00 00 00 z4 10 00 00 00 z4 | " + kChatTag9 + " z28"},
    {"RoomUpdate setting the subject only", [] { return RoomUpdate::setSubject(kChat, 9, "T", ""); },
     "46 00 00 00 z4 11 00 00 00 z4 | " + kChatTag9 + " z28 | 0e 00 00 01 01 54"},
    {"ChatMessage with a text, key 57 and key 68",
     [] {
       UCP::MessageInfo info = textInfo("hi");
       info.value = 1;
       info.stamp = 2;
       info.key57 = "m";
       info.bits = 4;
       return new ChatMessage(kChat, 9, info);
     },
     "75 00 00 00 z4 12 00 00 00 z4 | " + kChatTag9 + " z4 01 z7 z8 02 z7 z8 z24 | 0f 00 00 01 02 68 69 | "
     "39 00 00 01 01 6d | 44 00 00 03 04 z3"},
    {"NotifyMessage with the sender's value and flag 0x80000",
     [] {
       auto* p = new NotifyMessage(kChat, 9, "{}");
       p->setValue(0x33);
       p->addHeaderFlags(FlagNotification);
       return p;
     },
     "67 00 00 00 00 00 08 00 13 00 00 00 z4 | " + kChatTag9 + " z4 33 z7 z8 z8 z8 z24 | 0f 00 00 01 02 7b 7d"},
    {"CnfInvite with texts, a linked chat and key 44",
     [] { return CnfInvite::invite(kChat, 9, "u", "", "t", "", {1, 2}, 3); },
     "8c 00 00 00 z4 14 00 00 00 z4 | " + kChatTag9 + " z4 z32 z24 | 03 00 00 01 01 75 | 02 00 00 01 01 74 | "
     "26 00 00 06 01 z7 02 z7 | 2c 00 00 05 03 z7"},
    {"a withdrawn CnfInvite: flag 0x4, the call id, key 45",
     [] { return CnfInvite::withdrawn({0x3000000000000010, 0x99}, 4, 0x1234, "bye"); },
     "68 00 00 00 04 00 00 00 14 00 00 00 z4 | 10 z6 30 99 z7 04 00 00 00 z4 z8 z8 34 12 z6 z8 z24 | "
     "2d 00 00 01 03 62 79 65"},
    {"ChatTransaction whose second record has no key 15 or 16 ends after the first",
     [] {
       UCP::MessageInfo first = textInfo("hi");
       first.value = 0x77;
       first.stamp = 0x0000000100000002;
       UCP::MessageInfo second;
       second.key57 = "x";
       return new ChatTransaction(kChat, 9, first, second);
     },
     "67 00 00 00 z4 16 00 00 00 z4 | " + kChatTag9 + " z4 77 z7 z8 02 00 00 00 01 00 00 00 z8 z24 | "
     "0f 00 00 01 02 68 69"},
    {"ChatTransaction with its second record after a marker, flag 0x40000",
     [] {
       UCP::MessageInfo first = textInfo("hi");
       first.value = 0x77;
       first.stamp = 0x0000000100000002;
       auto* p = new ChatTransaction(kChat, 9, first, textInfo("yo"));
       p->addHeaderFlags(FlagTransaction);
       return p;
     },
     "72 00 00 00 00 00 04 00 16 00 00 00 z4 | " + kChatTag9 + " z4 77 z7 z8 02 00 00 00 01 00 00 00 z8 z24 | "
     "0f 00 00 01 02 68 69 | 00 00 00 00 | 0f 00 00 01 02 79 6f"},
    {"MessageUserData of a message",
     [] {
       auto* p = new MessageUserData(kChat, 9, "d");
       p->setStamp(7);
       return p;
     },
     "66 00 00 00 z4 1c 00 00 00 z4 | " + kChatTag9 + " z4 z8 z8 07 z7 z8 z24 | 11 00 00 01 01 64"},
    {"CnfSubscription", [] { return new CnfSubscription(kChat, 9, 0x1234, true); },
     "30 00 00 00 z4 15 00 00 00 z4 | " + kChatTag9 + " 01 z3 34 12 z6"},
    {"HistoryRequest kind 1 (history, newer)", [] { return HistoryRequest::history(kChat, 0x10, 20, 1); },
     "50 00 00 00 z4 18 00 00 00 z4 | 01 z15 | 16 00 00 06 " + kChatHex +
         " | 13 00 00 05 10 z7 | 15 00 00 03 14 z3 | 29 00 00 04 01 z3"},
    {"HistoryRequest kind 1 (older) has no key 41", [] { return HistoryRequest::history(kChat, 0x10, 20, 0); },
     "48 00 00 00 z4 18 00 00 00 z4 | 01 z15 | 16 00 00 06 " + kChatHex + " | 13 00 00 05 10 z7 | 15 00 00 03 14 z3"},
    {"HistoryRequest kind 2 (recent chats of a kind)", [] { return HistoryRequest::recentChats(0x10, 20, 4); },
     "3c 00 00 00 z4 18 00 00 00 z4 | 02 z15 | 13 00 00 05 10 z7 | 15 00 00 03 14 z3 | 3c 00 00 03 04 z3"},
    {"HistoryRequest kind 3 (sync of all chats)", [] { return HistoryRequest::sync({}, 0x10); },
     "2c 00 00 00 z4 18 00 00 00 z4 | 03 z15 | 13 00 00 05 10 z7"},
    {"HistoryRequest kind 4 (flush time)", [] { return HistoryRequest::flushTime(); },
     "20 00 00 00 z4 18 00 00 00 z4 | 04 z15"},
    {"HistoryRequest kind 5 (drop chat)", [] { return HistoryRequest::dropChat(kChat, 0x55, true); },
     "48 00 00 00 z4 18 00 00 00 z4 | 05 z15 | 16 00 00 06 " + kChatHex + " | 14 00 00 05 55 z7 | 2b 00 00 03 01 z3"},
    {"HistoryRequest kind 6 (search)", [] { return HistoryRequest::search(kChat, "abc", "", "d", 0, 5); },
     "4a 00 00 00 z4 18 00 00 00 z4 | 06 z15 | 16 00 00 06 " + kChatHex +
         " | 0f 00 00 01 03 61 62 63 | 10 00 00 01 01 64 | 15 00 00 03 05 z3"},
    {"MessageReadStatus from the client",
     [] { return new MessageReadStatus(kChat, kNoTag, 0x0000000300000004); },
     "48 00 00 00 z4 19 00 00 00 z4 | " + kChatHex + " ff ff ff ff z4 z16 04 00 00 00 03 00 00 00 z8"},
    {"ChatConfig mode 1 with bit 1",
     [] {
       auto* p = new ChatConfig(kChat, 7, 0);
       p->setMode(1);
       p->setBits(1);
       return p;
     },
     "40 00 00 00 z4 1e 00 00 00 z4 | " + kChatHex + " 07 z3 z4 01 z3 01 z3 z16"},
    {"CallMessage 1 with count 0 sets bit 0x1 at 18",
     [] { return CallMessage::recentCalls(0, 0x0000000500000006); },
     "40 00 00 00 z4 27 00 00 00 z4 | 01 00 01 00 z2 00 00 z8 06 00 00 00 05 00 00 00 z24"},
    {"CallMessage 2 of one call", [] { return CallMessage::callHistory(0xABC, 1, 3, true); },
     "40 00 00 00 z4 27 00 00 00 z4 | 02 00 00 00 02 00 03 00 bc 0a z6 01 z7 z24"},
    {"PhoneCall 3 accepting a call in a chat",
     [] { return PhoneCall::accept(0x1111, 2, true, 0x99, kChat, "ok"); },
     "57 00 00 00 z4 28 00 00 00 z4 | 03 00 01 00 z4 11 11 z6 02 z7 z8 | 53 00 00 05 99 z7 | "
     "16 00 00 06 " + kChatHex + " | 83 00 00 01 02 6f 6b"},
    {"PhoneCall 3 without a chat or text", [] { return PhoneCall::accept(0x1111, 0, false, 0x99, {}, ""); },
     "30 00 00 00 z4 28 00 00 00 z4 | 03 00 00 00 z4 11 11 z6 z8 z8"},
    {"PhoneCall 5 closing a call", [] { return PhoneCall::close(0x1111); },
     "30 00 00 00 z4 28 00 00 00 z4 | 05 00 00 00 z4 11 11 z6 z16"},
};

class GoldenPackets : public testing::TestWithParam<Row> {};

TEST_P(GoldenPackets, BuildsTheBytes) {
  const Row& row = GetParam();
  auto packet = ucp_test::hold(row.build());
  EXPECT_EQ(ucp_test::toHex(ucp_test::bytesOf(*packet)), ucp_test::toHex(hex(row.hex))) << row.label;
  EXPECT_EQ(packet->size(), UCP::Wire::u32(packet->data())) << "the size field follows the length";
  EXPECT_EQ(packet->flags(), row.bufferFlags) << "buffer flags";
}

INSTANTIATE_TEST_SUITE_P(EveryConstructor, GoldenPackets, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::to_string(info.index); });

// Received bytes of nested groups: a U32 of key 5, a group (key 9) holding a
// U32 and a nested group (key 10) with the String key 5 "in", then the
// String key 5 "out".
const char* kNested =
    "3f 00 00 00 z4 01 00 00 00 z4 | 05 00 00 03 01 00 00 00 | 09 00 00 00 | 01 00 00 03 02 00 00 00 | "
    "0a 00 00 00 | 05 00 00 01 02 69 6e | 00 00 00 00 | 00 00 00 00 | 05 00 00 01 03 6f 75 74";

TEST(GoldenEntries, SkipItemStepsOverNestedGroupsAndFindStringPassesOverOtherTypes) {
  auto packet = ucp_test::receive<Ok>(hex(kNested));
  // findString walks every entry, groups included, and passes over the U32.
  EXPECT_EQ(packet->findString(5).str(), "in");
  EXPECT_EQ(packet->findString(10).str(), "");

  KVPacket::Cursor c = packet->cursor();
  ASSERT_TRUE(KVPacket::hasEntry(c));
  EXPECT_EQ(KVPacket::getU32(c), 1u);
  KVPacket::skipItem(c);  // a plain entry alone
  ASSERT_TRUE(KVPacket::isGroupStart(c));
  EXPECT_EQ(c.number(), 9u);
  KVPacket::skipItem(c);  // the whole group, up to its own end marker
  ASSERT_TRUE(KVPacket::hasEntry(c));
  EXPECT_EQ(KVPacket::getString(c).str(), "out");
  KVPacket::skipEntry(c);
  EXPECT_FALSE(KVPacket::hasEntry(c));
}

TEST(GoldenEntries, EveryWrittenTypeReadsBack) {
  auto packet = ucp_test::hold(new ResolveRequest(0));
  packet->putU32(1, 0xAABBCCDD);
  packet->putS32(2, -2);
  packet->putU64(3, 0x0102030405060708);
  packet->putChatId(22, {0x3F00000000000001, 2});
  packet->putString(15, std::string(254, 'a'));
  packet->putString(16, std::string(255, 'b'));
  packet->putString(17, "");
  const std::string big(70000, 'c');  // past the reserve: the buffer grows
  packet->putString(18, big);
  packet->putGroupEnd();

  KVPacket::Cursor c = packet->cursor();
  auto next = [&c] {
    KVPacket::skipEntry(c);
    EXPECT_TRUE(KVPacket::hasEntry(c));
  };
  ASSERT_TRUE(KVPacket::hasEntry(c));
  EXPECT_EQ(KVPacket::getU32(c), 0xAABBCCDDu);
  next();
  EXPECT_EQ(KVPacket::getS32(c), -2);
  next();
  EXPECT_EQ(KVPacket::getU64(c), 0x0102030405060708u);
  next();
  EXPECT_EQ(KVPacket::getChatId(c), (UCP::WireChatId{0x3F00000000000001, 2}));
  next();
  EXPECT_EQ(KVPacket::readString(c), std::string(254, 'a'));
  next();
  EXPECT_EQ(KVPacket::readString(c), std::string(255, 'b'));
  next();
  EXPECT_EQ(KVPacket::readString(c), "");
  next();
  EXPECT_EQ(KVPacket::getString(c).length(), big.size());
  next();
  EXPECT_EQ(c.key(), 0u);
  KVPacket::skipEntry(c);
  EXPECT_FALSE(KVPacket::hasEntry(c));
  EXPECT_EQ(packet->size(), UCP::Wire::u32(packet->data()));
}

}  // namespace
