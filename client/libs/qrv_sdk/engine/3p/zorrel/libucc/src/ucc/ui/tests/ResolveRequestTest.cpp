// The default resolver and its resolve request: the request's bytes, the
// chat and user records of a reply (owner, members, properties, guests,
// cut-short records), a reply for an older request, and the user
// information's update rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/SessionPackets.h"

namespace resolve_request_test {

using namespace UCC::UI;
using UCC::UserChatID;
using UCP::PKT::KVPacket;
using ucc_ui_test::hexOf;

constexpr uint64_t kOwner = 77;
// The chat id goes on the wire as its two 64-bit halves only. The owner, 77, is not in those
// bytes, so a reader has to be given it.
const UserChatID kRoom{0x1000000000000001ull, 0x22, kOwner};

// A packet the test writes entries into, read back as a reply's entries.
class Entries : public KVPacket {
 public:
  // The packet is built as an ok reply so that the same object can serve as entries for a record
  // reader and as a whole reply for applyResolveReply.
  Entries() : KVPacket(UCP::PKT::TypeOk, 0, 256) {}
  // Returns the packet itself so that a record's first entry, the chat id, can be chained with the
  // next one.
  Entries& room() {
    putChatId(0x16, kRoom.wire());
    return *this;
  }
};

// Starts at entryOffset, so the header and the fixed body are left out and the expected text holds
// entries alone.
std::string entriesHex(const KVPacket& p) { return hexOf(p.data() + p.entryOffset(), p.size() - p.entryOffset()); }

// Matches a part of a message, which lets a test look for fixed wording whatever stands before or
// after it in the logged line.
bool logHas(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const std::string& m : log->messages())
    if (m.find(part) != std::string::npos)
      return true;
  return false;
}

// A guest block: id (key 4), name (key 3), its end marker.
void putGuest(KVPacket& p, uint64_t id, const char* name) {
  p.putU64(4, id);
  p.putString(3, name);
  p.putGroupEnd();
}

// Three targets go into one packet, which shows that each is closed by its own marker and that the
// entries follow one another without padding.
TEST(ResolveRequestBytes, UsersAndChatsEachEndWithAGroupEnd) {
  UCP::PKT::ResolveRequest packet(128);
  appendResolveUser(packet, 0x1122334455667788ull);
  appendResolveChat(packet, kRoom, 0);
  appendResolveChat(packet, UserChatID{0x5, 0x6, 900}, 3);
  EXPECT_EQ(packet.type(), 26u);
  EXPECT_EQ(packet.entryOffset(), 16u + 32u) << "a 32-byte body of zeros";
  EXPECT_EQ(hexOf(packet.data() + 16, 32), std::string(64, '0'));
  // A key is four little-endian bytes with the type in the top byte and the number below it:
  // 41000005 reads as 0x05000041, type 5 and number 0x41. The owner 900 appears nowhere in the
  // third target. What tells it from an own chat is the last argument, 3, written as entry 0x52,
  // while an argument of 0 writes no such entry.
  EXPECT_EQ(entriesHex(packet),
            "41000005" "8877665544332211" "00000000"                                     // user
            "16000006" "0100000000000010" "2200000000000000" "00000000"                  // own chat
            "16000006" "0500000000000000" "0600000000000000" "52000003" "03000000" "00000000");  // other account
}

// --- Chat records ------------------------------------------------------------

struct ChatCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*write)(Entries&);
  bool valid;
  // Compared only when the record is valid, so the 0 in the zero-id case is a filler.
  uint64_t owner;
  bool cut;  // no end marker: the record ends with the entries
};

