// The notice and user-data texts a chat exchanges with other clients: byte
// for byte as written, and the records read from them with the defaults of
// absent keys.
#include <gtest/gtest.h>

#include <string>

#include "qrv_test/LogCapture.h"
#include "ucc/ui/ChatNotices.h"

namespace chat_notices_test {

using namespace UCC::UI;

// Every expected text is compared as a whole string, so key order, the spacing around colons and
// commas, and the choice between a number and a quoted number all belong to the contract. The
// spacing is not uniform: the typing notice has a space after its comma, while the number change
// has none. A writer that emitted equivalent JSON with other spacing would fail here.
TEST(ChatNotices, WritersProduceTheExactTexts) {
  struct Case {
    const char* label;
    std::string written;
    const char* expected;
  };
  // The first call id exceeds the signed 64-bit maximum, so it has to be printed as unsigned. The
  // emoji stamp packs two halves: 5 * 4294967296 + 3 = 21474836483. In the raw strings a backslash
  // before a quote is two characters, which is the escape expected in the output. When the first
  // argument of numberChanged is false, the old number 0 is written as null and not as "0".
  const Case cases[] = {
      {"typing", Notice::typing(5), R"({"type":"typing", "timeout":5})"},
      {"upload pending", Notice::uploadPending("u-1", 100, 40),
       R"({"type":"upload", "uuid": "u-1", "status": "pending", "size": 100, "completed": 40, "timeout":10})"},
      {"upload pending never past the size", Notice::uploadPending("u-1", 100, 140),
       R"({"type":"upload", "uuid": "u-1", "status": "pending", "size": 100, "completed": 100, "timeout":10})"},
      {"upload completed", Notice::uploadFinished("u-1", true),
       R"({"type":"upload", "uuid": "u-1", "status": "completed"})"},
      {"upload failed", Notice::uploadFinished("u-1", false), R"({"type":"upload", "uuid": "u-1", "status": "failed"})"},
      {"call state with a 64-bit id", Notice::callState(0xFEDCBA9876543210ull, 2),
       R"({"type":"call_state", "call_id":18364758544493064720, "state":"JOINED"})"},
      {"call state 0", Notice::callState(7, 0), R"({"type":"call_state", "call_id":7, "state":"UNKNOWN"})"},
      {"call state out of range", Notice::callState(7, 9), R"({"type":"call_state", "call_id":7, "state":"UNKNOWN"})"},
      {"emoji on message 5.3", Notice::emoji(UCC::MessageTS((5ull << 32) | 3), 128512),
       R"({"type":"msg_emoji", "msg_ts": 21474836483, "code":128512})"},
      {"transfer call", Notice::transferCall(42, "desk-1"), R"({"type":"transfer_call", "call": 42, "target": "desk-1"})"},
      {"device id with a quote is escaped", Notice::transferCall(1, "a\"b"),
       R"({"type":"transfer_call", "call": 1, "target": "a\"b"})"},
      {"user data call state", UserData::callState(4), R"({"type":"call_state", "state":"MISSING"})"},
      {"number changed", UserData::numberChanged(true, 15551230000ull, true, 15551239999ull, false),
       R"({"type":"user-number-changed","old":{"number":"15551230000","type":"ott"},"new":{"number":"15551239999","type":"vip"}})"},
      {"number set for the first time", UserData::numberChanged(false, 0, false, 15551239999ull, true),
       R"({"type":"user-number-changed","old":{"number":null,"type":null},"new":{"number":"15551239999","type":"ott"}})"},
  };
  // EXPECT and not ASSERT, so one wrong text does not hide the rows after it; the label tells them
  // apart.
  for (const Case& c : cases)
    EXPECT_EQ(c.written, c.expected) << c.label;
}

// The reverse of the state names the writers use. Matching is exact and case-sensitive, and
// anything unmatched gives 0, the same value as "UNKNOWN", so a caller cannot tell an unreadable
// name from an explicit unknown state.
TEST(ChatNotices, UserCallStateNamesAreExact) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"DECLINED", 1}, {"JOINED", 2}, {"LEAVE", 3}, {"MISSING", 4}, {"joined", 0}, {"UNKNOWN", 0}, {"", 0}};
  for (const auto& [name, state] : cases)
    EXPECT_EQ(userCallStateFromName(name), state) << name;
}

