// Chat ids, time stamps, phone-number user ids, presence and call-state
// texts.
#include <gtest/gtest.h>

#include <string>

#include "qrv_test/LogCapture.h"
#include "ucc/CallState.h"
#include "ucc/ContactStatus.h"
#include "ucc/MessageTS.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/UserChatID.h"

namespace {

using UCC::UserChatID;

// Counts over everything captured so far, so a later call on the same capture includes the earlier
// matches.
size_t linesStartingWith(qrv_test::ScopedCapture& log, const std::string& prefix) {
  size_t n = 0;
  for (const auto& m : log->messages())
    if (m.rfind(prefix, 0) == 0) ++n;
  return n;
}

TEST(ChatId, PrivateChatOfTwoUsers) {
  struct Case {
    uint64_t a, b, high, low;
  };
  // The first two rows swap the arguments and expect the same id, so both users arrive at one chat
  // whichever of them builds it.
  const Case cases[] = {
      {9, 5, 5, 9},
      {5, 9, 5, 9},
      // Top nibble 3 on both, differing in the lowest byte: the smaller loses
      // its nibble, the larger is kept whole.
      {0x3000000000000102, 0x3000000000000101, 0x0000000000000101, 0x3000000000000102},
      // The room start's key 38 (the golden RoomLaunch row).
      {0x10000000000000AA, 5, 5, 0x10000000000000AA},
  };
  // The 7 is passed as owner and must come through untouched by the ordering of the two users.
  for (const Case& c : cases) {
    const UserChatID id = UserChatID::privateChat(c.a, c.b, 7);
    EXPECT_EQ(id.high, c.high);
    EXPECT_EQ(id.low, c.low);
    EXPECT_EQ(id.owner, 7u);
    EXPECT_FALSE(id.isGroup());
  }
}

TEST(ChatId, LetterKindAndLogForm) {
  // Bit 60 of the high part is enough to print G; the largest value below it, 0x0FFFFFFFFFFFFFFF,
  // is still P. The parts print in hex without leading zeros, so 0x2A becomes 2A.
  const UserChatID bit60(0x1000000000000000, 0x2A, 7);
  EXPECT_EQ(bit60.logText(), "G:1000000000000000:2A@7");
  const UserChatID lowBits(0x0FFFFFFFFFFFFFFF, 1, 0);
  EXPECT_EQ(lowBits.logText(), "P:FFFFFFFFFFFFFFF:1@0");
  const UserChatID conference(0x3F00000000000001, 2, 0);
  EXPECT_EQ(conference.kind(), 4u);
  EXPECT_TRUE(conference.isConference());
  EXPECT_EQ(lowBits.kind(), 1u);
}

TEST(ChatId, OrderingTakesOwnersFirst) {
  // The owner is compared first, then the high part, then the low part. d has the largest high
  // part but owner 1, so it sorts before c with owner 2.
  const UserChatID a(5, 9, 1), b(5, 9, 2), c(1, 1, 2), d(0xF000000000000000, 0, 1);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  // The smaller owner sorts first whatever its high part.
  EXPECT_TRUE(d < c);
  EXPECT_TRUE(c < b);
  // Unsigned comparison of the parts.
  EXPECT_TRUE(UserChatID(1, 0, 0) < UserChatID(0x8000000000000000, 0, 0));
  // Equal owners and high parts leave the decision to the low part. Compared as signed numbers,
  // 0x8000000000000000 would be negative and sort first.
  EXPECT_TRUE(UserChatID(1, 1, 0) < UserChatID(1, 0x8000000000000000, 0));
}

TEST(ChatId, StoredForm) {
  const UserChatID id(0x3F00000000000001, 2, 7);
  // Each part is written as 8 bytes, lowest byte first, so 0x3F00000000000001 starts with 01 and
  // ends with 3F. Three parts of 16 digits give 48 characters, in the order high, low, owner.
  const std::string stored = "010000000000003F" "0200000000000000" "0700000000000000";
  EXPECT_EQ(id.storedForm(), stored);
  EXPECT_EQ(UserChatID(stored), id);
  // Read in either case.
  std::string lower = stored;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
  EXPECT_EQ(UserChatID(lower), id);

  qrv_test::ScopedCapture log;
  // One too short, one too long and empty: anything but 48 characters gives the zero id and one
  // log line. Here the empty string is reported too, unlike an empty chat key.
  for (size_t length : {47u, 49u, 0u}) {
    const UserChatID bad(std::string(length, '1'));
    EXPECT_TRUE(bad.isZero()) << length;
  }
  EXPECT_EQ(linesStartingWith(log, "UCC:: invalid user chat ID string ["), 3u);
  EXPECT_TRUE(log->contains("UCC:: invalid user chat ID string [" + std::string(47, '1') + "]"));
  // 48 characters that are not all hex decode without a complaint.
  const UserChatID odd(std::string(48, 'g'));
  EXPECT_FALSE(odd.isZero());
  EXPECT_EQ(linesStartingWith(log, "UCC:: invalid user chat ID string ["), 3u);
}

TEST(ChatId, ChatKeyRoundTripsWithTheOwnerOfItsPersona) {
  const UserChatID id(0x3F00000000000001, 2, 7);
  // The key has only the high and low parts, 32 lower-case digits. The owner is not in it, so
  // whoever reads a key back must supply it. A chat with both parts zero has an empty key, even
  // with an owner set.
  EXPECT_EQ(id.chatKey(), "010000000000003f0200000000000000");
  EXPECT_EQ(UserChatID::fromChatKey(id.chatKey(), 7), id);
  EXPECT_EQ(UserChatID::fromChatKey("010000000000003F0200000000000000", 7), id);
  EXPECT_EQ(UserChatID(0, 0, 7).chatKey(), "");

  qrv_test::ScopedCapture log;
  EXPECT_TRUE(UserChatID::fromChatKey("", 7).isZero());
  EXPECT_TRUE(log->messages().empty());
  // 31 characters, then 32 with one that is not a hex digit, then 33. Unlike the stored form, a
  // key is checked for its characters as well as its length.
  for (const char* bad : {"010000000000003f020000000000000", "010000000000003f020000000000000x",
                          "010000000000003f02000000000000000"})
    EXPECT_TRUE(UserChatID::fromChatKey(bad, 7).isZero()) << bad;
  EXPECT_EQ(linesStartingWith(log, "UCC:: invalid chat key ["), 3u);

  // Every id survives both forms.
  for (const UserChatID& any : {UserChatID(1, 2, 3), UserChatID(~0ull, ~0ull, ~0ull), UserChatID(0, 5, 0)}) {
    // The id with high part 0 and low part 5 shows that one zero part does not make an id count as
    // empty.
    EXPECT_EQ(UserChatID(any.storedForm()), any);
    EXPECT_EQ(UserChatID::fromChatKey(any.chatKey(), any.owner), any);
  }
}

TEST(MessageTS, TextIsHighDotLow) {
  // The upper 32 bits are 1 and the lower 32 bits are 2, each printed in decimal.
  EXPECT_EQ(UCC::MessageTS(0x0000000100000002).text(), "1.2");
  EXPECT_EQ(UCC::MessageTS(0xFFFFFFFF00000000).text(), "4294967295.0");
  EXPECT_TRUE(UCC::MessageTS(1) < UCC::MessageTS(0x8000000000000000));
}

TEST(PhoneNumberUID, TextToUserIdAndBack) {
  struct Case {
    const char* text;
    uint64_t uid;
    std::vector<std::string> lines;
  };
  // The digits form a decimal number, which is combined with a 1 in the top byte that marks a
  // phone number. Plus, space, brackets and dash are skipped silently, while a letter is skipped
  // with a log line. A result of zero is logged but still gets the mark.
  const Case cases[] = {
      {"+1 (2)-3", 0x0100000000000000 | 123, {}},
      {"12a3", 0x0100000000000000 | 123, {"Bad char 'a' in phone number [12a3]"}},
      {"", 0x0100000000000000, {"Convert phone number [] to zero UID"}},
      {"()", 0x0100000000000000, {"Convert phone number [()] to zero UID"}},
      {"x", 0x0100000000000000, {"Bad char 'x' in phone number [x]", "Convert phone number [x] to zero UID"}},
      // 2^57: the top byte is or-ed, not replaced.
      {"144115188075855872", 0x0300000000000000, {}},
  };
  for (const Case& c : cases) {
    qrv_test::ScopedCapture log;
    EXPECT_EQ(UCC::phoneNumberToUID(c.text), c.uid) << c.text;
    std::vector<std::string> ours;
    for (const auto& e : log->entries())
      if (e.level == Log::PNC) ours.push_back(e.message);
    EXPECT_EQ(ours, c.lines) << c.text;
  }
  std::string out = "tel:";
  // Appends to the string and does not replace it, so "tel:" stays in front. The mark is removed
  // and a plus is added; a zero number leaves the plus alone.
  UCC::uidToPhoneNumber(UCC::phoneNumberToUID("+1 (2)-3"), out);
  EXPECT_EQ(out, "tel:+123");
  out.clear();
  UCC::uidToPhoneNumber(0x0100000000000000, out);
  EXPECT_EQ(out, "+");
  EXPECT_FALSE(UCC::isPhoneNumberUID(123));
}

TEST(ContactStatus, KindsNamesAndPriorities) {
  struct Case {
    uint32_t kind;
    const char* name;
    int32_t priority;
  };
  // Kinds 7 and 0 have no name of their own and become S plus the number, with the middle priority
  // 50.
  for (const Case& c : {Case{1, "", 50}, Case{2, "chat", 70}, Case{3, "away", 30}, Case{4, "xa", 20},
                        Case{5, "dnd", 90}, Case{7, "S7", 50}, Case{0, "S0", 50}}) {
    UCC::ContactStatus status(c.kind, "busy");
    EXPECT_EQ(status.name, c.name) << c.kind;
    EXPECT_EQ(status.priority, c.priority) << c.kind;
    EXPECT_EQ(status.text, "busy");
    EXPECT_EQ(status.word, 0u);
  }
  UCC::ContactStatus chat(2, "");
  // Changing the kind is not the same as constructing with it. Going from 2 to 7 lowers the
  // priority from 70 to 50, but going from 5 to 3 keeps 90, where a new status of kind 3 has 30.
  chat.setKind(7);
  EXPECT_EQ(chat.name, "S7");
  EXPECT_EQ(chat.priority, 50);
  UCC::ContactStatus dnd(5, "");
  dnd.setKind(3);
  EXPECT_EQ(dnd.name, "away");
  EXPECT_EQ(dnd.priority, 90);
  // The shared offline status has priority 0, although a status built with kind 0 gets 50.
  EXPECT_EQ(UCC::ContactStatus::offline()->kind, 0u);
  EXPECT_EQ(UCC::ContactStatus::offline()->priority, 0);
}

TEST(ContactStatus, ManagerShowsTheHighestPriorityThenTheLowestLocation) {
  UCC::ContactStatusManager manager;
  EXPECT_EQ(manager.current(), UCC::ContactStatus::offline());
  // The location doubles as the status text, so the checks below can tell which location won.
  auto add = [&manager](uint32_t location, uint32_t kind) {
    auto* status = new UCC::ContactStatus(kind, std::to_string(location));
    manager.setLocation(location, status);
    status->release();  // the manager holds its own reference
  };
  // Locations 2 and 1 tie at 50 and the lower one wins. Location 9 leads with 70 until its status
  // is replaced by one of 30. With location 1 gone, 2 at 50 still beats 9 at 30.
  add(2, 1);  // 50
  add(1, 1);  // 50
  EXPECT_EQ(manager.current()->text, "1");
  add(9, 2);  // 70
  EXPECT_EQ(manager.current()->text, "9");
  add(9, 3);  // replaced: 30
  EXPECT_EQ(manager.current()->text, "1");
  EXPECT_TRUE(manager.delLocation(1));
  EXPECT_EQ(manager.current()->text, "2");

  qrv_test::ScopedCapture log;
  EXPECT_FALSE(manager.delLocation(4));
  EXPECT_TRUE(log->contains("UCC:: ContactStatusManager::delLocation(4) - location not found"));
}

TEST(CallState, TextsBothWays) {
  EXPECT_STREQ(UCC::userCallStateToText(1), "DECLINED");
  EXPECT_STREQ(UCC::userCallStateToText(2), "JOINED");
  EXPECT_STREQ(UCC::userCallStateToText(3), "LEAVE");
  EXPECT_STREQ(UCC::userCallStateToText(4), "MISSING");
  EXPECT_STREQ(UCC::userCallStateToText(0), "UNKNOWN");
  EXPECT_STREQ(UCC::userCallStateToText(5), "UNKNOWN");
  // Matching is exact: other case or a trailing space gives 0. UNKNOWN also reads as 0, so a state
  // of 5 turned into text does not come back as 5.
  EXPECT_EQ(UCC::userCallStateFromText("JOINED"), 2u);
  EXPECT_EQ(UCC::userCallStateFromText("joined"), 0u);
  EXPECT_EQ(UCC::userCallStateFromText("JOINED "), 0u);
  EXPECT_EQ(UCC::userCallStateFromText("UNKNOWN"), 0u);
  EXPECT_STREQ(UCC::callEndReasonToText(1), "REJECTED");
  EXPECT_STREQ(UCC::callEndReasonToText(2), "UNANSWERED");
  EXPECT_STREQ(UCC::callEndReasonToText(3), "UNKNOWN");
  EXPECT_EQ(UCC::callEndReasonFromText("UNANSWERED"), 2u);
  EXPECT_EQ(UCC::callEndReasonFromText(""), 0u);
}

}  // namespace