TEST(ResolveChatRecord, OwnerIdAndEndOfRecord) {
  // The default owner passed to the reader is 500. Entry 0x53 overrides it, giving 600 in the
  // second case. A zero chat id makes the result false, yet the record must still be read to its
  // marker, or the caller would take up the next record in the middle of this one.
  const ChatCase cases[] = {
      {"default owner", [](Entries& e) { e.room().putU64(0x0D, 9); e.putGroupEnd(); }, true, 500, false},
      {"own owner", [](Entries& e) { e.room().putU64(0x0D, 9); e.putU64(0x53, 600); e.putGroupEnd(); }, true, 600,
       false},
      {"zero chat id", [](Entries& e) { e.putChatId(0x16, {}); e.putU64(0x0D, 9); e.putGroupEnd(); }, false, 0,
       false},
      {"cut short", [](Entries& e) { e.room().putU64(0x0D, 9); }, true, 500, true},
  };
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.name);
    Entries e;
    c.write(e);
    if (!c.cut)
      e.putU64(0x41, 1);  // what follows the record is not read by it
    KVPacket::Cursor at = e.cursor();
    ChatInfoData record;
    uint64_t la = 0;
    EXPECT_EQ(readResolveChatRecord(at, 500, nullptr, record, la), c.valid);
    if (c.valid) {
      EXPECT_EQ(record.id.owner, c.owner);
      EXPECT_EQ(record.version, 9u);
    }
    // Running out of entries ends a record as its marker does: the result is still true and the
    // fields read so far are kept.
    if (c.cut) {
      EXPECT_FALSE(KVPacket::hasEntry(at));
    } else {
      ASSERT_TRUE(KVPacket::hasEntry(at));
      EXPECT_EQ(at.number(), 0x41u) << "the cursor stops after the end marker";
    }
  }
}

TEST(ResolveChatRecord, FieldsMembersAndProperties) {
  qrv_test::ScopedCapture log;
  Entries e;
  e.room();
  e.putU64(0x0B, 1234);
  e.putString(0x0E, "Title");
  e.putU64(0x18, 41);
  e.putString(0x28, "uuid-1");
  // Two whole 24-byte members and two stray bytes.
  uint8_t members[50] = {};
  // Each member takes 24 bytes: the user id at 0, the first value at 8 and the second at 16, all
  // little-endian, so setting the lowest byte is enough. The second member starts at 24, which
  // gives user 8 the values 3 and 4. 50 bytes hold two whole members (48).
  members[0] = 7;
  members[8] = 1;
  members[16] = 2;
  members[24] = 8;
  members[32] = 3;
  members[40] = 4;
  e.putString(0x32, members, sizeof members);
  // Fills the second half of the same pair whose first half came from entry 0x18, hence 41 and 42
  // in mrs.
  e.putU64(0x33, 42);
  // The profile arrives as JSON text, and its description ends up beside the title, which came
  // from an entry of its own.
  e.putString(0x40, R"({"description":"About"})");
  e.putU64(0x4E, 5550001);
  e.putU32(0x4F, 0x10);
  e.putU32(0x5E, 3);
  e.putU32(0x6F, 1);
  // Properties come as a name entry followed by a value entry, so the order of these four lines
  // matters. The value is text even for a number: "123" becomes the hub id 123. A name the reader
  // does not know is logged with its value and dropped.
  e.putString(0x72, "hub_id");
  e.putString(0x73, "123");
  e.putString(0x72, "colour");
  e.putString(0x73, "blue");
  // An unknown key must not stop the reading. It is logged with its type in the top byte, so type
  // 3 and number 0x99 show as 0x3000099.
  e.putU32(0x99, 1);
  e.putGroupEnd();
  KVPacket::Cursor at = e.cursor();
  ChatInfoData r;
  uint64_t la = 0;
  ASSERT_TRUE(readResolveChatRecord(at, kOwner, nullptr, r, la));
  EXPECT_EQ(la, 1234u);
  EXPECT_EQ(r.profile.title, "Title");
  EXPECT_EQ(r.profile.description, "About");
  EXPECT_EQ(r.uuid, "uuid-1");
  EXPECT_EQ(r.mrs.first.value, 41u);
  EXPECT_EQ(r.mrs.second.value, 42u);
  ASSERT_EQ(r.members.size(), 2u) << "the last 2 bytes are no member";
  EXPECT_EQ(r.members[7].first.value, 1u);
  EXPECT_EQ(r.members[7].second.value, 2u);
  EXPECT_EQ(r.members[8].second.value, 4u);
  EXPECT_EQ(r.lastUsedNumber, 5550001u);
  EXPECT_TRUE(r.lastUsedNumberOtt);
  EXPECT_EQ(r.userFlags, 0x10u);
  EXPECT_EQ(r.globalFlags, 1u);
  EXPECT_EQ(r.hubId, 123u);
  EXPECT_TRUE(log->contains("UCC::UI Ignore chat propery [colour] => [blue]"));
  EXPECT_TRUE(log->contains("UCC::UI::UCPResolveRequest skip entry 0x3000099 (chat)"));
}