// The texts are literals and not output of the writers, so an error made alike in writing and
// reading would still show up.
TEST(ChatNotices, ReadersFillRecordsWithTheDefaultsOfAbsentKeys) {
  {
    ChatNotice n(R"({"type":"typing", "timeout":5})");
    ASSERT_EQ(n.type(), ChatNotice::kTyping);
    EXPECT_EQ(n.typing().timeout, 5u);
    // An absent timeout reads as 0, not as the 5 seen in the written notice.
    EXPECT_EQ(ChatNotice(R"({"type":"typing"})").typing().timeout, 0u);
  }
  {
    ChatNotice n(R"({"type":"call_state", "state":"LEAVE"})");
    ASSERT_EQ(n.type(), ChatNotice::kCallState);
    EXPECT_EQ(n.callState(99).callId, 99u) << "no call id: the chat's current call";
    EXPECT_EQ(n.callState(99).state, 3u);
    ChatNotice named(R"({"type":"call_state", "call_id":18364758544493064720, "state":"joined"})");
    // The argument is a fallback for an absent call_id, so the 99 is ignored here. The id must be
    // read as an unsigned 64-bit integer: it needs more bits than a double holds exactly, and a
    // detour through one would change its low digits.
    EXPECT_EQ(named.callState(99).callId, 0xFEDCBA9876543210ull);
    EXPECT_EQ(named.callState(99).state, 0u) << "names are case-sensitive";
  }
  {
    ChatNotice n(R"({"type":"msg_emoji", "msg_ts": 21474836483, "code":7})");
    ASSERT_EQ(n.type(), ChatNotice::kEmoji);
    EXPECT_EQ(n.emoji().message.high(), 5u);
    EXPECT_EQ(n.emoji().message.low(), 3u);
    EXPECT_EQ(n.emoji().code, 7u);
  }
  {
    ChatNotice n(R"({"type":"transfer_call", "call": 42, "target": "desk-1"})");
    ASSERT_EQ(n.type(), ChatNotice::kTransferCall);
    EXPECT_EQ(n.transferCall().callId, 42u);
    EXPECT_EQ(n.transferCall().target, "desk-1");
  }
}

// Finished uploads carry no size, progress or timeout, and those fields then read as 0. Status
// words map to 1 for pending, 2 for completed and 3 for failed.
TEST(ChatNotices, UploadStatusesAndTheirDefaults) {
  struct Case {
    const char* text;
    uint32_t status;
    uint64_t size, completed;
    int32_t timeout;
  };
  const Case cases[] = {
      {R"({"type":"upload", "uuid": "u", "status": "pending", "size": 100, "completed": 40, "timeout":10})", 1, 100,
       40, 10},
      {R"({"type":"upload", "uuid": "u", "status": "completed"})", 2, 0, 0, 0},
      {R"({"type":"upload", "uuid": "u", "status": "failed"})", 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ChatNotice n(c.text);
    ASSERT_EQ(n.type(), ChatNotice::kUpload) << c.text;
    const UploadNotice u = n.upload();
    EXPECT_EQ(u.uuid, "u");
    EXPECT_EQ(u.status, c.status) << c.text;
    EXPECT_EQ(u.size, c.size) << c.text;
    EXPECT_EQ(u.completed, c.completed) << c.text;
    EXPECT_EQ(u.timeout, c.timeout) << c.text;
  }
  // Opened after the loop, so the captured lines belong to the unknown status alone. That status
  // reads as 0, and the text compared below must keep the spelling the code logs.
  qrv_test::ScopedCapture log;
  EXPECT_EQ(ChatNotice(R"({"type":"upload", "status": "done"})").upload().status, 0u);
  EXPECT_TRUE(log->contains("UCC::UI unsuported upload info status [done]"));
}

TEST(ChatNotices, BadTextsAreLoggedAndRead) {
  qrv_test::ScopedCapture log;
  EXPECT_EQ(ChatNotice("{\"type\":").type(), ChatNotice::kInvalid);
  EXPECT_EQ(ChatNotice("").type(), ChatNotice::kInvalid);
  bool logged = false;
  // What follows "error: " comes from the parser and is not fixed here, so each line is compared
  // by its beginning. The results are combined with or, because the empty text read above may have
  // logged lines of its own.
  for (const std::string& m : log->messages())
    logged |= m.rfind("Fail to parse notification: [{\"type\":], error: ", 0) == 0;
  EXPECT_TRUE(logged);

  // A well-formed text of an unfamiliar type is kUnknown and not kInvalid, and its type name stays
  // readable.
  ChatNotice unknown(R"({"type":"wave"})");
  EXPECT_EQ(unknown.type(), ChatNotice::kUnknown);
  EXPECT_EQ(unknown.typeName(), "wave");
  EXPECT_TRUE(log->contains("Unknown notification type [wave]"));
}

// The type key is checked before the state: "JOINED" under another type gives 0, although the same
// state under call_state gives 2. The capture starts after the empty text has been read, so the
// test says nothing about whether that one is logged.
TEST(ChatNotices, UserDataCallStateHonoursOnlyItsType) {
  EXPECT_EQ(UserData::readCallState(UserData::callState(2)), 2u);
  EXPECT_EQ(UserData::readCallState(R"({"type":"other", "state":"JOINED"})"), 0u);
  EXPECT_EQ(UserData::readCallState(""), 0u);
  qrv_test::ScopedCapture log;
  EXPECT_EQ(UserData::readCallState("{"), 0u);
  EXPECT_FALSE(log->messages().empty());
}

}  // namespace chat_notices_test
