// The entry cursor over received bytes: every format fault raises its text,
// and no read goes past the packet.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qrv_test/LogCapture.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"
#include "ucp/tests/PacketBytes.h"

namespace {

using namespace UCP::PKT;
using ucp_test::Bytes;
using ucp_test::hex;
using ucp_test::raised;

// An Ok packet (no body) with the given entry bytes.
Bytes okWith(const std::string& entries) {
  // The sixteen header bytes are size, flags, type 1 and request id, and the entries start right
  // behind them. Size stays zero until the text is parsed, because its length is unknown before
  // then.
  Bytes b = hex("z4 z4 01 00 00 00 z4 " + entries);
  UCP::Wire::put<uint32_t>(b.data(), static_cast<uint32_t>(b.size()));
  return b;
}

// Walks every entry the way the readers do.
size_t walk(const KVPacket& p) {
  size_t n = 0;
  // The faults come out of hasEntry: skipEntry used alone runs to the end without raising, as a
  // test below expects.
  for (KVPacket::Cursor c = p.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) ++n;
  return n;
}

struct WalkCase {
  const char* label;
  std::string entries;
  std::string error;  // "" when the walk succeeds
};

// Keys are little-endian with the entry type in the top byte, so 0f 00 00 01 is key 0x0100000F of
// type 1. The need counts key, length field and payload: a type-1 string of length 5 needs 4 + 1 +
// 5 = 10. For type 2, length 0xFFFFFFFA plus 8 passes 32 bits and is reported as 4294967295, while
// 0xFFFFFFF0 plus 8 still fits as 4294967288. The last row has one entry of each type from 0 to 8,
// unpadded.
const WalkCase kWalkCases[] = {
    {"no entries: nothing to read", "", ""},
    {"two bytes after the last entry", "03 00 00 03 01 z3 | 00 00",
     "Bad entry in KVPacket, remain size is 2 (less then 4 bytes)"},
    {"three bytes after the last entry", "03 00 00 03 01 z3 | 00 00 00",
     "Bad entry in KVPacket, remain size is 3 (less then 4 bytes)"},
    {"a type-1 string running past the end", "0f 00 00 01 05 61 62",
     "Bad entry in KVPacket for key 0x0100000F, remain size is 7 but need 10"},
    {"a type-1 key without its length byte", "0f 00 00 01",
     "Bad entry in KVPacket, too small bytes for String 4 (less then 5 bytes)"},
    {"a type-2 key without its whole length word", "0f 00 00 02 05 00",
     "Bad entry in KVPacket, too small bytes for long String 6 (less then 8 bytes)"},
    {"a type-2 length near 2^32 does not wrap: the need is capped", "0f 00 00 02 fa ff ff ff 61 61 61 61",
     "Bad entry in KVPacket for key 0x0200000F, remain size is 12 but need 4294967295"},
    {"a type-2 length that fits 32 bits but not the packet", "0f 00 00 02 f0 ff ff ff 61 61 61 61",
     "Bad entry in KVPacket for key 0x0200000F, remain size is 12 but need 4294967288"},
    {"an unknown entry type", "01 00 00 09 z4", "Bad entry in KVPacket unknown type for key 0x09000001"},
    {"a U64 cut short", "03 00 00 05 01 02 03 04 05 06 07",
     "Bad entry in KVPacket for key 0x05000003, remain size is 11 but need 12"},
    {"a CHATID cut short", "16 00 00 06 z15", "Bad entry in KVPacket for key 0x06000016, remain size is 19 but need 20"},
    {"a triple cut short", "2a 00 00 07 z11", "Bad entry in KVPacket for key 0x0700002A, remain size is 15 but need 16"},
    {"every type whole", "00 00 00 00 | 01 00 00 01 00 | 02 00 00 02 01 00 00 00 61 | 03 00 00 03 z4 | 04 00 00 04 z4 | "
                         "05 00 00 05 z8 | 06 00 00 06 z16 | 07 00 00 07 z12 | 08 00 00 08 z8", ""},
};

class CursorWalk : public testing::TestWithParam<WalkCase> {};

// Key 99 is in none of the rows, so findString has to pass every entry and meets the same fault as
// the plain walk. A row without a fault expects "", which is what raised returns when nothing is
// thrown.
TEST_P(CursorWalk, RaisesItsText) {
  const WalkCase& wc = GetParam();
  auto p = ucp_test::receive<Ok>(okWith(wc.entries));
  EXPECT_EQ(raised([&] { walk(*p); }), wc.error) << wc.label;
  // findString walks with the same checks.
  EXPECT_EQ(raised([&] { p->findString(99); }), wc.error) << wc.label;
}

// Tests are named by index because gtest names can't hold the spaces and punctuation of the
// labels; the label is printed on failure instead.
INSTANTIATE_TEST_SUITE_P(Faults, CursorWalk, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::to_string(info.index); });