// With no name entry before it, the value is logged under an empty name and sets no field, so the
// hub id stays 0.
TEST(ResolveChatRecord, AValueWithoutANameIsLogged) {
  qrv_test::ScopedCapture log;
  Entries e;
  e.room().putString(0x73, "5");
  e.putGroupEnd();
  KVPacket::Cursor at = e.cursor();
  ChatInfoData r;
  uint64_t la = 0;
  ASSERT_TRUE(readResolveChatRecord(at, kOwner, nullptr, r, la));
  EXPECT_EQ(r.hubId, 0u);
  EXPECT_TRUE(log->contains("UCC::UI Ignore chat propery [] => [5]"));
}

// Guest lists: a type-0 key 30 opens the list, each block ends at its own
// marker and the list at its own; the record goes on after the list.
class GuestWalk : public ::testing::Test {
 protected:
  // Reading guests needs a resolver to hold the chat and guest information but no network client,
  // hence the null. One resolver serves all cases of a test, so what an earlier case stored is
  // still there later.
  void SetUp() override { resolver = RefObj::Ptr::adopt(new DefaultResolver(nullptr)); }
  DefaultResolver& r() { return *resolver.as<DefaultResolver>(); }
  RefObj::Ptr resolver;
};

// Little-endian hex of a value of n bytes.
std::string le(uint64_t v, int n) {
  // Takes the lowest byte first and writes its high digit before its low one: le(0x1E, 4) gives
  // "1e000000". Bytes of v above n are dropped.
  std::string out;
  for (int i = 0; i < n; ++i, v >>= 8)
  {
    out += "0123456789abcdef"[(v >> 4) & 15];
    out += "0123456789abcdef"[v & 15];
  }
  return out;
}
// For example, type 3 and number 0x1E make 0x0300001E, written as "1e000003".
std::string key(uint32_t type, uint32_t number) { return le(type << 24 | number, 4); }
std::string u64e(uint32_t number, uint64_t v) { return key(5, number) + le(v, 8); }
std::string u32e(uint32_t number, uint32_t v) { return key(3, number) + le(v, 4); }
// The length is a single byte, so texts here must stay below 256 bytes. "Ann" under number 3
// becomes the key "03000001", the length "03" and then "416e6e".
std::string textE(uint32_t number, const std::string& t) {
  std::string out = key(1, number) + le(t.size(), 1);
  for (unsigned char ch : t)
    out += le(ch, 1);
  return out;
}
// A key of type 0 and number 0. A type-0 key with another number opens a group instead, as 0x1E
// does for a guest list.
const std::string kEnd = "00000000";
// Built from kRoom during static initialisation, so it must stay below kRoom in this same file.
const std::string kRoomHex = key(6, 0x16) + le(kRoom.high, 8) + le(kRoom.low, 8);
std::string guestHex(uint64_t id, const std::string& name) { return u64e(4, id) + textE(3, name) + kEnd; }

// Two digits make one byte, and a single digit left over at the end is ignored. A character that
// is no hex digit makes stoul throw when it starts a pair.
std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct GuestCase {
  const char* name;
  std::string record;
  std::vector<uint64_t> guests;
  bool uuidRead;     // the entry after the list belongs to the record
  bool pnc;          // the guests were dropped for want of a chat id
};

