/*
 * Feeds token lists to the notification handler and checks its text parsers. The handler gets null
 * for everything but the bridge details, so the frame tests judge it by its log: feed() captures
 * the log around one handle() call and reduces it to an Outcome with the routine that ran and the
 * warnings written. The bridge details are shared with the handler, and the join test changes the
 * protocol version there between feeds. The format tests need no handler object and call the
 * static conversions directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "meetingclient/src/RTHandlers.h"

namespace basic_handler_test {

using tb::BasicHandler;
using Tokens = std::vector<std::string>;

// What one token list left in the log: the routine that ran (its DBG line)
// or the FLT and WRN lines of the frame.
struct Outcome {
  std::string routine;             // empty: no routine ran
  std::vector<std::string> lines;  // FLT and WRN messages
};

class BasicHandlerFrameTest : public ::testing::Test {
 protected:
  // Runs one token list and condenses its log. Each call has its own capture, so an Outcome holds
  // nothing from earlier feeds.
  Outcome feed(const Tokens& tokens) {
    qrv_test::ScopedCapture log;
    // The logger folds a line equal to the one before; a marker keeps each
    // feed's lines apart.
    LOG_DBG("feed %d", ++m_feeds);
    handler.handle(tokens);
    Outcome out;
    for (auto& e : log->entries()) {
      // The prefix "BasicHandler::" is 14 characters long, so the routine's name runs from there
      // to the first space. The marker line is also DBG but lacks the prefix and is not mistaken
      // for a routine.
      if (e.level == Log::DBG && e.message.rfind("BasicHandler::", 0) == 0)
        out.routine = e.message.substr(14, e.message.find(' ') - 14);
      else if (e.level == Log::FLT || e.level == Log::WRN)
        out.lines.push_back(e.message);
    }
    return out;
  }
  std::shared_ptr<tb::BridgeDetails> bridge = std::make_shared<tb::BridgeDetails>();
  // The handler is built once per test, yet it must follow later changes of
  // bridge->protocolVersion, since both hold the same object.
  BasicHandler handler{nullptr, nullptr, nullptr, bridge};
  int m_feeds = 0;
};

// Spot checks at the ends and three inner positions, together with the size, notice a name that
// was added, dropped or moved across one of these points.
TEST_F(BasicHandlerFrameTest, RegistersTheFiftyOneNamesInOrder) {
  const auto& names = handler.notifications();
  ASSERT_EQ(names.size(), 51u);
  EXPECT_EQ(names.front(), "NOTIFY-SET_CUSTOMNAME");
  EXPECT_EQ(names[12], "CHAT-MSG");
  EXPECT_EQ(names[22], "NOTIFY-BROADCAST-UPDATE");
  EXPECT_EQ(names[30], "NOTIFY-CONFERENCE-ATTRIBUTES");
  EXPECT_EQ(names.back(), "NOTIFY-DROP-CONF");
}

// A list can end in three ways: silently, when the name is unknown or ignored or the length does
// not fit; with a warning, when the id is refused; or in its routine. A few notifications accept
// an id of 0 or need no further token at all.
TEST_F(BasicHandlerFrameTest, TokenListsReachTheirRoutineOnlyWhenLongEnoughAndAddressed) {
  // Written when a drop comes with id 0. An id that cannot be converted ends here too: first the
  // conversion's own line is logged, then this one, so such cases expect two lines.
  const std::string kStopped = "Invalid SessionId, handler is stopped!";
  struct Case {
    const char* label;
    Tokens tokens;
    std::string routine;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", {}, "", {}},
      {"unknown", {"NOTIFY-NOPE", "1"}, "", {}},
      {"ignored update", {"NOTIFY-BROADCAST-UPDATE", "x", "y"}, "", {}},
      {"ignored drop-conf", {"NOTIFY-DROP-CONF"}, "", {}},
      {"short drop", {"NOTIFY-DROP", "5", "x"}, "", {}},
      {"drop", {"NOTIFY-DROP", "5", "x", "bye"}, "handleNotifyDrop", {}},
      {"drop id 0", {"NOTIFY-DROP", "0", "x", "bye"}, "", {kStopped}},
      {"drop word",
       {"NOTIFY-DROP", "abc", "x", "bye"},
       "",
       {"Can't parse abc, error=bad lexical cast: source type value could not be interpreted as target", kStopped}},
      {"drop minus",
       {"NOTIFY-DROP", "-", "x", "bye"},
       "",
       {"Can't parse -, error=bad lexical cast: source type value could not be interpreted as target", kStopped}},
      {"drop beyond 32 bits", {"NOTIFY-DROP", "4294967296", "x", "y"}, "", {"Can't parse 4294967296, error=", kStopped}},
      {"attendee id 0", {"NOTIFY-ATTENDEE", "0", "555", "Ann"}, "", {"Invalid SessionId, ignore handleNotifyAttendee"}},
      {"dial-out id 0", {"NOTIFY-DIALOUT", "0", "BUSY"}, "", {"Invalid SessionId, ignore handleNotifyDialout"}},
      {"reject id 0",
       {"NOTIFY-BROADCAST-REJECT", "0", "video", "why"},
       "",
       {"Invalid SessionId, handler is stopped! %s"}},
      {"start id 0", {"NOTIFY-BROADCAST-START", "0", "x"}, "", {"Invalid SessionId, handler is stopped"}},
      {"lobby admit id 0", {"NOTIFY-LOBBY-ADMIT", "0"}, "", {"Invalid SessionId, ignore handleNotifyLobbyAdmit"}},
      {"set_media keeps a 0 id", {"NOTIFY-SET_MEDIA", "0", "audio"}, "handleNotifySetMedia", {}},
      {"attributes exactly two", {"NOTIFY-ATTRIBUTES", "a=1"}, "handleNotifyAttributes", {}},
      {"attributes three", {"NOTIFY-CONFERENCE-ATTRIBUTES", "a=1", "b"}, "", {}},
      {"group short", {"NOTIFY-GROUP", "Moderator", "x", "Strict", "x", "True"}, "", {}},
      {"video reject bare", {"NOTIFY-VIDEO-REJECT"}, "handleNotifyVideoReject", {}},
      {"telemoji bare", {"NOTIFY-TELEMOJI"}, "handleNotifyTelemoji", {}},
  };
  for (const auto& c : cases) {
    Outcome out = feed(c.tokens);
    EXPECT_EQ(out.routine, c.routine) << c.label;
    // This has to be an ASSERT: the loop below indexes out.lines by the expected count and would
    // read past the end if fewer lines were logged.
    ASSERT_EQ(out.lines.size(), c.lines.size()) << c.label;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // The conversion error's own text is the library's; only its place is fixed.
      if (c.lines[i].rfind("Can't parse ", 0) == 0)
        EXPECT_EQ(out.lines[i].rfind(c.lines[i].substr(0, c.lines[i].find("error=") + 6), 0), 0u) << c.label;
      else
        EXPECT_EQ(out.lines[i], c.lines[i]) << c.label;
    }
  }
}

// The gate compares versions as text, so 4.0.19 and 4.0.2 count as later than 4.0.188: at the
// first difference 9 is greater than 8, and 2 greater than 1. The shorter 4.0.18 is a prefix of
// the gate and therefore earlier.
TEST_F(BasicHandlerFrameTest, JoinNeedsOneTokenMoreFromProtocol4_0_188) {
  // 21 tokens including the name, with a nonzero id, so that only the length can decide whether
  // the routine runs.
  Tokens join(21, "x");
  join[0] = "NOTIFY-JOIN";
  join[1] = "9";
  struct Case {
    const char* version;
    bool ran21;
  } cases[] = {{"", true}, {"4.0.18", true}, {"4.0.187", true}, {"4.0.188", false}, {"4.0.19", false},
               {"4.0.2", false}};
  for (const auto& c : cases) {
    bridge->protocolVersion = c.version;
    EXPECT_EQ(feed(join).routine.empty(), !c.ran21) << c.version;
    Tokens longer = join;
    longer.push_back("0");
    // With 22 tokens the join runs for every version in the table, which shows that the gate sets
    // a minimum and not an exact length.
    EXPECT_EQ(feed(longer).routine, "handleNotifyJoin") << c.version;
  }
}

TEST(BasicHandlerFormatsTest, VersionGatesCompareAsText) {
  for (const char* gate : {"4.0.175", "4.0.176", "4.0.188"}) {
    EXPECT_TRUE(BasicHandler::versionAtLeast("4.0.2", gate)) << gate;
    // An empty version, as before any is known, is below every gate.
    EXPECT_FALSE(BasicHandler::versionAtLeast("", gate)) << gate;
    EXPECT_TRUE(BasicHandler::versionAtLeast(gate, gate)) << gate;
  }
  EXPECT_FALSE(BasicHandler::versionAtLeast("4.0.18", "4.0.188"));
  EXPECT_TRUE(BasicHandler::versionAtLeast("4.0.19", "4.0.188"));
}

TEST(BasicHandlerFormatsTest, Conversions) {
  EXPECT_EQ(BasicHandler::toUnsigned("4294967295"), 4294967295u);
  EXPECT_EQ(BasicHandler::toSigned("-2147483648"), INT32_MIN);
  EXPECT_EQ(BasicHandler::toSigned("+17"), 17);
  EXPECT_EQ(BasicHandler::toUnsigned64("18446744073709551615"), UINT64_MAX);
  // The 64-bit conversion accepts a minus sign and wraps, unlike toUnsigned(), which throws for
  // the same text.
  EXPECT_EQ(BasicHandler::toUnsigned64("-1"), UINT64_MAX);
  // This value is 2 to the 33rd plus 1; cut to 32 bits it would come out as 1.
  EXPECT_EQ(BasicHandler::toUnsigned64("+8589934593"), 8589934593ull);
  // The whole text has to be a number in range: a blank in front, a letter at either end or a lone
  // sign throws instead of giving a partial result.
  for (const char* bad : {"", "-", "+", "x1", "1x", " 1", "4294967296", "-1"})
    EXPECT_THROW(BasicHandler::toUnsigned(bad), std::bad_cast) << bad;
  for (const char* bad : {"", "-", "2147483648", "-2147483649", "1.0"})
    EXPECT_THROW(BasicHandler::toSigned(bad), std::bad_cast) << bad;
  for (const char* bad : {"", "-", "18446744073709551616", "0x1"})
    EXPECT_THROW(BasicHandler::toUnsigned64(bad), std::bad_cast) << bad;
  // Only the exact spelling counts, and anything else is false without an exception.
  EXPECT_TRUE(BasicHandler::toFlag("True"));
  for (const char* no : {"true", "False", "1", ""}) EXPECT_FALSE(BasicHandler::toFlag(no)) << no;
}

TEST(BasicHandlerFormatsTest, RolesPoliciesMediaAndHold) {
  using R = tb::types::CallRole;
  using P = tb::types::MutePolicy;
  EXPECT_EQ(BasicHandler::parseRole("Moderator"), R::Moderator);
  EXPECT_EQ(BasicHandler::parseRole("Speaker"), R::Speaker);
  EXPECT_EQ(BasicHandler::parseRole("Team"), R::Team);
  // Names are case-sensitive, and one that is not recognised falls back to Listener.
  EXPECT_EQ(BasicHandler::parseRole("moderator"), R::Listener);
  EXPECT_EQ(BasicHandler::parseMutePolicy("Strict"), P::Strict);
  EXPECT_EQ(BasicHandler::parseMutePolicy("Relaxed"), P::Relaxed);
  EXPECT_EQ(BasicHandler::parseMutePolicy("False"), P::None);

  // The flags add up over the entries: audio is 1, screensharing 2 and video 4, a hold adds 16,
  // and p adds 8 for screensharing only. So audio, video:p and a held screensharing give 1 + 4 + 2
  // + 16 = 23. Empty parts between separators are skipped.
  struct Media {
    const char* text;
    uint32_t flags;
  } media[] = {{"", 0},
               {"audio:p", 1},
               {"p:video", 4},
               {"video:p:h(overload)", 20},
               {"VIDEO", 0},
               {"audio,video:p,screensharing:h(license)", 23},
               {"screensharing:p", 10},
               {",,audio::,", 1},
               {"video:audio:p", 5}};
  for (const auto& m : media) EXPECT_EQ(BasicHandler::parseMediaState(m.text), m.flags) << m.text;

  using H = tb::types::MediaHoldType;
  // A reason counts only after True and as the second of exactly two parts. Empty parts are
  // dropped before counting, which is why "::True::license" is still a license hold while
  // "True:license:x" is none.
  struct Hold {
    const char* text;
    H type;
  } holds[] = {{"True:CONFMAX", H::ConfMax}, {"True:license", H::License}, {"True:unavail", H::Unavailable},
               {"True:Overload", H::Overload}, {"True", H::None},           {"False:license", H::None},
               {"True:license:x", H::None},   {"True:other", H::None},      {"::True::license", H::License}};
  for (const auto& h : holds) EXPECT_EQ(BasicHandler::parseMediaHold(h.text), h.type) << h.text;
}

TEST(BasicHandlerFormatsTest, DialoutLobbyAndRooms) {
  qrv_test::ScopedCapture log;
  EXPECT_EQ(BasicHandler::parseDialoutStatus("RINGING"), tb::types::DialoutState::Ringing);
  EXPECT_EQ(BasicHandler::parseDialoutStatus("CANCEL"), tb::types::DialoutState::Cancel);
  EXPECT_EQ(BasicHandler::parseDialoutStatus("busy"), tb::types::DialoutState::Unknown);
  // Unknown text does not throw: it gives a default value and leaves a line in the log that names
  // the text.
  EXPECT_TRUE(log->contains("Cannot parse dialout status: busy"));
  EXPECT_EQ(BasicHandler::parseLobbyMode("team"), tb::types::LobbyMode::team);
  EXPECT_EQ(BasicHandler::parseLobbyMode("Off"), tb::types::LobbyMode::none);
  EXPECT_TRUE(log->contains("Cannot parse lobby mode: Off"));

  EXPECT_TRUE(BasicHandler::parseRooms("-").empty());
  // Each character is one room, so 3021 means four rooms, kept in the order given.
  EXPECT_EQ(BasicHandler::parseRooms("3021"), (std::vector<uint32_t>{3, 0, 2, 1}));
  // Characters are not limited to digits: A has code 65, and 65 minus 48 is 17.
  EXPECT_EQ(BasicHandler::parseRooms("A"), (std::vector<uint32_t>{17}));
  EXPECT_EQ(BasicHandler::parseRooms("/"), (std::vector<uint32_t>{UINT32_MAX}));  // code 47 minus 48
}

}  // namespace basic_handler_test
