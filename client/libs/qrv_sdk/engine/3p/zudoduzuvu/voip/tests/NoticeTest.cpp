/*
 * Pins down the text rules that the call layer's other code builds on. RT text goes from splitting
 * into lines to splitting into tokens, and parse() hands the tokens to onLine(), which the
 * Collector below overrides. Notices keep attribute values as strings and convert them on reading,
 * so a bad value shows up at the getter and not at set(). The rest covers log masking, the JSON
 * round trip of call parameters and a few constants.
 */
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include "voip/src/CallStartParams.h"
#include "voip/src/Notice.h"
#include "voip/src/StartupRecords.h"
#include "voip/vie/VoIPException.h"

using gn::RTParser;

// CR and LF each end a line and empty pieces are dropped, so the blank line between two commands
// yields no entry.
TEST(RTParserTest, SplitsLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"NOTIFY-DROP 1\r\n\r\nNOTIFY-DROP 2", {"NOTIFY-DROP 1", "NOTIFY-DROP 2"}},
      {"\r\n\n\r", {}},
      {"", {}},
      {"\nPING\r", {"PING"}},
      {"A\rB\nC", {"A", "B", "C"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RTParser::splitLines(c.text), c.lines) << c.text;
}

TEST(RTParserTest, SplitsTokens) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  };
  // Only the space separates tokens, so a tab stays inside one. Leading spaces give one empty
  // token, while later runs and trailing spaces give none. A closing quote ends its token even
  // without a space after it, and an unclosed quote runs to the end of the line.
  const Case cases[] = {
      {"NOTIFY-JOIN 5 \"audio:p,video\" Private 9", {"NOTIFY-JOIN", "5", "audio:p,video", "Private", "9"}},
      {"  PING", {"", "PING"}},
      {"\"open quote rest", {"open quote rest"}},
      {"PING \"", {"PING", ""}},
      {"A   B  ", {"A", "B"}},
      {"A\tB C", {"A\tB", "C"}},
      {"\"a b\"c d", {"a b", "c", "d"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RTParser::splitTokens(c.line), c.tokens) << c.line;
}

TEST(RTParserTest, ParsesMediaLists) {
  struct Case {
    std::string text;
    std::map<int32_t, bool> media;
  };
  // Names ignore case but the ":p" mark does not: "Audio:p" gives true, "audio:P" false. Unknown
  // names and empty items are dropped, and the first of two equal names wins.
  const Case cases[] = {
      {"Audio:p,,VIDEO,chat", {{1, true}, {4, false}}},
      {"audio:P", {{1, false}}},
      {"audio,audio:p", {{1, false}}},
      {"ScreenSharing:p", {{2, true}}},
      {",,,", {}},
      {"video:p:x", {{4, true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(RTParser::parseMediaList(c.text), c.media) << c.text;
}

namespace {
struct Collector : RTParser {
  std::vector<Tokens> lines;
  void onLine(const Tokens& t) override {
    // Throws before storing, so a rejected line leaves no trace in lines.
    if (t[0] == "BAD") throw std::runtime_error("bad line");
    lines.push_back(t);
  }
};
}  // namespace

TEST(RTParserTest, LineErrorSkipsOnlyThatLine) {
  Collector c;
  c.parse("A 1\r\nBAD\r\nB 2");
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[1][0], "B");
}

TEST(NoticeAttributesTest, ReadsAndWrites) {
  gn::Notice n(gn::Notice::SetMedia, nullptr);
  n.setValue("set_media", true);
  EXPECT_EQ(n.get("set_media"), "1");
  EXPECT_TRUE(n.getBool("set_media"));
  n.setValue("endpoint_port", 5000u);
  EXPECT_EQ(n.getInt("endpoint_port"), 5000);
  n.set("media_type", "+4");
  // A leading plus sign is accepted and the number reads as 4.
  EXPECT_EQ(n.getInt("media_type"), 4);
  try {
    n.get("absent");
    FAIL();
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "Failed to find attribute 'absent' in notice");
  }
  // The whole text must be one decimal number; nothing is trimmed or read in part.
  for (const char* bad : {"", "4x", "0x10", " 4", "1.5"}) {
    n.set("v", bad);
    EXPECT_THROW(n.getInt("v"), boost::bad_lexical_cast) << bad;
  }
  n.set("v", "2");
  // "2" would pass as an integer, but a bool accepts only 0 or 1.
  EXPECT_THROW(n.getBool("v"), boost::bad_lexical_cast);
  // A kind without a completion, and a notice without a session, do nothing.
  n.complete(1);
  gn::Notice(gn::Notice::StartCall, nullptr).complete(1);
}

TEST(NoticeAttributesTest, LogTextMasksTheCallInfo) {
  gn::Notice n(gn::Notice::StartCall, nullptr);
  n.set("info", "{\"UserToken\":\"secret\"}");
  n.set("set_media", "1");
  EXPECT_EQ(n.toLogText(), "{info=***, set_media=1}");
}

TEST(NoticeAttributesTest, LogTextMasksTheQualityReportKeyOnly) {
  gn::Notice n(gn::Notice::Report, nullptr);
  n.set("report", R"({"key":"a1b2c3", "cp":"Client", "dir":"in"})");
  EXPECT_EQ(n.toLogText(), R"({report={"key":"***", "cp":"Client", "dir":"in"}})");
  EXPECT_EQ(n.get("report"), R"({"key":"a1b2c3", "cp":"Client", "dir":"in"})") << "the wire keeps the key";
  // A text cut inside the key still shows none of it.
  EXPECT_EQ(gn::maskReportKey(R"({"key":"a1b2)"), R"({"key":"***)");
  EXPECT_EQ(gn::maskReportKey("no report"), "no report");
}

TEST(CallStartParamsTest, JSONForms) {
  EXPECT_EQ(gn::CallStartParams().toJSON(),
            "{\"SbcUrl\":\"\",\"ToNumber\":\"\",\"UserName\":\"\",\"UserEmail\":\"\",\"UserNumber\":\"\","
            "\"UserToken\":\"\",\"ChatMode\":3,\"SessionId\":0,\"SessionKey\":0}");
  gn::CallStartParams p;
  p.sbcUrl = "wss://h/";
  p.toNumber = "1_2_3";
  p.userName = "A \"B\"";
  p.userToken = "tok";
  p.chatMode = 2;
  // Above the signed 32-bit maximum of 2147483647, so a signed conversion on the way would break
  // the round trip.
  p.sessionId = 4000000000u;
  p.sessionKey = 7;
  gn::CallStartParams q = gn::CallStartParams::fromJSON(p.toJSON());
  EXPECT_EQ(q.toJSON(), p.toJSON());
  gn::ChatMessage m{"a", "b", "line\n2", "{}"};
  EXPECT_EQ(m.toJSON(), "{\"from\":\"a\",\"to\":\"b\",\"text\":\"line\\n2\",\"meta\":\"{}\"}");
  EXPECT_EQ(gn::ChatMessage::fromJSON(m.toJSON()).text, "line\n2");
}

TEST(CallStartParamsTest, MaskedNumber) {
  // The text after the second underscore becomes three stars, even when it is empty. With fewer
  // than two underscores the number stays as it is.
  EXPECT_EQ(gn::maskedNumber("123_456_7890"), "123_456_***");
  EXPECT_EQ(gn::maskedNumber("123_456_"), "123_456_***");
  EXPECT_EQ(gn::maskedNumber("123_456"), "123_456");
  EXPECT_EQ(gn::maskedNumber("899"), "899");
}

TEST(StartupRecordsTest, KeysAndOrder) {
  EXPECT_TRUE(gn::WS2SIPKeys::hello == "hello");
  EXPECT_FALSE(gn::WS2SIPKeys::hello == "Hello");
  EXPECT_TRUE(gn::WS2SIPKeys::videoCfg == "video-cfg");
  EXPECT_LT(gn::SOMPriority::kDPStaticPackets, gn::SOMPriority::kMTEDebugPlugin);
  EXPECT_EQ(gn::libraryVersion(), Utils::Version(0, 4, 74));
  EXPECT_GT(gn::startTime(), 1600000000u);
}