TEST_F(GuestWalk, ListsEndAtTheirOwnMarkersAndTheRecordGoesOn) {
  const std::string after = textE(0x28, "u-after");
  // The group list needs two markers in a row, one for the last guest and one for the list. The
  // counted list has none of its own: after two blocks the next entry is the record's again.
  // Guests that come before the chat id are dropped but still walked past, so the uuid behind them
  // is read. In the cut-short list guest 7 has an id and no marker, and still counts.
  const GuestCase cases[] = {
      {"group list", kRoomHex + key(0, 0x1E) + guestHex(1, "Ann") + guestHex(2, "Bob") + kEnd + after + kEnd,
       {1, 2}, true, false},
      {"counted list", kRoomHex + u32e(0x1E, 2) + guestHex(3, "Cy") + guestHex(4, "Di") + after + kEnd, {3, 4},
       true, false},
      {"empty group list", kRoomHex + key(0, 0x1E) + kEnd + after + kEnd, {}, true, false},
      {"list before the chat id", key(0, 0x1E) + guestHex(5, "Ed") + kEnd + kRoomHex + after + kEnd, {}, true, true},
      {"list cut short", kRoomHex + key(0, 0x1E) + guestHex(6, "Fa") + u64e(4, 7), {6, 7}, false, false},
  };
  for (const GuestCase& c : cases) {
    SCOPED_TRACE(c.name);
    qrv_test::ScopedCapture log;
    // The bytes stay in a named vector because the cursor is built on a pointer into them. The
    // extra entry 0x41 stands for the next record, except in the cut-short case, where it falls
    // inside the block still open.
    const std::vector<uint8_t> bytes = bytesOf(c.record + u64e(0x41, 9));
    KVPacket::Cursor at{bytes.data(), static_cast<uint32_t>(bytes.size())};
    ChatInfoData record;
    uint64_t la = 0;
    ASSERT_TRUE(readResolveChatRecord(at, kOwner, &r(), record, la));
    std::vector<uint64_t> ids;
    for (const auto& g : record.guests)
      ids.push_back(g.first);
    EXPECT_EQ(ids, c.guests);
    EXPECT_EQ(record.uuid == "u-after", c.uuidRead);
    EXPECT_EQ(logHas(log, "UCC::UI::UCPResolveRequest guests list before chat ID"), c.pnc);
    if (c.uuidRead) {
      ASSERT_TRUE(KVPacket::hasEntry(at));
      EXPECT_EQ(at.number(), 0x41u) << "only the record's own marker ends it";
    }
    // The record does not hold guests of its own: its first entry is the very object that the
    // resolver's chat returns for that id.
    if (!c.guests.empty()) {
      AChatInfo* chat = r().findChat(kRoom);
      ASSERT_NE(chat, nullptr);
      EXPECT_EQ(chat->findGuest(c.guests[0]), record.guests.begin()->second.as<AGuestInfo>())
          << "the resolver's guest information";
    }
  }
  // Guest 1 came with the first case only, so finding it now shows that later records for the same
  // chat did not remove it.
  AChatInfo* chat = r().findChat(kRoom);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->findGuest(1)->guestName, "Ann");
}

// --- User records --------------------------------------------------------------

