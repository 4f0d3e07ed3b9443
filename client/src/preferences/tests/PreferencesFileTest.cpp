/*
 * Feeds small JSON texts to Preferences::fromJson and checks both the record that comes back and
 * the warnings logged on the way. One table-driven test covers how malformed text, wrong types,
 * nulls, duplicates and nesting are treated, each row being independent of the others. A second
 * test calls readServer and readRecording directly, where the two differences from fromJson
 * matter: the record already holds values, and a bad value throws instead of being logged.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>
#include <string>

#include "qrv_test/LogCapture.h"
#include "PreferencesFixture.h"
#include "preferences/Preferences.h"
#include "webapi/SerializationException.h"

namespace {

using Controllers::Preferences;

class PreferencesFile : public qrv_test::PreferencesFixture {};

TEST_F(PreferencesFile, ReadRules) {
  using Check = std::function<void(const Preferences&)>;
  // Compares the whole record with a fresh one, so a value that slipped in from a rejected text
  // fails the row even where the row names no field.
  const Check allDefaults = [](const Preferences& p) { EXPECT_EQ(p, Preferences()); };
  struct Row {
    const char* label;
    // A std::string rather than a C string, so that a row can hold a zero byte. The "AS" row
    // passes a length of 30: 24 bytes of JSON, the zero, "junk" and the literal's own terminator.
    // The reader parses content.c_str() and so stops after the 24.
    std::string content;
    // The order is that of the field tables, not of the text. In the row with five problems
    // "screenRecording" stands before "connection" in the JSON but is reported last, because the
    // permissions section follows connection in the table.
    std::vector<std::string> log;  // the warnings expected, in order
    Check check;
  };
  const Row rows[] = {
      {"no file", "", {"Config JSON parse error: The document is empty. at position: 0"}, allDefaults},
      {"byte-order mark", "\xEF\xBB\xBF{\"general\":{\"name\":\"x\"}}",
       {"Config JSON parse error: Invalid value. at position: 0"}, allDefaults},
      {"text after the root", "{\"general\":{}} x",
       {"Config JSON parse error: The document root must not be followed by other values. at "
        "position: 15"},
       allDefaults},
      {"text ends at the first zero byte", std::string("{\"viewer\":{\"mode\":\"AS\"}}\0junk", 30),
       {}, [](const Preferences& p) { EXPECT_EQ(p.viewer_mode, "AS"); }},
      {"a value of the wrong type keeps its default, the others are read",
       R"({"general":{"name":"kept"},"audio":{"speakers_volume":-5,"mic":"m"}})",
       {"Config converting error: \"speakers_volume\" is wrong type"},
       [](const Preferences& p) {
         EXPECT_EQ(p.general.name, "kept");
         EXPECT_EQ(p.audio.mic, "m");
         // -5 fails IsUint, so the field is never assigned and still holds the default of 100.
         EXPECT_EQ(p.audio.speakers_volume, 100u);
       }},
      {"every value that cannot be read is reported",
       R"({"general":{"remember":"yes","name":"n"},"viewer":[],"permissions":{"screenRecording":1},
           "audio":{"mic":"m"},"connection":"proxy","presence":{"server":{"port":"80","host":"h"}}})",
       {"Config converting error: \"remember\" is wrong type",
        "Config converting error: \"port\" is wrong type",
        "Config converting error: \"viewer\" is wrong type",
        "Config converting error: \"connection\" is wrong type",
        "Config converting error: \"screenRecording\" is wrong type"},
       [](const Preferences& p) {
         EXPECT_EQ(p.general.name, "n");
         EXPECT_EQ(p.audio.mic, "m");
         EXPECT_EQ(p.presence.server.host, "h");
         // A section that is a text is refused before its own fields are looked at, so the record
         // stays as constructed.
         EXPECT_EQ(p.connection, Preferences::Connection());
       }},
      {"a fraction is no integer", R"({"audio":{"mic_volume":50.0}})",
       {"Config converting error: \"mic_volume\" is wrong type"}, allDefaults},
      {"unsigned past 32 bits", R"({"audio":{"custom_mic_volume":4294967296}})",
       {"Config converting error: \"custom_mic_volume\" is wrong type"}, allDefaults},
      {"a text for a flag", R"({"general":{"remember":"yes"}})",
       {"Config converting error: \"remember\" is wrong type"}, allDefaults},
      {"negative number for a text", R"({"phone":{"url":-12}})",
       {"Config converting error: \"url\" is not a string "}, allDefaults},
      {"number for a text", R"({"phone":{"url":12},"general":{"lang":18446744073709551615}})", {},
       [](const Preferences& p) {
         EXPECT_EQ(p.phone.url, "12");
         // 18446744073709551615 is 2^64 - 1, the largest number still taken as its digits; a
         // larger one no longer passes IsUint64 and would be reported as not a string.
         EXPECT_EQ(p.general.lang, "18446744073709551615");
       }},
      {"signed port accepts -1", R"({"connection":{"port":-1,"proxy_type":1}})", {},
       [](const Preferences& p) {
         // The overload is chosen by the member's type: this port is read with IsInt, while
         // presence.server.port is read with IsUint and refuses the same -1 in the next row.
         EXPECT_EQ(p.connection.port, -1);
         EXPECT_EQ(p.connection.proxy_type, 1);
       }},
      {"unsigned server port rejects -1", R"({"presence":{"server":{"port":-1}}})",
       {"Config converting error: \"port\" is wrong type"}, allDefaults},
      {"large unsigned", R"({"update":{"check_timeout":3000000000}})", {},
       [](const Preferences& p) { EXPECT_EQ(p.update.check_timeout, 3000000000u); }},
      {"null keeps the default", R"({"general":{"remember":null,"log_level":null},"audio":null})",
       {}, allDefaults},
      {"escaped zero cuts the text", R"({"general":{"name":"ab\u0000cd"}})", {},
       [](const Preferences& p) { EXPECT_EQ(p.general.name, "ab"); }},
      {"history that is no array", R"({"meetingId":{"history":"123","last":"9"}})",
       {"Config converting error: \"history\" is wrong type"},
       [](const Preferences& p) {
         EXPECT_TRUE(p.meetingId.history.empty());
         EXPECT_EQ(p.meetingId.last, "9");
       }},
      {"history elements", R"({"meetingId":{"history":["a",null,42]}})", {},
       [](const Preferences& p) {
         // The null stays in the list as an empty text, so the later elements keep their
         // positions; only elements of a wrong type shorten the list.
         EXPECT_EQ(p.meetingId.history, (std::vector<std::string>{"a", "", "42"}));
       }},
      {"history element of the wrong type is left out", R"({"meetingId":{"history":["a",true,"b"]}})",
       {"Config converting error: \"history\" is not a string "},
       [](const Preferences& p) { EXPECT_EQ(p.meetingId.history, (std::vector<std::string>{"a", "b"})); }},
      {"shortcut with only an id", R"({"shortcuts":{"shortcuts":[{"id":150}],"enabled":true}})",
       {}, [](const Preferences& p) {
         // ASSERT rather than EXPECT, because the next line indexes the first element.
         ASSERT_EQ(p.shortcuts.shortcuts.size(), 1u);
         EXPECT_EQ(p.shortcuts.shortcuts[0], (Preferences::Shortcut{150, 0, 0}));
         EXPECT_TRUE(p.shortcuts.enabled);
       }},
      {"shortcut entries that are no objects are left out",
       R"({"shortcuts":{"shortcuts":[7,{"id":151,"keyCode":65,"modifiers":2}]}})",
       {"Config converting error: \"shortcuts\" is wrong type"},
       [](const Preferences& p) {
         EXPECT_EQ(p.shortcuts.shortcuts,
                   (std::vector<Preferences::Shortcut>{{151, 65, 2}}));
       }},
      {"first of two sections and keys counts",
       R"({"viewer":{"mode":"GV","mode":"AS"},"viewer":{"mode":"XX"}})", {},
       [](const Preferences& p) { EXPECT_EQ(p.viewer_mode, "GV"); }},
      {"unknown members are skipped", R"({"general":{"shoe_size":44,"name":"n"},"extra":[1]})",
       {}, [](const Preferences& p) { EXPECT_EQ(p.general.name, "n"); }},
      {"a section or record that is no object keeps its defaults",
       R"({"audio":5,"video":{"effect":"blur","device_id":"cam"},"general":{"name":"n"}})",
       {"Config converting error: \"audio\" is wrong type", "Config converting error: \"effect\" is wrong type"},
       [](const Preferences& p) {
         EXPECT_EQ(p.audio, Preferences::Audio());
         EXPECT_EQ(p.video.device_id, "cam");
         // The bad "effect" costs only the nested record; device_id beside it is still read.
         EXPECT_EQ(p.video.effect.id, "");
         EXPECT_EQ(p.general.name, "n");
       }},
      // Apart from the other row with this line: the log writes a line
      // that follows itself once, with a count.
      {"shortcuts that are no array", R"({"shortcuts":{"shortcuts":{"id":1}}})",
       {"Config converting error: \"shortcuts\" is wrong type"},
       allDefaults},
      {"a root that is no object", "[1,2]",
       {"Config converting error: the document root is not an object"}, allDefaults},
      {"deep nesting does not exhaust the stack",
       [] {
         // Builds 100000 nested objects. The key "a" is in no table, so the field reader never
         // descends into them and the row expects defaults with no warning; only the parser has to
         // cope with the depth.
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
         return deep + "1" + std::string(100000, '}');
       }(),
       {}, allDefaults},
      {"nested objects", R"({"presence":{"recording":{"base_url":"b"},"settings":{"last_view":"x"}},
          "video":{"effect":{"id":"blur"}},"permissions":{"screenRecording":true},
          "feedback":{"shown_date":"d"}})",
       {}, [](const Preferences& p) {
         EXPECT_EQ(p.presence.recording.base_url, "b");
         EXPECT_EQ(p.presence.recording.player_url, "");
         EXPECT_EQ(p.presence.settings.last_view, "x");
         EXPECT_EQ(p.presence.settings.chat_notifications, "All");
         EXPECT_EQ(p.video.effect.id, "blur");
         // The value sits in a "permissions" object in the file but directly on the record, as do
         // viewer_mode and feedback_shown_date.
         EXPECT_TRUE(p.screenRecording);
         EXPECT_EQ(p.feedback_shown_date, "d");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Made anew for each row and before fromJson runs, so one row's warnings cannot count for the
    // next.
    qrv_test::ScopedCapture log(Log::WRN);
    const Preferences p = Preferences::fromJson(row.content);
    row.check(p);
    // Compares the full list, so an unexpected extra warning fails the row as well as a missing
    // one.
    EXPECT_EQ(log->messages(), row.log);
  }
}

// The remote configuration reads its "server" and "recording" objects with
// the same readers, into records that already hold values.
TEST_F(PreferencesFile, ServerAndRecordingReaders) {
  rapidjson::Document d;
  d.Parse(R"({"host":"h2","port":8443,"url":null,"extra":1})");
  Preferences::Presence::Server server{"h1", 1, "dom", "u1"};
  Preferences::readServer(d, server);
  // host and port are replaced; ssl_domain is absent and url is null, so both keep their earlier
  // values, and "extra" is ignored.
  EXPECT_EQ(server, (Preferences::Presence::Server{"h2", 8443, "dom", "u1"}));

  // Parsing again replaces the document's root. The server read before is unaffected, since its
  // texts were copied into std::string members.
  d.Parse(R"({"player_url":"p"})");
  Preferences::Presence::Recording recording{"b", "old"};
  Preferences::readRecording(d, recording);
  EXPECT_EQ(recording, (Preferences::Presence::Recording{"b", "p"}));

  d.Parse(R"({"base_url":false})");
  // These readers pass no problem list, so the first bad value throws. Catching it by hand lets
  // the message be checked along with the type.
  try {
    Preferences::readRecording(d, recording);
    FAIL() << "no error";
  } catch (const web::serialization::exception& e) {
    // The trailing space is part of the message that the reader builds.
    EXPECT_STREQ(e.what(), "\"base_url\" is not a string ");
  }
}

}  // namespace