TEST(Cursor, SkipEntryOverATruncatedEntryLeavesTheCursorEmpty) {
  for (const char* entries : {"0f 00 00 01 05 61 62", "03 00 00 05 01 02", "00 00"}) {
    auto p = ucp_test::receive<Ok>(okWith(entries));
    KVPacket::Cursor c = p->cursor();
    // Called without hasEntry in front, skipEntry must clamp to the end. Subtracting the full need
    // of 10 from the 7 bytes left would wrap the unsigned remain.
    KVPacket::skipEntry(c);
    EXPECT_EQ(c.remain, 0u) << entries;
    EXPECT_FALSE(KVPacket::hasEntry(c));
  }
}

TEST(Cursor, SkipItemOverAGroupThatNeverEndsStopsAtTheEnd) {
  // Two markers open groups and a single zero marker closes one of them, so the outer group is
  // still open when the bytes run out.
  auto p = ucp_test::receive<Ok>(okWith("09 00 00 00 | 0a 00 00 00 | 03 00 00 03 z4 | 00 00 00 00"));
  KVPacket::Cursor c = p->cursor();
  KVPacket::skipItem(c);
  EXPECT_EQ(c.remain, 0u);
  // A fault inside a group is raised, not stepped over.
  auto bad = ucp_test::receive<Ok>(okWith("09 00 00 00 | 0f 00 00 01 09 61 | 00 00 00 00"));
  // The string claims 9 bytes and so needs 14, while 10 remain after the opening marker. Its
  // claimed payload would swallow the closing marker, so skipItem can't find the group's end by
  // stepping on.
  KVPacket::Cursor b = bad->cursor();
  EXPECT_EQ(raised([&] { KVPacket::skipItem(b); }),
            "Bad entry in KVPacket for key 0x0100000F, remain size is 10 but need 14");
}

struct MismatchCase {
  const char* label;
  std::string entry;
  // The cursor is passed as const, so a getter reads the entry it stands on and leaves the advance
  // to skipEntry.
  std::function<void(const KVPacket::Cursor&)> get;
  std::string error;
};

// Each text carries the full key, type byte included: a U64 under number 3 shows as 0x05000003.
// The last two rows are bounds faults, not type faults. An empty cursor ends a walk quietly but is
// an error for a getter, and a U32 with two of its four value bytes has 6 bytes where 8 are
// needed.
const MismatchCase kMismatches[] = {
    {"getU32 of a U64", "03 00 00 05 z8", [](auto& c) { KVPacket::getU32(c); },
     "KV Entry 0x05000003 type mismatch, need U32"},
    {"getS32 of a U32", "04 00 00 03 z4", [](auto& c) { KVPacket::getS32(c); },
     "KV Entry 0x03000004 type mismatch, need S32"},
    {"getU64 of an S64", "05 00 00 08 z8", [](auto& c) { KVPacket::getU64(c); },
     "KV Entry 0x08000005 type mismatch, need U64"},
    {"getS64 of a U64", "06 00 00 05 z8", [](auto& c) { KVPacket::getS64(c); },
     "KV Entry 0x05000006 type mismatch, need S64"},
    {"getChatId of a String", "16 00 00 01 00", [](auto& c) { KVPacket::getChatId(c); },
     "KV Entry 0x01000016 type mismatch, need CHATID"},
    {"getString of a U32", "0f 00 00 03 z4", [](auto& c) { KVPacket::getString(c); },
     "KV Entry 0x0300000F type mismatch, need String"},
    {"getString of a marker", "0f 00 00 00", [](auto& c) { KVPacket::getString(c); },
     "KV Entry 0x0000000F type mismatch, need String"},
    {"a getter on an empty cursor", "", [](auto& c) { KVPacket::getU32(c); },
     "Bad entry in KVPacket, remain size is 0 (less then 4 bytes)"},
    {"a getter of the right type on a cut entry", "03 00 00 03 01 02", [](auto& c) { KVPacket::getU32(c); },
     "Bad entry in KVPacket for key 0x03000003, remain size is 6 but need 8"},
};

