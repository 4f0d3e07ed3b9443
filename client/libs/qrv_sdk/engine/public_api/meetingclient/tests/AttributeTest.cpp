#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "qrv_test/LogCapture.h"
#include "meetingclient/Types.h"

using tb::meeting::Attribute;

namespace attribute_test {

struct ParseCase {
  const char* name;
  const char* text;
  int32_t id;
  int32_t value;
  const char* canonical;
};

// What the service sends and what the client makes of it: the stored text is
// the canonical form of the parsed value, not the text received.
TEST(AttributeTest, ParsingGivesIdentifierValueAndCanonicalText) {
  const ParseCase cases[] = {
      {"conference_lobby", "team", 0xF03, 4, "team"},
      {"conference_lobby", "closed", 0xF03, 0, ""},
      {"conference_chat_status", "maybe", 0xF02, 1, "on"},
      {"conference_chat_status", "off", 0xF02, 0, "off"},
      {"conference_mute_policy", "ph", 4, 3, "hp"},
      {"conference_video_policy", "hpx", 3, 3, "hp"},
      {"call_announceparticipantcount", "hplt", 5, 7, "hpl"},
      {"conference_recording", "auto", 9, 2, "auto"},
      {"conference_recording", "Off", 9, 0, "off"},
      {"conference_entrytones", "ON", 6, 0, "off"},
      {"conference_show_attendees", "host", 0xF01, 2, "host"},
      {"conference_stop_how", "last", 0xF07, 2, "last"},
      {"conference_start_how", "whoever", 0xF05, 0, "moderator"},
      {"conference_start_wait", "-1", 0xF04, -1, "-1"},
      {"conference_start_wait", "  +30s", 0xF04, 30, "30"},
      {"conference_start_wait", "0", 0xF04, 0, "0"},
      {"conference_stop_wait", "soon", 0xF06, -1, "-1"},
      {"conference_stop_wait", "99999999999", 0xF06, -1, "-1"},
      {"conference_stop_wait", "-2147483648", 0xF06, INT32_MIN, "-2147483648"},
      {"conference_chat_policy", "h", 1, 450, "h"},
      {"conference_chat_policy", "p3", 1, 1572, "h0p3l0"},
      {"conference_chat_policy", "h0", 1, 32, "h0p0l0"},
      {"conference_chat_policy", "h7p0l5", 1, 2 + 8 + 32 + 64 * 7 + 4096 * 5, "h7p0l5"},
      // Unknown names (identifier 8's name included) keep the raw text.
      {"call_jobcodeonenter", "on", 0, -1, "on"},
      {"Conference_lobby", "wait", 0, -1, "wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.text);
    Attribute a = Attribute::parse(c.name, c.text);
    EXPECT_EQ(a.getId(), c.id);
    EXPECT_EQ(a.getValue(), c.value);
    EXPECT_EQ(a.getValueString(), c.canonical);
    EXPECT_EQ(a.isValid(), c.id != 0);
  }
}

TEST(AttributeTest, ParsingLogsOnlyWhatItParsed) {
  qrv_test::ScopedCapture log;
  LOG_DBG("attribute test marker");
  Attribute rooms = Attribute::parse("conference_subconf_rooms", "4");
  EXPECT_EQ(rooms.getId(), 11);
  EXPECT_EQ(rooms.getValue(), -1);
  EXPECT_EQ(rooms.getValueString(), "4");
  Attribute::parse("conference_ss_policy", "hl");
  Attribute::parse("nobody_knows", "x");

  auto messages = log->messages();
  auto marker = std::find(messages.begin(), messages.end(), "attribute test marker");
  ASSERT_NE(marker, messages.end());
  // Other threads of the binary (the SDK's worker) log too: keep the
  // attribute lines.
  std::vector<std::string> lines;
  std::copy_if(marker + 1, messages.end(), std::back_inserter(lines), [](const std::string& line) {
    return line.find("conf") != std::string::npos || line.find("ttribute") != std::string::npos;
  });
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Can't parse the attribute 'conference_subconf_rooms', raw value will be used",
                                      "Conference attribute 'conference_subconf_rooms=4' parsing failed",
                                      "parse conf_ss_policy=hl", "Conference attribute 'conference_ss_policy=hl' -> 5"}));
}

TEST(AttributeTest, ConstructionFormatsByTheIdentifiersRule) {
  struct Case {
    int32_t id;
    int32_t value;
    const char* text;
  } cases[] = {
      {0xF01, 0, ""},  {6, 5, "on"},      {6, 0, "off"},     {8, 1, "on"},   {8, 5, ""},
      {0xF03, 0, ""},  {0xF03, 3, "reject"}, {3, 0, ""},      {3, 15, "hplt"}, {0xF04, -1, "-1"},
      {0xF06, 0, "0"}, {0xF06, 120, "120"}, {11, 4, ""},      {0, 1, ""},     {1, 450, "h"},
  };
  for (const auto& c : cases) {
    Attribute a(c.id, c.value);
    EXPECT_EQ(a.getValueString(), c.text) << c.id << " " << c.value;
    EXPECT_EQ(a.getValue(), c.value);
  }
}

TEST(AttributeTest, NamesEqualityAndPrint) {
  EXPECT_EQ(Attribute(0xF03, 2).getName(), "conference_lobby");
  EXPECT_EQ(Attribute(0xF0A, 1).getName(), "conference_chat_message_host");
  for (int32_t id : {0, 8, 12, 0xF00, 0xF0B}) EXPECT_EQ(Attribute(id, 0).getName(), "") << id;
  // Every named identifier parses back to itself.
  for (const auto& [id, name] : Attribute::wireNames()) EXPECT_EQ(Attribute::parse(name, "").getId(), id);

  EXPECT_EQ(Attribute(0xF03, 2, "wait"), Attribute(0xF03, 7, "wait"));
  EXPECT_FALSE(Attribute(0xF03, 2, "wait") == Attribute(0xF03, 2, "off"));
  EXPECT_FALSE(Attribute(0xF03, 2, "wait") == Attribute(0xF02, 2, "wait"));

  std::ostringstream out;
  out << Attribute(0xF03, 2);
  EXPECT_EQ(out.str(), "wait");
}

// What the chat settings build: the p letter, the digit flag and p's three
// sub-bits from the chat switches, written back in the digit form.
TEST(AttributeTest, ChatPolicyRoundTrips) {
  for (const char* text : {"h0p0l0", "h7p7l7", "h1p2l4", "h3p6l0"}) {
    Attribute a = Attribute::parse("conference_chat_policy", text);
    EXPECT_EQ(a.getValueString(), text);
    EXPECT_EQ(Attribute(1, a.getValue()).getValueString(), text);
  }
  EXPECT_EQ(Attribute(1, 32).getValueString(), "h0p0l0");
  EXPECT_EQ(Attribute(1, 2 | 4 | 8 | 16).getValueString(), "hplt");
}

}  // namespace attribute_test