TEST(ResolveUserRecord, FieldsAndACutShortRecord) {
  qrv_test::ScopedCapture log;
  // The five numeric values equal their own key numbers in decimal, 0x4C being 76 and so on, so
  // the sum 562 below falls short if one of them is not stored.
  const std::string full = u64e(0x41, 42) + textE(3, "Dee") + textE(8, "D") + textE(9, "E") + textE(0x0A, "d@e") +
                           textE(0x43, "{}") + textE(0x48, "+1555") + u64e(0x4C, 76) + u32e(0x6E, 110) +
                           u64e(0x75, 117) + u32e(0x81, 129) + u32e(0x82, 130) + u32e(0x99, 0);
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut short" : "whole");
    // The entry after the marker is again a user id, 43. A reader that ran past the marker would
    // replace 42 with it.
    const std::vector<uint8_t> bytes = bytesOf(full + (cut ? "" : kEnd + u64e(0x41, 43)));
    KVPacket::Cursor at{bytes.data(), static_cast<uint32_t>(bytes.size())};
    ResolveUserRecord u;
    readResolveUserRecord(at, u);
    EXPECT_EQ(u.uid, 42u);
    EXPECT_EQ(u.displayName + u.firstName + u.lastName + u.email + u.profile + u.phone, "DeeDEd@e{}+1555");
    EXPECT_EQ(u.value76 + u.value110 + u.value117 + u.value129 + u.value130, 76u + 110 + 117 + 129 + 130);
    EXPECT_EQ(KVPacket::hasEntry(at), !cut) << "a whole record stops after its marker";
  }
  EXPECT_TRUE(log->contains("UCC::UI::UCPResolveRequest skip entry 0x3000099 (user)"));
}

TEST(UCPUserInfoUpdate, EmptyTextsAndTheNumberPairs) {
  RefObj::Ptr held = RefObj::Ptr::adopt(new UCPUserInfo(5));
  auto* u = held.as<UCPUserInfo>();
  ResolveUserRecord rec;
  rec.uid = 5;
  rec.displayName = "Name";
  rec.value76 = 9;
  rec.value110 = 1;
  rec.value129 = 2;
  // The first update starts from a new object and leaves it resolved, which gives the later
  // updates stored values to keep or replace.
  u->updateFromRecord(rec, false);
  EXPECT_TRUE(u->resolved());
  // Set by hand so that the updates below can show a change: one that alters something clears the
  // flag, one that alters nothing leaves it.
  u->flags |= AObjectInfo::kUISynced;

  ResolveUserRecord blank;
  blank.uid = 5;
  // value76 and value110 are stored as a pair, decided by value76. Here that is 0, so the 7 is
  // ignored and the stored 9 and 1 remain.
  blank.value110 = 7;  // its pair's 64-bit value is zero: both stay
  u->updateFromRecord(blank, false);
  EXPECT_EQ(u->displayName, "Name") << "an empty name does not replace a stored one";
  EXPECT_EQ(u->value76, 9u);
  EXPECT_EQ(u->value110, 1u);
  EXPECT_EQ(u->value129, 2u) << "zero leaves it";
  EXPECT_TRUE(u->uiSynced()) << "nothing changed";
  // The same record again, now with the flag that lets empty texts replace stored ones. The name
  // becomes empty, which counts as a change and clears the UI flag.
  u->updateFromRecord(blank, true);
  EXPECT_EQ(u->displayName, "");
  EXPECT_FALSE(u->uiSynced());
}

TEST(DefaultResolverFactory, UsersAreResolvedAtOnceUnlessMembersAreResolved) {
  // Without the flag nobody will ask for the user, so it has to count as resolved from the start.
  // With the flag it stays unresolved until a reply comes. User 0 is resolved in both cases and
  // named at creation.
  for (uint32_t flags : {0u, NetClient::kResolveMembers}) {
    SCOPED_TRACE(flags);
    ucc_ui_test::TwoLoops loops(flags);
    loops.onWorker([&] {
      RefObj::Ptr r = RefObj::Ptr::adopt(new DefaultResolver(loops.net()));
      auto* d = r.as<DefaultResolver>();
      RefObj::Ptr user = RefObj::Ptr::adopt(d->createUserInfo(12, nullptr));
      EXPECT_EQ(user.as<AUserInfo>()->resolved(), flags == 0);
      RefObj::Ptr zero = RefObj::Ptr::adopt(d->createUserInfo(0, nullptr));
      EXPECT_TRUE(zero.as<AUserInfo>()->resolved());
      EXPECT_EQ(zero.as<AUserInfo>()->displayName, "System");
    });
  }
}