class TypeMismatch : public testing::TestWithParam<MismatchCase> {};

TEST_P(TypeMismatch, RaisesWithTheWholeKey) {
  const MismatchCase& mc = GetParam();
  auto p = ucp_test::receive<Ok>(okWith(mc.entry));
  KVPacket::Cursor c = p->cursor();
  EXPECT_EQ(raised([&] { mc.get(c); }), mc.error) << mc.label;
}

INSTANTIATE_TEST_SUITE_P(Getters, TypeMismatch, testing::ValuesIn(kMismatches),
                         [](const testing::TestParamInfo<MismatchCase>& info) { return std::to_string(info.index); });

// The packet readers of this library over received bytes.
TEST(PacketReaders, ErrorGivesCodeAndTextAndLogsOtherKeys) {
  qrv_test::ScopedCapture log;
  // The unknown key 7 stands between the code and the text, so "nope" is found only if the reader
  // carries on after logging it.
  auto bytes = hex("z4 z4 02 00 00 00 z4 | 01 00 00 03 05 z3 | 07 00 00 03 z4 | 02 00 00 01 04 6e 6f 70 65");
  UCP::Wire::put<uint32_t>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  auto p = ucp_test::receive<Error>(bytes);
  uint32_t code = 0;
  Utils::StrRef text;
  p->read(code, text);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(text.str(), "nope");
  EXPECT_TRUE(log->contains("Ignore KV Entry 0x03000007 in error packet"));
}

TEST(PacketReaders, ChatConfigReadsBitsOnlyInMode3) {
  qrv_test::ScopedCapture log;
  // The mode byte is at packet offset 40 and the bits at 44. Both packets carry bits 5 and differ
  // only in the mode, so the zero expected below shows that mode 1 withholds a value that is
  // present.
  auto mode1 = ucp_test::receive<ChatConfig>(hex("40 00 00 00 z4 1e 00 00 00 z4 | z16 z4 z4 01 z3 05 z3 z16"));
  uint32_t bits = 0;
  EXPECT_FALSE(mode1->readBits(bits));
  EXPECT_EQ(bits, 0u);
  EXPECT_TRUE(log->contains("Unsuported CF mode 1 in ChatConfig packet"));
  auto mode3 = ucp_test::receive<ChatConfig>(hex("40 00 00 00 z4 1e 00 00 00 z4 | z16 z4 z4 03 z3 05 z3 z16"));
  EXPECT_TRUE(mode3->readBits(bits));
  EXPECT_EQ(bits, 5u);
}

