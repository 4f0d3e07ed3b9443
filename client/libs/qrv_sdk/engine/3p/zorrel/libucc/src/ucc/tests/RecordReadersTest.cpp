// The value records filled from received packets, over the edge cases of
// the packet formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/RefObj.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/GuestInfo.h"
#include "ucc/Messages.h"
#include "ucc/PhoneCallReaders.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Records.h"
#include "ucc/RosterContactInfo.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"
#include "ucp/tests/PacketBytes.h"

namespace {

using namespace UCP::PKT;
using ucp_test::Bytes;
using ucp_test::hex;
using ucp_test::raised;
using ucp_test::sized;

// A ChatMessage whose sender equals this id reads as own, unless the packet carries FlagForeign.
// Most packets below use sender 5, which makes them someone else's.
constexpr uint64_t kOwner = 77;
// The hex literals spell this id as "01 z6 20 42 z7": the high word in little-endian order (01,
// six zero bytes, 20), then the low word 0x42. A change here has to be made in those bytes too.
const UCP::WireChatId kChat{0x2000000000000001, 0x42};

// A message packet: header, the 80-byte body, then the entries' hex.
Bytes message(uint32_t type, uint32_t flags, uint64_t sender, const std::string& entries, uint64_t stamp = 0,
              uint64_t edited = 0, uint16_t invitation = 0) {
  // 16 header bytes and the 80-byte body make 96. Body bytes not set below stay zero, so a reader
  // sees 0 for them.
  Bytes b(96, 0);
  UCP::Wire::put<uint32_t>(b.data() + 4, flags);
  UCP::Wire::put<uint32_t>(b.data() + 8, type);
  UCP::Wire::put<uint64_t>(b.data() + 16, kChat.high);
  UCP::Wire::put<uint64_t>(b.data() + 24, kChat.low);
  UCP::Wire::put<uint32_t>(b.data() + 32, 9);
  UCP::Wire::put<uint16_t>(b.data() + 36, invitation);
  UCP::Wire::put<uint64_t>(b.data() + 40, 0x1234);
  UCP::Wire::put<uint64_t>(b.data() + 48, sender);
  // The meaning of these two words depends on the packet type: a chat message reads them as stamp
  // and edited, while a ConfInvite reads them as callId and value64.
  UCP::Wire::put<uint64_t>(b.data() + 56, stamp);
  UCP::Wire::put<uint64_t>(b.data() + 64, edited);
  const Bytes tail = hex(entries);
  b.insert(b.end(), tail.begin(), tail.end());
  // The size field counts the whole packet, entries included, so it can be written only after the
  // tail is appended.
  UCP::Wire::put<uint32_t>(b.data(), static_cast<uint32_t>(b.size()));
  return b;
}

// Returns the messages logged at PNC level in the order they came. Comparing the whole list, as
// the guest test does, also proves that nothing else was logged at that level.
std::vector<std::string> pncLines(qrv_test::ScopedCapture& log) {
  std::vector<std::string> out;
  for (const auto& e : log->entries())
    if (e.level == Log::PNC) out.push_back(e.message);
  return out;
}

// Takes over the reference that a new record is born with, without adding one, so the record is
// released when the returned pointer goes out of scope.
template <class T>
RefObj::Ptr own(T* record) {
  return RefObj::Ptr::adopt(record);
}

// Keys 31-34 as "a" "b" "c" "d".
const std::string kPairs = "1f 00 00 01 01 61 | 20 00 00 01 01 62 | 21 00 00 01 01 63 | 22 00 00 01 01 64";

// One OK packet in hex and the status it has to produce. An entry is a little-endian word with the
// key number in the low part and the value type in the top byte, then the value: "01 00 00 03 2a
// z3" is key 1, type 3 (U32), value 42. A String (type 1) has a length byte before its characters.
struct OkCase {
  const char* label;
  std::string entries;
  UCC::ProgressStatus expected;
  std::string line;  // a PNC line it logs, or ""
};

// Builds the expected status. The defaults stand for a packet that has no entry for that field, so
// a case names just the fields its entries set.
UCC::ProgressStatus status(uint64_t value, UCC::UserChatID object = {}, uint32_t kind = 0, uint64_t version = 0) {
  UCC::ProgressStatus s;
  s.state = UCC::ProgressStatus::Done;
  s.value = value;
  s.objectId = object;
  s.kind = kind;
  s.version = version;
  return s;
}

// Keys 1 and 4 accept several value types and log the ones they can't use, leaving the field at
// its default. Key 22 fills both objectId and kind, and the kind is chosen from the chat id: top
// byte 0x3F gives 4, while the private chat 5:9 gives 1.
const OkCase kOkCases[] = {
    {"no entries", "", status(0), ""},
    {"key 1 U64", "01 00 00 05 08 07 06 05 04 03 02 01", status(0x0102030405060708), ""},
    {"key 1 U32", "01 00 00 03 2a z3", status(42), ""},
    {"key 1 String is logged and leaves the value 0", "01 00 00 01 01 35", status(0),
     "UCC:: Unsuported Value type in OK packet (0x01000001)"},
    {"key 4 U64: a user id in the high part", "04 00 00 05 09 z7", status(0, UCC::UserChatID(9, 0, 0)), ""},
    {"key 4 CHATID with the owner", "04 00 00 06 01 z6 20 42 z7", status(0, UCC::UserChatID(kChat, kOwner)), ""},
    {"key 4 S32 is logged", "04 00 00 04 z4", status(0), "UCC:: Unsuported Object ID type in OK packet (0x04000004)"},
    {"key 22 with top byte 0x3F gives kind 4", "16 00 00 06 01 z6 3f 02 z7",
     status(0, UCC::UserChatID(0x3F00000000000001, 2, kOwner), 4), ""},
    {"key 22 of a private chat gives kind 1", "16 00 00 06 05 z7 09 z7", status(0, UCC::UserChatID(5, 9, kOwner), 1),
     ""},
    {"keys 11 and 13: the version, the last one wins", "0b 00 00 05 01 z7 | 0d 00 00 05 02 z7",
     status(0, {}, 0, 2), ""},
    {"other keys are passed over silently", "63 00 00 01 01 61 | 01 00 00 03 01 z3", status(1), ""},
};

class OkValues : public testing::TestWithParam<OkCase> {};

TEST_P(OkValues, FillAStatus) {
  const OkCase& oc = GetParam();
  qrv_test::ScopedCapture log;
  // The first z4 is the place of the size field, which sized() fills in. Flags, the packet type (1
  // for Ok) and four more bytes complete the 16-byte header, and the case's entries follow
  // directly, as Ok has no body here.
  auto p = ucp_test::receive<Ok>(sized("z4 z4 01 00 00 00 z4 " + oc.entries));
  UCC::ProgressStatus s;
  UCC::readOkValues(s, *p, kOwner);
  EXPECT_EQ(s.state, 3u);
  EXPECT_EQ(s.value, oc.expected.value);
  EXPECT_EQ(s.objectId, oc.expected.objectId);
  EXPECT_EQ(s.kind, oc.expected.kind);
  EXPECT_EQ(s.version, oc.expected.version);
  EXPECT_EQ(s.code, 0u);
  // A case with an empty line makes no demand on the log.
  if (!oc.line.empty()) {
    EXPECT_TRUE(log->contains(oc.line)) << oc.label;
  }
}

// Cases are named by their index because gtest allows only letters, digits and underscores in a
// parameter name, and the labels contain spaces. Index 3, for example, is the case of key 1 with a
// String.
INSTANTIATE_TEST_SUITE_P(Keys, OkValues, testing::ValuesIn(kOkCases),
                         [](const testing::TestParamInfo<OkCase>& info) { return std::to_string(info.index); });

// Unlike keys 1 and 4, where a wrong type is logged and skipped, a version entry that isn't U64
// stops the reading with an exception. The bytes 0b 00 00 03 are key 11 with type U32, which the
// message shows as 0x0300000B.
TEST(OkValues, AnEntryOfTheWrongTypeForAVersionRaises) {
  auto p = ucp_test::receive<Ok>(sized("z4 z4 01 00 00 00 z4 | 0b 00 00 03 z4"));
  UCC::ProgressStatus s;
  EXPECT_EQ(raised([&] { UCC::readOkValues(s, *p, kOwner); }), "KV Entry 0x0300000B type mismatch, need U64");
}

TEST(ErrorStatus, CodeCarriesTheServerBit) {
  auto p = ucp_test::receive<Error>(sized("z4 z4 02 00 00 00 z4 | 01 00 00 03 05 z3 | 02 00 00 01 03 62 61 64"));
  UCC::ProgressStatus s;
  UCC::readErrorStatus(s, *p);
  EXPECT_EQ(s.state, 4u);
  // Key 1 holds 5, and the reader sets bit 0x800000 on top of it: 0x800000 | 5 = 0x800005. That
  // bit tells a code sent by the server from the same number raised elsewhere.
  EXPECT_EQ(s.code, 0x800005u);
  EXPECT_EQ(s.text, "bad");
}

// The sender is the owner, yet the flag wins: own is false and the text pair comes from keys 31
// and 32 ("a", "b"). The packet holds all four keys, so picking the wrong pair would show as "c"
// and "d".
TEST(ChatMessageRecord, ForeignFlagKeepsTheOwnersMessageForeign) {
  auto p = ucp_test::receive<ChatMessage>(message(TypeChatMessage, FlagForeign, kOwner, kPairs));
  auto held = own(UCC::ChatMessage::read(*p, kOwner));
  auto* m = held.as<UCC::ChatMessage>();
  EXPECT_TRUE(m->foreign);
  EXPECT_FALSE(m->own);
  EXPECT_EQ(m->texts[UCC::ChatMessage::TextPairFirst], "a");
  EXPECT_EQ(m->texts[UCC::ChatMessage::TextPairSecond], "b");
}

// The same packet as above without the flag. The sender now decides, and the pair comes from keys
// 33 and 34.
TEST(ChatMessageRecord, OwnMessagesTakeTheirPairFromKeys33And34) {
  auto p = ucp_test::receive<ChatMessage>(message(TypeChatMessage, 0, kOwner, kPairs));
  auto held = own(UCC::ChatMessage::read(*p, kOwner));
  auto* m = held.as<UCC::ChatMessage>();
  EXPECT_TRUE(m->own);
  EXPECT_EQ(m->texts[UCC::ChatMessage::TextPairFirst], "c");
  EXPECT_EQ(m->texts[UCC::ChatMessage::TextPairSecond], "d");
  EXPECT_EQ(m->sender, kOwner);
  EXPECT_EQ(m->chat, UCC::UserChatID(kChat, kOwner));
}

// The smallest message packet: with no entries at all, texts and lists must come out empty and the
// fixed body fields must still be read.
TEST(ChatMessageRecord, A96ByteMessageHasNoEntriesAndAnEmptyText) {
  const Bytes bytes = message(TypeChatMessage, FlagHistory, 5, "", 0x0000000100000002, 0x0000000100000003);
  ASSERT_EQ(bytes.size(), 96u);
  auto p = ucp_test::receive<ChatMessage>(bytes);
  auto held = own(UCC::ChatMessage::read(*p, kOwner, 11, true));
  auto* m = held.as<UCC::ChatMessage>();
  EXPECT_EQ(m->text, "");
  for (const std::string& t : m->texts) EXPECT_EQ(t, "");
  EXPECT_TRUE(m->items.empty());
  EXPECT_TRUE(m->attachments.empty());
  EXPECT_FALSE(m->own);
  EXPECT_TRUE(m->loaded);
  EXPECT_TRUE(m->sync);
  EXPECT_EQ(m->cookie, 11u);
  // A stamp prints as its high and low 32-bit halves, so 0x0000000100000002 becomes "1.2".
  EXPECT_EQ(m->stamp.text(), "1.2");
  EXPECT_EQ(m->edited.text(), "1.3");
  EXPECT_EQ(m->value, 0x1234u);
  // Without key 68 there is no bit, which is marked by -1 because 0 is a valid index.
  EXPECT_EQ(m->bitIndex, -1);
}

TEST(ChatMessageRecord, ItemsAttachmentsTextsAndBits) {
  // Key 15 is the text. Keys 57, 16, 17, 64, 69 and 70 carry "A" to "F", key 58 the items, key 105
  // the attachments and key 68 the bit. The lengths are chosen to leave a remainder: 0x19 = 25
  // bytes is two 12-byte items and 1 byte, 0x28 = 40 bytes is two 16-byte attachments and 8 bytes.
  const std::string entries =
      "0f 00 00 01 02 68 69 | 39 00 00 01 01 41 | 10 00 00 01 01 42 | 11 00 00 01 01 43 | 40 00 00 01 01 44 | "
      "45 00 00 01 01 45 | 46 00 00 01 01 46 | "
      "3a 00 00 01 19 01 z3 02 z3 03 z3 04 z3 05 z3 06 z3 ff | "
      "69 00 00 01 28 11*16 22*16 33*8 | 44 00 00 03 08 z3";
  auto p = ucp_test::receive<ChatMessage>(message(TypeChatMessage, FlagMarked, 5, entries));
  auto held = own(UCC::ChatMessage::read(*p, kOwner));
  auto* m = held.as<UCC::ChatMessage>();
  EXPECT_EQ(m->text, "hi");
  // Slots 1 and 2 are the text pair. They stay empty because the packet has none of the keys 31 to
  // 34.
  const std::array<std::string, 8> texts = {"A", "", "", "B", "C", "D", "E", "F"};
  EXPECT_EQ(m->texts, texts);
  // (a, b, c) becomes (b, c, a, 0); the 1-byte tail is dropped.
  ASSERT_EQ(m->items.size(), 2u);
  EXPECT_EQ(m->items[0], (std::array<uint32_t, 4>{2, 3, 1, 0}));
  EXPECT_EQ(m->items[1], (std::array<uint32_t, 4>{5, 6, 4, 0}));
  ASSERT_EQ(m->attachments.size(), 2u);  // an 8-byte tail is dropped
  // The last byte of the second attachment is still 0x22, so the split falls exactly at 16 and 32
  // bytes.
  EXPECT_EQ(m->attachments[1][15], 0x22);
  EXPECT_TRUE(m->marked);
  // Key 68 holds a mask and the record an index: 8 is 1 << 3, hence 3.
  EXPECT_EQ(m->bitIndex, 3);
}

TEST(ChatMessageRecord, WhatIsSentReadsBackAsTheSameMessage) {
  UCC::ChatMessage out;
  out.text = "hello";
  out.value = 0x55;
  out.stamp = 0x0000000700000008;
  out.marked = true;
  out.bitIndex = 2;
  // Each value names the key its slot is written to or read from, so a mismatch shows at once
  // which slot went astray.
  out.texts = {"t57", "t33", "t34", "t16", "t17", "t64", "t69", "t70"};
  out.attachments.resize(1);
  out.attachments[0].fill(0xAB);
  const UCP::MessageInfo info = out.messageInfo();
  auto packet = ucp_test::hold(new ChatMessage(kChat, 9, info));
  EXPECT_TRUE(packet->hasFlags(FlagMarked));
  EXPECT_EQ(packet->sender(), 0u);

  // The packet is built with sender 0. Read like that, the message would not count as own, and the
  // reader would look for the pair in keys 31 and 32 instead of the 33 and 34 that were written.
  packet->setSender(kOwner);  // as the server echoes the own message
  auto back = ucp_test::receive<ChatMessage>(ucp_test::bytesOf(*packet));
  auto held = own(UCC::ChatMessage::read(*back, kOwner));
  auto* in = held.as<UCC::ChatMessage>();
  EXPECT_EQ(in->text, "hello");
  EXPECT_EQ(in->value, 0x55u);
  EXPECT_EQ(in->stamp, out.stamp);
  EXPECT_TRUE(in->marked);
  EXPECT_EQ(in->bitIndex, 2);
  // Only the texts the client sends come back.
  const std::array<std::string, 8> sent = {"t57", "t33", "t34", "t16", "", "t64", "", ""};
  EXPECT_EQ(in->texts, sent);
  EXPECT_EQ(in->attachments, out.attachments);

  // Not marked: neither key 33 nor the flag.
  out.marked = false;
  auto plain = ucp_test::hold(new ChatMessage(kChat, 9, out.messageInfo()));
  EXPECT_FALSE(plain->hasFlags(FlagMarked));
  // findString() gives an empty string for a missing key. Key 33 depends on marked, while key 34
  // is sent either way.
  EXPECT_EQ(plain->findString(33).str(), "");
  EXPECT_EQ(plain->findString(34).str(), "t34");
}

// The text of a notification is key 15, as in a chat message, but the data of a MessageUserData is
// key 17.
TEST(OtherMessageRecords, NotificationAndMessageUserData) {
  auto n = ucp_test::receive<NotifyMessage>(message(TypeNotifyMessage, 0, 5, "0f 00 00 01 02 7b 7d"));
  auto note = own(UCC::ChatNotification::read(*n, kOwner));
  EXPECT_EQ(note.as<UCC::ChatNotification>()->text, "{}");
  EXPECT_EQ(note.as<UCC::ChatNotification>()->value, 0x1234u);

  auto d = ucp_test::receive<MessageUserData>(message(TypeMessageUserData, 0, 5, "11 00 00 01 01 78", 0x99));
  auto data = own(UCC::MessageUserData::read(*d, kOwner));
  EXPECT_EQ(data.as<UCC::MessageUserData>()->data, "x");
  EXPECT_EQ(data.as<UCC::MessageUserData>()->stamp, UCC::MessageTS(0x99));
  EXPECT_EQ(data.as<UCC::MessageUserData>()->chat, UCC::UserChatID(kChat, kOwner));
}

TEST(ConfInviteRecord, ReadsEveryFieldAndCopiesWhole) {
  qrv_test::ScopedCapture log;
  // The four texts are keys 3, 14, 2 and 15, and they land in the array in that order, not in the
  // order of their numbers. Key 38 is the linked chat and key 44 is value44.
  const std::string entries =
      "03 00 00 01 01 75 | 0e 00 00 01 01 76 | 02 00 00 01 01 77 | 0f 00 00 01 01 78 | 26 00 00 06 01 z7 02 z7 | "
      "2c 00 00 05 03 z7 | 27 00 00 03 z4 | 63 00 00 03 z4";
  auto p = ucp_test::receive<CnfInvite>(message(TypeCnfInvite, FlagWithdrawn, 1, entries, 0xCA11, 0x64, 1));
  // The sender is 1, the same as the third argument here and different from kOwner, and the invite
  // still reads as own.
  auto held = own(UCC::ConfInvite::read(*p, kOwner, 1));
  auto* invite = held.as<UCC::ConfInvite>();
  EXPECT_EQ(invite->texts, (std::array<std::string, 4>{"u", "v", "w", "x"}));
  EXPECT_EQ(invite->linked, (UCP::WireChatId{1, 2}));
  EXPECT_EQ(invite->value44, 3u);
  EXPECT_EQ(invite->callId, 0xCA11u);
  EXPECT_EQ(invite->value64, 0x64u);
  EXPECT_TRUE(invite->cancelled);
  EXPECT_TRUE(invite->own);
  EXPECT_TRUE(invite->invitation);
  EXPECT_TRUE(log->contains("Ignore KV Entry 0x03000063 in ConfInvite"));
  // Key 39 is known but not stored, so it is passed over without the log line that the unknown key
  // 99 gets.
  EXPECT_FALSE(log->contains("Ignore KV Entry 0x03000027 in ConfInvite"));

  auto copy = own(new UCC::ConfInvite(*invite));
  EXPECT_EQ(copy.as<UCC::ConfInvite>()->texts, invite->texts);
  EXPECT_EQ(copy.as<UCC::ConfInvite>()->callId, invite->callId);
  // The copy is an object of its own with a single reference, held by the pointer that adopted it.
  EXPECT_EQ(copy.get()->refCount(), 1);
  char line[64];
  // The log line carries the address of the new object, so it can't be mistaken for the line of
  // the record it was copied from.
  std::snprintf(line, sizeof line, "UCC::ConfInvite[%p]::ConfInvite()", static_cast<const void*>(copy.get()));
  EXPECT_TRUE(log->contains(line));
}

// Both directions share one layout: a 28-byte body with user id, location, priority, kind and
// word, then key 3 for the name and key 2 for the text.
TEST(ContactStatusRecord, ReadAndWriteTheClientStatus) {
  qrv_test::ScopedCapture log;
  auto p = ucp_test::receive<ClientStatus>(
      sized("z4 z4 06 00 00 00 z4 | 09 z7 z4 03 z3 46 z3 05 z3 07 z3 | 03 00 00 01 03 64 6e 64 | "
            "02 00 00 01 02 6f 6f | 01 00 00 03 z4"));
  UCC::ContactStatus status;
  UCC::readContactStatus(status, *p);
  EXPECT_EQ(p->userId(), 9u);
  EXPECT_EQ(p->location(), 3u);
  EXPECT_EQ(status.priority, 70);
  EXPECT_EQ(status.kind, 5u);
  EXPECT_EQ(status.word, 7u);
  EXPECT_EQ(status.name, "dnd");
  EXPECT_EQ(status.text, "oo");
  EXPECT_TRUE(log->contains("Ignore KV Entry 0x03000001 in ClientStatus packet"));

  // Kind 3 brings its own name and priority: the expected bytes hold "away" (61 77 61 79) and 0x1e
  // = 30, though neither is given here.
  UCC::ContactStatus mine(3, "out");
  // The size hint covers the entries: each String costs 5 bytes beyond its characters, so "away"
  // and "out" take 9 + 8 = 17 bytes against a hint of 4 + 3 + 16 = 23.
  auto packet = ucp_test::hold(new ClientStatus(uint32_t(mine.name.size() + mine.text.size() + 16)));
  UCC::writeContactStatus(*packet, mine);
  // 0x3d = 61 is the 16-byte header, the 28-byte body and the 17 bytes of entries.
  EXPECT_EQ(ucp_test::toHex(ucp_test::bytesOf(*packet)),
            ucp_test::toHex(hex("3d 00 00 00 z4 06 00 00 00 z4 | z8 z4 z4 1e z3 03 z3 z4 | 03 00 00 01 04 61 77 61 79 | "
                                "02 00 00 01 03 6f 75 74")));
  EXPECT_GE(packet->capacity(), packet->size());
}

// Two contacts in one packet, separated by a zero word. The reader must stop at that word, or the
// second contact's key 4 would overwrite uid 9 with 10.
TEST(ContactInfo, ReadsUpToTheMarkerAndLeavesIt) {
  qrv_test::ScopedCapture log;
  auto p = ucp_test::receive<RosterItems>(sized(
      "z4 z4 0a 00 00 00 z4 | 04 00 00 05 09 z7 | 05 00 00 03 02 z3 | 03 00 00 01 01 44 | 08 00 00 01 01 46 | "
      "09 00 00 01 01 4c | 0a 00 00 01 01 45 | 43 00 00 01 01 50 | 75 00 00 05 07 z7 | 0c 00 00 03 z4 | "
      "00 00 00 00 | 04 00 00 05 0a z7"));
  KVPacket::Cursor c = p->cursor();
  UCC::RosterContactInfo contact;
  UCC::readContactInfo(contact, c);
  EXPECT_EQ(contact.uid, 9u);
  EXPECT_EQ(contact.number, 2u);
  // One letter per field, joined in a fixed order, shows in a single comparison that no two texts
  // were swapped.
  EXPECT_EQ(contact.displayName + contact.firstName + contact.lastName + contact.email + contact.profile, "DFLEP");
  EXPECT_EQ(contact.value117, 7u);
  EXPECT_TRUE(log->contains("UCC:: skip entry 0x0300000c in contact info"));
  ASSERT_TRUE(KVPacket::hasEntry(c));
  EXPECT_EQ(c.key(), 0u);  // the marker is the caller's
}

// Unlike readContactInfo(), this reader consumes the zero word that ends the record and leaves the
// cursor on the next one.
TEST(Guests, OneRecordEndsAtItsMarker) {
  qrv_test::ScopedCapture log;
  auto p = ucp_test::receive<Ok>(sized(
      "z4 z4 01 00 00 00 z4 | 04 00 00 05 0b z7 | 1a 00 00 01 01 61 | 21 00 00 01 01 62 | 03 00 00 01 01 63 | "
      "05 00 00 03 z4 | 0b 00 00 05 z8 | 41 00 00 05 01 z7 | 42 00 00 05 02 z7 | 63 00 00 03 z4 | 00 00 00 00 | "
      "04 00 00 05 0c z7"));
  KVPacket::Cursor c = p->cursor();
  UCC::GuestInfo guest;
  UCC::readGuestInfo(c, guest);
  EXPECT_EQ(guest.guestId, 11u);
  // Keys 26 and 33 both fill firstText; "b" from key 33 comes later and replaces "a".
  EXPECT_EQ(guest.firstText, "b");  // the last one read wins
  EXPECT_EQ(guest.secondText, "c");
  EXPECT_EQ(guest.value65, 1u);
  EXPECT_EQ(guest.value66, 2u);
  // Being the whole list, this also proves that keys 5 and 11 are skipped without a log line.
  EXPECT_EQ(pncLines(log), std::vector<std::string>{"UCC:: Skip KV attribute 03000063 in guest info"});
  ASSERT_TRUE(KVPacket::hasEntry(c));
  EXPECT_EQ(KVPacket::getU64(c), 12u);
}

TEST(Guests, LaunchListTakesItsCountAndStepsOverNothingAfterIt) {
  // Key 30 U32 2, two records, then key 40 which is not the list's.
  auto p = ucp_test::receive<Ok>(sized(
      "z4 z4 01 00 00 00 z4 | 1e 00 00 03 02 z3 | 04 00 00 05 01 z7 | 00 00 00 00 | 04 00 00 05 02 z7 | 00 00 00 00 | "
      "28 00 00 01 01 7a"));
  KVPacket::Cursor c = p->cursor();
  std::vector<UCC::GuestInfo> guests;
  UCC::readGuestList(c, guests);
  ASSERT_EQ(guests.size(), 2u);
  EXPECT_EQ(guests[0].guestId, 1u);
  EXPECT_EQ(guests[1].guestId, 2u);
  // Both records and their end markers are consumed, and the cursor rests on key 40 for the caller
  // to read.
  ASSERT_TRUE(KVPacket::hasEntry(c));
  EXPECT_EQ(c.number(), 40u);
}

TEST(Guests, ListCountsBeyondTheRecordsGroupFormsAndWrongTypes) {
  {  // A count of 1000 with one record: reads what is there.
    // e8 03 00 00 is 1000. The count is an upper limit: the loop also ends when the packet runs
    // out, so a false count yields no empty guests.
    auto p = ucp_test::receive<Ok>(sized("z4 z4 01 00 00 00 z4 | 1e 00 00 03 e8 03 00 00 | 04 00 00 05 01 z7 | 00 00 00 00"));
    KVPacket::Cursor c = p->cursor();
    std::vector<UCC::GuestInfo> guests;
    UCC::readGuestList(c, guests);
    EXPECT_EQ(guests.size(), 1u);
    EXPECT_EQ(c.remain, 0u);
  }
  {  // The group form is stepped over whole.
    // With type 0, key 30 opens a group that runs to its zero word. No guest is taken from it, but
    // the cursor must pass the whole group, or the caller would take the inner key 4 for an entry
    // of its own.
    auto p = ucp_test::receive<Ok>(sized(
        "z4 z4 01 00 00 00 z4 | 1e 00 00 00 | 04 00 00 05 01 z7 | 00 00 00 00 | 28 00 00 01 01 7a"));
    KVPacket::Cursor c = p->cursor();
    std::vector<UCC::GuestInfo> guests;
    UCC::readGuestList(c, guests);
    EXPECT_TRUE(guests.empty());
    ASSERT_TRUE(KVPacket::hasEntry(c));
    EXPECT_EQ(c.number(), 40u);
  }
  {  // Neither form.
    auto p = ucp_test::receive<Ok>(sized("z4 z4 01 00 00 00 z4 | 1e 00 00 01 01 61"));
    KVPacket::Cursor c = p->cursor();
    std::vector<UCC::GuestInfo> guests;
    EXPECT_EQ(raised([&] { UCC::readGuestList(c, guests); }), "KV Entry 0x0100001E type mismatch, need U32");
  }
}

// Here the guest id comes from the fixed body (0b z7), not from key 4 as in readGuestInfo(). The
// packet has a key 4 with the value 0, which would wipe the 11 if it were used.
TEST(Guests, GuestJoinedEntries) {
  qrv_test::ScopedCapture log;
  auto p = ucp_test::receive<GuestJoined>(sized(
      "z4 04 00 00 00 17 00 00 00 z4 | 01 z6 20 42 z7 z8 0b z7 z8 05 z7 | 1f 00 00 01 01 61 | 22 00 00 01 01 62 | "
      "41 00 00 05 03 z7 | 04 00 00 05 z8"));
  UCC::GuestInfo guest;
  UCP::readGuestInfoEntries(guest, *p);
  EXPECT_EQ(guest.guestId, 11u);
  EXPECT_EQ(guest.firstText, "a");
  EXPECT_EQ(guest.secondText, "b");
  EXPECT_EQ(guest.value65, 3u);
  EXPECT_EQ(p->value(), 5u);
  EXPECT_TRUE(p->hasFlags(GuestJoined::kFlagLeft));
  EXPECT_TRUE(log->contains("Ignore KV Entry 0x05000004 in guest info"));
}

// One packet goes through three readers. Each takes the keys it knows and logs the rest, so the
// three records may share keys such as 131 without disturbing each other.
TEST(PhoneCallReaders, FillTheirRecordsInKeyOrder) {
  qrv_test::ScopedCapture log;
  auto p = ucp_test::receive<PhoneCall>(sized(
      "z4 z4 28 00 00 00 z4 | 01 00 z6 11 11 z6 z16 | 30 00 00 05 12 34 z6 | 78 00 00 01 01 61 | 83 00 00 01 01 62 | "
      "84 00 00 05 01 z7 | 85 00 00 05 02 z7 | 86 00 00 01 01 63 | 87 00 00 01 01 64 | 88 00 00 01 01 65 | "
      "89 00 00 01 01 66 | 8a 00 00 01 01 67 | 8b 00 00 05 03 z7 | 8c 00 00 01 01 68 | 41 00 00 05 04 z7 | "
      "47 00 00 01 01 69 | 03 00 00 01 01 6a"));
  UCC::UI::PhoneCallRecord info;
  UCP::readPhoneCallInfo(info, *p);
  // The value bytes 12 34 are little-endian, hence 0x3412.
  EXPECT_EQ(info.key48, 0x3412u);
  EXPECT_EQ(info.key120 + info.key131 + info.key134 + info.key135 + info.key136 + info.key137 + info.key138 +
                info.key140,
            "abcdefgh");
  EXPECT_EQ(info.key132 + info.key133 + info.key139, 6u);
  EXPECT_TRUE(log->contains("UCC::UI unsuported key 05000041 in phone call info"));

  UCC::UI::PhoneCallMoveRecord move;
  UCP::readPhoneCallInfoEntries(move, *p);
  EXPECT_EQ(move.key131 + move.key136 + move.key137 + move.key140, "befh");
  EXPECT_EQ(move.key132, 1u);
  // Key 120 belongs to the first reader, so this line can only come from the second, even though
  // both word it alike.
  EXPECT_TRUE(log->contains("UCC::UI unsuported key 01000078 in phone call info"));

  UCC::UI::PCMemberRecord member;
  UCP::readMemberCallInfo(member, *p);
  EXPECT_EQ(member.key65, 4u);
  EXPECT_EQ(member.key71 + member.key3, "ij");
  EXPECT_TRUE(log->contains("UCC::UI unsuported key 05000030 in member call info"));
}

// Both readers combine fixed body fields with entries, and both log key 99 as unknown, each in its
// own wording.
TEST(DirectoryRecords, PersonalInviteAndLookupAnswer) {
  qrv_test::ScopedCapture log;
  auto invite = ucp_test::receive<PersonalNotification>(sized(
      "z4 z4 1d 00 00 00 z4 | 01 z7 z8 02 z7 z4 01 z3 z8 | 28 00 00 01 01 61 | 30 00 00 01 01 62 | 2f 00 00 03 03 z3 | "
      "31 00 00 03 04 z3 | 63 00 00 03 z4"));
  UCC::PersonalInviteInfo info;
  UCC::readPersonalInvite(info, *invite);
  EXPECT_EQ(invite->notificationType(), 1u);
  EXPECT_EQ(info.firstId, 1u);
  EXPECT_EQ(info.secondId, 2u);
  EXPECT_EQ(info.inviteText + info.secondText, "ab");
  EXPECT_EQ(info.value47 + info.value49, 7u);
  EXPECT_TRUE(log->contains("UCC skip KV entry 0x03000063 in PersonalNotification (invite)"));

  // The uid is read from key 65 here, and keys 71 to 74 carry "1" to "4", so "1234" proves that
  // each text reached its own field.
  auto lookup = ucp_test::receive<LookupRequest>(sized(
      "z4 z4 23 00 00 00 z4 | 01 00 z14 | 41 00 00 05 09 z7 | 47 00 00 01 01 31 | 48 00 00 01 01 32 | "
      "49 00 00 01 01 33 | 4a 00 00 01 01 34 | 63 00 00 03 z4"));
  UCC::PhoneNumberLookupResponse answer;
  UCC::readLookupResponse(answer, *lookup);
  EXPECT_EQ(answer.uid, 9u);
  EXPECT_EQ(answer.number + answer.text72 + answer.text73 + answer.text74, "1234");
  EXPECT_TRUE(log->contains("UCC:: unknown entry 0x03000063 in LookupRequest"));
}

}  // namespace