TEST(DefaultResolverFactory, OnlyUnresolvedChatsAndWithMembersResolutionUsersAreAsked) {
  for (uint32_t flags : {0u, NetClient::kResolveMembers}) {
    SCOPED_TRACE(flags);
    ucc_ui_test::TwoLoops loops(flags);
    loops.onWorker([&] {
      RefObj::Ptr held = RefObj::Ptr::adopt(new DefaultResolver(loops.net()));
      auto* d = held.as<DefaultResolver>();
      d->getUser(12);
      AChatInfo* done = d->getChat(UserChatID{0x1000000000000001ull, 1, kOwner}, 0, false);
      // Marked by hand, since no reply arrives in this test. The chat is then known but must be
      // left out of the collected list.
      done->flags |= AObjectInfo::kResolved;
      std::vector<uint64_t> users;
      std::vector<UserChatID> chats;
      d->collectResolve(users, chats);
      EXPECT_EQ(users, flags ? std::vector<uint64_t>{12} : std::vector<uint64_t>{});
      EXPECT_TRUE(chats.empty()) << "a resolved chat is not asked for";
      // Only the user list needs clearing, as the chat list was just found empty.
      users.clear();
      d->getChat(kRoom, 0, false);
      d->collectResolve(users, chats);
      EXPECT_EQ(chats, std::vector<UserChatID>{kRoom});
      if (!flags) {
        EXPECT_FALSE(d->sendResolve()) << "a recording protocol client sends nothing";
      }
    });
  }
}

// --- Replies -------------------------------------------------------------------

class ReplyResolver : public DefaultResolver {
 public:
  using DefaultResolver::DefaultResolver;
  using DefaultResolver::setResolveCookie;
};

TEST(ResolveReply, AppliedOnlyForTheRequestTheResolverWaitsFor) {
  ucc_ui_test::TwoLoops loops;
  loops.onWorker([&] {
    RefObj::Ptr held = RefObj::Ptr::adopt(new ReplyResolver(loops.net()));
    auto* r = held.as<ReplyResolver>();
    r->initPersona(kOwner, 0);
    AChatInfo* chat = r->getChat(kRoom, 0, false);
    // Holds a chat record, a user record whose id is 0 and an entry belonging to neither. The last
    // two are each logged and passed over, and the reply as a whole still counts as applied.
    Entries ok;
    ok.room().putU64(0x0D, 4);
    ok.putGroupEnd();
    ok.putU64(0x41, 0);
    ok.putGroupEnd();
    ok.putU32(0x99, 1);

    qrv_test::ScopedCapture log;
    // The cookie names the one request whose outcome may change anything. Replies and failures for
    // request 7 are both refused, and the refusals leave the cookie in place, since request 8 is
    // still accepted afterwards.
    r->setResolveCookie(8);
    EXPECT_FALSE(applyResolveReply(loops.net(), *r, 7, ok, kOwner));
    EXPECT_FALSE(chat->loaded()) << "a reply to request 7 under cookie 8 changes nothing";
    EXPECT_TRUE(log->contains("UCC::UI::UCPResolveRequest::onOk ignored request 7 (pending 8)"));
    EXPECT_FALSE(failResolve(loops.net(), *r, 7, 1, "x"));

    // The record carries no owner, so kOwner is passed in. Only with it does the id equal kRoom
    // and reach the chat made above.
    EXPECT_TRUE(applyResolveReply(loops.net(), *r, 8, ok, kOwner));
    EXPECT_TRUE(chat->loaded());
    EXPECT_EQ(chat->version, 4u);
    EXPECT_TRUE(log->contains("UCC::UI unknown UID received in resolve response"));
    EXPECT_TRUE(log->contains("UCC::UI skip entry 0x03000099 in resolve response"));
  });
}

}  // namespace resolve_request_test