TEST(PacketReaders, RoomUpdateDeliveryStatusAndUserDataLogWhatTheyDoNotTake) {
  qrv_test::ScopedCapture log;
  // The fixed part ends at byte 64. The unknown U32 lies between the two strings, so the second
  // one proves that reading went on past it; 64 + 6 + 8 + 6 gives the size 0x54.
  auto update = ucp_test::receive<RoomUpdate>(
      hex("54 00 00 00 z4 11 00 00 00 z4 | z48 | 0e 00 00 01 01 54 | 63 00 00 03 z4 | 40 00 00 01 01 55"));
  Utils::StrRef subject, second;
  update->read(subject, second);
  EXPECT_EQ(subject.str(), "T");
  EXPECT_EQ(second.str(), "U");
  EXPECT_TRUE(log->contains("Ignore KV Entry 0x03000063 in RoomUpdate packet"));

  // The stamps are the eight-byte values at offsets 32 and 40. The entries start at 56 with keys
  // 0x45 and 0x46, which are 69 and 70.
  auto mds = ucp_test::receive<MessageDeliveryStatus>(
      hex("4c 00 00 00 z4 22 00 00 00 z4 | z16 01 z7 02 z7 z8 | 45 00 00 01 01 61 | 46 00 00 01 01 62 | 01 00 00 03 z4"));
  Utils::StrRef t69, t70;
  mds->readTexts(t69, t70);
  EXPECT_EQ(t69.str() + t70.str(), "ab");
  EXPECT_EQ(mds->firstStamp(), 1u);
  EXPECT_EQ(mds->secondStamp(), 2u);
  EXPECT_TRUE(log->contains("Unknown entry 0x03000001 in MDS"));

  // The stamp is at offset 56 and the entries start at 96. The empty string under key 15 comes
  // first and must not be taken for the data under key 17.
  auto mud = ucp_test::receive<MessageUserData>(
      hex("6c 00 00 00 z4 1c 00 00 00 z4 | z40 07 z7 z32 | 0f 00 00 01 00 | 11 00 00 01 02 7b 7d"));
  EXPECT_EQ(mud->readData().str(), "{}");
  EXPECT_EQ(mud->stamp(), 7u);
  EXPECT_TRUE(log->contains("UCP:: skip entry 0x0100000f in MessageUserData"));
}

TEST(PacketReaders, MessageInfoOfA96ByteChatMessageIsEmpty) {
  // At 96 bytes the packet ends with its fixed part, so there is no entry to take text from. The
  // flag bytes 08 00 01 00 read as 0x010008, and the sender is at offset 48.
  auto p = ucp_test::receive<ChatMessage>(hex("60 00 00 00 08 00 01 00 12 00 00 00 z4 | z24 z8 05 z7 z8 z8 z24"));
  UCP::MessageInfo info;
  UCP::readMessageInfo(info, *p);
  EXPECT_TRUE(info.text.isEmpty());
  EXPECT_EQ(info.sender, 5u);
  EXPECT_EQ(info.flags, FlagHistory | FlagForeign);
}

TEST(PacketReaders, MessageInfoSkipsKey35QuietlyAndLogsUnknownKeys) {
  qrv_test::ScopedCapture log;
  // Key 0x23 is 35, key 0x63 is unknown, and the text under key 15 comes last, so both must be
  // passed to reach "hi".
  auto p = ucp_test::receive<ChatMessage>(
      hex("78 00 00 00 z4 12 00 00 00 z4 | z80 | 23 00 00 05 z8 | 63 00 00 01 00 | 0f 00 00 01 02 68 69"));
  UCP::MessageInfo info;
  UCP::readMessageInfo(info, *p);
  EXPECT_EQ(info.text.str(), "hi");
  // Stays false if the message is missing as well as if it was logged at another level, so the one
  // check covers both.
  bool dbg = false;
  for (const auto& e : log->entries())
    if (e.message == "UCP:: skip KN_TO_CALLID in chat message") dbg = e.level == Log::DBG;
  EXPECT_TRUE(dbg);
  EXPECT_TRUE(log->contains("Ignore KV Entry 0x01000063 in chat message info"));
}

TEST(PacketReaders, SubChannelTokenIsFoundByKey) {
  // Both entries have number 0x6a, first as a U32 and then as a String. The lookup has to compare
  // the type too, or it would stop at the U32.
  auto p = ucp_test::receive<SubChannel>(
      hex("3a 00 00 00 z4 25 00 00 00 z4 | 03 01 00 00 09 z7 z16 | 6a 00 00 03 z4 | 6a 00 00 01 01 74"));
  EXPECT_EQ(p->channelNumber(), 3);
  EXPECT_EQ(p->command(), 1);
  EXPECT_EQ(p->userId(), 9u);
  EXPECT_EQ(p->token().str(), "t");
}

}  // namespace
