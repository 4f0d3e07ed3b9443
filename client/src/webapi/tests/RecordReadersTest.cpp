// The readers of the web data records: every member's rule against every
// JSON kind with the exact failure texts, then the behaviours of single
// records (reading order, first duplicate, paths, values taken).
#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "webapi/webdata/AccountRecords.h"
#include "webapi/webdata/FileRecords.h"
#include "webapi/webdata/MeetingRecords.h"
#include "webapi/webdata/RateRecords.h"
#include "webapi/webdata/Subscription.h"
#include "webapi/SerializationException.h"

namespace record_readers_test {

// How a member's reader treats the JSON kinds. Part is a nested record; the three list rules
// concern the array itself, and elementRule() gives the rule for what is inside it. The accepted
// kinds of each rule are spelled out in expected().
enum class Rule { Text, Flag, Int, Int64, Float, TextList, IntList, RecordList, Part };

// One key of a record and the rule its value must follow. The key also appears in the expected
// failure text, so it has to match the reader's spelling exactly.
struct Member {
  const char* key;
  Rule rule;
};

// One record type with its reader and the members to try. The reader is type-erased so that
// records of different types fit in one table.
struct RecordCase {
  const char* name;
  std::function<void(const rapidjson::Value&)> read;
  std::vector<Member> members;
};

// Wraps the read() overload of T in a function that throws the record away: callers of it look
// only at whether reading throws and with which text. Tests that need the values use readJson()
// instead.
template <class T>
std::function<void(const rapidjson::Value&)> reader() {
  return [](const rapidjson::Value& value) {
    // A fresh record for each call, so nothing read from one JSON text can influence the next.
    T record{};
    web::serialization::read(record, value);
  };
}

// The failure text of reading json, or none.
std::optional<std::string> failure(const std::function<void(const rapidjson::Value&)>& read, const std::string& json) {
  // The document must outlive the read, since the values handed to the reader live in it.
  rapidjson::Document document;
  document.Parse(json.c_str(), json.size());
  EXPECT_FALSE(document.HasParseError()) << json;
  // Just the readers' own exception type counts as a failure text. Anything else thrown passes
  // through and fails the running test.
  try {
    read(document);
  } catch (const web::serialization::exception& e) {
    // Copied into a string because the text of what() belongs to the exception, which ends with
    // this handler.
    return std::string(e.what());
  }
  return std::nullopt;
}

// JSON texts spliced unquoted into the test documents, and at the same time the names that
// expected() compares with, so both places must use the same spelling. The numbers sit at type
// borders: 2147483648 is one above the int32 maximum, 18446744073709551615 is the uint64 maximum,
// 1e39 is a valid double but too large for a float, and 10.0 parses as a double where 10 parses as
// an integer.
const std::vector<std::string> kKinds = {"null", "true", "false", "0", "-1", "1.5", "10.0", "10", "1e39",
                                         "18446744073709551615", "2147483648", "\"s\"", "[]", "{}"};

// The space at the end is part of the text. The tests compare whole strings, so dropping it here
// would make every rejected Text case fail.
std::string notString(const std::string& key) { return "\"" + key + "\" is not a string "; }
// Unlike the text above, this one ends without a space.
std::string wrongType(const std::string& key) { return "\"" + key + "\" is wrong type"; }

// What a rule makes of a value: none when accepted.
std::optional<std::string> expected(Rule rule, const std::string& kind, const std::string& key) {
  // Compares spellings, not numeric values: "10" and "10.0" are two different kinds here. A kind
  // added to kKinds but to none of the lists below is expected to be rejected by the non-list
  // rules.
  auto is = [&](std::initializer_list<const char*> kinds) {
    for (const char* k : kinds)
      if (kind == k) return true;
    return false;
  };
  switch (rule) {
    // Strings and non-negative integers up to the uint64 maximum are taken as text. A negative
    // number, a number with a fraction or exponent, a boolean, an array or an object is refused.
    case Rule::Text:
      if (is({"null", "0", "10", "18446744073709551615", "2147483648", "\"s\""})) return std::nullopt;
      return notString(key);
    // Numbers are no substitute for booleans: 0 is refused, not read as false.
    case Rule::Flag:
      if (is({"null", "true", "false"})) return std::nullopt;
      return wrongType(key);
    // The value must be an integer that fits in int32, so 2147483648 is refused, and so is 10.0
    // although its value is whole.
    case Rule::Int:
      if (is({"null", "0", "-1", "10"})) return std::nullopt;
      return wrongType(key);
    // Same as Int with the wider range: 2147483648 now passes, while 18446744073709551615 is still
    // beyond int64.
    case Rule::Int64:
      if (is({"null", "0", "-1", "10", "2147483648"})) return std::nullopt;
      return wrongType(key);
    // The number must be written as a double and fit in a float. Plain 0 and 10 are refused for
    // lack of a fraction, 1e39 for its size.
    case Rule::Float:
      if (is({"null", "1.5", "10.0"})) return std::nullopt;
      return wrongType(key);
    // Besides an object and null, both booleans pass as a nested record; numbers, strings and
    // arrays do not.
    case Rule::Part:
      if (is({"null", "true", "false", "{}"})) return std::nullopt;
      return wrongType(key);
    case Rule::TextList:
    case Rule::IntList:
    case Rule::RecordList:
      // So a list member can fail through its elements alone, which the first test checks by
      // wrapping each kind in an array.
      return std::nullopt;  // anything but an array is ignored
  }
  // Every enumerator has returned by now; this covers a value outside the enum.
  return std::nullopt;
}

// The rule of an element of a list member.
Rule elementRule(Rule rule) {
  // RecordList falls to Part. The scalar rules would too, so call this with list rules only.
  return rule == Rule::TextList ? Rule::Text : rule == Rule::IntList ? Rule::Int : Rule::Part;
}

// The table that drives the first two tests. A misspelled key shows up there, because each rule
// rejects some kind, directly or as a list element, and a key the reader doesn't know would raise
// no failure. A member left out of the table goes unnoticed, so a new member of a record needs a
// line here.
const std::vector<RecordCase>& records() {
  using R = Rule;
  // Built on the first call and kept, so the returned reference stays valid for the rest of the
  // run.
  static const std::vector<RecordCase> cases = {
      {"AccessTokenCache", reader<tb::web::AccessTokenCache>(), {{"access_token", R::Text}, {"refresh_token", R::Text}}},
      {"CreateSubscription",
       reader<web::CreateSubscription>(),
       {{"access_token", R::Text}, {"refresh_token", R::Text}, {"subscription", R::Part}}},
      {"Equipment", reader<web::Equipment>(), {{"sbc_url", R::Text}}},
      {"PhoneNumberBinding", reader<web::PhoneNumberBinding>(), {{"redirect_did", R::Text}}},
      {"CountryCode", reader<web::CountryCode>(), {{"country_code", R::Text}}},
      {"CheckPassword", reader<web::CheckPassword>(), {{"error", R::Text}}},
      {"User", reader<web::User>(), {{"id", R::Text}, {"enable_presence", R::Flag}}},
      {"SubscriptionsAvatars", reader<web::SubscriptionsAvatars>(), {{"subscriptions", R::RecordList}}},
      {"SubscriptionAvatar",
       reader<web::SubscriptionAvatar>(),
       {{"id", R::Text}, {"avatar", R::Text}, {"show_heart_badge", R::Flag}}},
      {"OAuthToken",
       reader<web::OAuthToken>(),
       {{"access_token", R::Text},
        {"refresh_token", R::Text},
        {"token_type", R::Text},
        {"expires_in", R::Int},
        {"scope", R::Text}}},
      {"SharedConfig",
       reader<web::SharedConfig>(),
       {{"access_token", R::Text},
        {"v4", R::Part},
        {"meeting_url", R::Text},
        {"no_conference", R::Text},
        {"subscription_id", R::Text},
        {"original_site", R::Text},
        {"locale", R::Text},
        {"name", R::Text},
        {"email", R::Text},
        {"resource_password", R::Text}}},
      {"Subscription",
       reader<web::Subscription>(),
       {{"id", R::Text},
        {"first_name", R::Text},
        {"last_name", R::Text},
        {"meeting_url", R::Text},
        {"access_code", R::Text},
        {"status", R::Text},
        {"email", R::Text},
        {"email_verification_state", R::Text},
        {"user_id", R::Text},
        {"subscriber_pin", R::Text},
        {"country_id", R::Text},
        {"country_code", R::Text},
        {"screen_sharing_numbers", R::RecordList},
        {"toll_numbers", R::RecordList},
        {"toll_free_numbers", R::RecordList},
        {"origination_numbers", R::RecordList},
        {"unidials", R::RecordList},
        {"premium_toll_numbers", R::RecordList},
        {"default_number", R::Text},
        {"products", R::TextList},
        {"ws_token", R::Text},
        {"managed", R::Flag},
        {"customizations", R::Part},
        {"audio_attrs", R::Part},
        {"current_storage_size", R::Text},
        {"max_storage_size", R::Text},
        {"resource_password", R::Text},
        {"resource_password_scope", R::TextList},
        {"time_zone_id", R::Text}}},
      {"DialInNumber",
       reader<web::DialInNumber>(),
       {{"id", R::Text},
        {"country_id", R::Int},
        {"country_code", R::Text},
        {"country_name", R::Text},
        {"dial_in_number", R::Text},
        {"in_country_format", R::Text},
        {"international_format", R::Text}}},
      {"Customizations",
       reader<web::Customizations>(),
       {{"bundle_trial_ended_message", R::Text},
        {"softphone", R::Text},
        {"softphone_enabled", R::Text},
        {"softphone_voicemail", R::Text},
        {"softphone_callforwarding", R::Text},
        {"softphone_callforwarding_number", R::Text},
        {"softphone_callforwarding_schedule", R::Text},
        {"softphone_callforwarding_schedule_start", R::Int},
        {"softphone_callforwarding_schedule_end", R::Int},
        {"suppress_softphone_change", R::Text},
        {"suppress_heart_badge", R::Text},
        {"softphone_ringing", R::Text},
        {"softphone_sms_enabled", R::Text},
        {"application_conference_leave", R::Text}}},
      {"AudioAttributes",
       reader<web::AudioAttributes>(),
       {{"entry_and_exit_tone", R::Text},
        {"announce_caller_count", R::Text},
        {"display_al", R::Text},
        {"ask_job_code", R::Text},
        {"conference_recording", R::Text},
        {"chat", R::Text},
        {"wait_for_host", R::Text},
        {"continue_without_host", R::Text},
        {"conference_dialout_policy", R::Text},
        {"conference_lobby", R::Text},
        {"conference_subconf_policy", R::Text},
        {"conference_subconf_rooms", R::Text},
        {"conference_maxduration", R::Text},
        {"conference_ss_policy", R::Text},
        {"conference_video_policy", R::Text},
        {"conference_chat_message_host", R::Text},
        {"conference_chat_message_public", R::Text},
        {"conference_chat_message_private", R::Text},
        {"invite_show_international_numbers", R::Text}}},
      {"Rates", reader<web::Rates>(), {{"rates", R::RecordList}}},
      {"Rate",
       reader<web::Rate>(),
       {{"id", R::Int},
        {"description", R::Text},
        {"recurrent_fee", R::Float},
        {"price_per_unit", R::Float},
        {"product", R::Text},
        {"promotion", R::Flag},
        {"promotion_days", R::Int},
        {"recurrent_charge_type", R::Text},
        {"country_id", R::Text},
        {"currency_code", R::Text},
        {"attributes", R::Part},
        {"rates", R::IntList}}},
      {"RateAttributes",
       reader<web::RateAttributes>(),
       {{"bundle", R::Text}, {"softphone", R::Text}, {"max_storage_size", R::Text}}},
      {"SoftphoneCountries",
       reader<web::SoftphoneCountries>(),
       {{"domestic", R::RecordList}, {"international", R::RecordList}}},
      {"SoftphoneCountry", reader<web::SoftphoneCountry>(), {{"country", R::Part}, {"type", R::Text}}},
      {"Country", reader<web::Country>(), {{"id", R::Int}, {"name", R::Text}, {"code", R::Text}}},
      {"FileResource",
       reader<web::FileResource>(),
       {{"id", R::Text},
        {"created_at", R::Int},
        {"description", R::Text},
        {"resource_type", R::Text},
        {"url", R::Text},
        {"conversion_progress", R::Int},
        {"icon_type", R::Text},
        {"size", R::Int64},
        {"conversion_error", R::Flag},
        {"duration", R::Int},
        {"password", R::Text},
        {"reference_number", R::Text},
        {"name", R::Text},
        {"pages", R::RecordList},
        {"thumbnail_url", R::Text},
        {"preview_url", R::Text},
        {"local_url", R::Text},
        {"media", R::Part}}},
      {"FileResourcePage",
       reader<web::FileResourcePage>(),
       {{"idx", R::Int},
        {"name", R::Text},
        {"image_url", R::Text},
        {"thumbnail_url", R::Text},
        {"image_url_internal", R::Text}}},
      {"FileResourceMedia",
       reader<web::FileResourceMedia>(),
       {{"audio", R::Flag}, {"document", R::Flag}, {"screen_sharing", R::Flag}, {"video", R::Flag}}},
      {"FileResourceList", reader<web::FileResourceList>(), {{"files", R::RecordList}, {"meta", R::Part}}},
      {"FileResourceDelete", reader<web::FileResourceDelete>(), {{"retcode", R::Int}}},
      {"FileResourceUpdate", reader<web::FileResourceUpdate>(), {{"retcode", R::Int}}},
      {"Recording",
       reader<web::Recording>(),
       {{"id", R::Text},
        {"conference_number", R::Text},
        {"description", R::Text},
        {"resource_password_required", R::Flag},
        {"recording_url", R::Text}}},
      {"ShortURL", reader<web::ShortURL>(), {{"short_url", R::Text}}},
      {"SendInvitationResult", reader<web::SendInvitationResult>(), {{"sent_list", R::Text}, {"rejected_list", R::Text}}},
      {"ConferenceInvite",
       reader<web::ConferenceInvite>(),
       {{"email_template", R::Text}, {"email_template_html", R::Text}}},
      {"AdhocReference",
       reader<web::AdhocReference>(),
       {{"created_date", R::Int}, {"expiration_date", R::Int}, {"meeting_url", R::Text}, {"subscription_id", R::Text}}},
      {"AdhocReferenceList", reader<web::AdhocReferenceList>(), {{"ad_hoc_references", R::RecordList}}},
  };
  return cases;
}

// Tries one member at a time in an object that holds nothing else. This also shows that absent
// members are no failure: {"id":"s"} must read as a User without "enable_presence".
TEST(RecordReaders, EveryMemberRuleAgainstEveryJsonKind) {
  for (const auto& record : records()) {
    for (const auto& member : record.members) {
      for (const auto& kind : kKinds) {
        // For key "enable_presence" and kind 0 this gives {"enable_presence":0}, and the expected
        // text is "enable_presence" is wrong type, with the quotes around the key.
        const std::string json = std::string("{\"") + member.key + "\":" + kind + "}";
        // Compares optionals: both must be empty, or both must hold the same text. A mismatch
        // doesn't stop the loops, so one run reports all the combinations that differ.
        EXPECT_EQ(failure(record.read, json), expected(member.rule, kind, member.key)) << record.name << " " << json;
        // The bare value above showed that a non-array is ignored; the second document puts the
        // same kind inside an array to reach the element's rule.
        if (member.rule == Rule::TextList || member.rule == Rule::IntList || member.rule == Rule::RecordList) {
          const std::string inList = std::string("{\"") + member.key + "\":[" + kind + "]}";
          // A bad element is reported under the key of its list, without an index:
          // {"products":[true]} gives the text for "products".
          EXPECT_EQ(failure(record.read, inList), expected(elementRule(member.rule), kind, member.key))
              << record.name << " " << inList;
        }
      }
    }
  }
}

TEST(RecordReaders, RecordValuesOfEveryKind) {
  // The top-level value follows the same rule as a nested record, but has no key, so the expected
  // text starts with an empty pair of quotes. Null, true and false read as an empty record without
  // a failure.
  for (const auto& record : records())
    for (const auto& kind : kKinds)
      EXPECT_EQ(failure(record.read, kind), expected(Rule::Part, kind, "")) << record.name << " " << kind;
}

// Reads a record for tests that look at its values. Nothing is caught here: if the reader throws,
// the calling test fails. Use failure() where a refusal is expected.
template <class T>
T readJson(const char* json) {
  rapidjson::Document document;
  // Reads up to the terminating zero, so a zero character within a value has to be written as an
  // escape in the JSON text.
  document.Parse(json);
  EXPECT_FALSE(document.HasParseError()) << json;
  T record{};
  web::serialization::read(record, document);
  return record;
}

TEST(RecordReaders, TextRuleValues) {
  // An integer becomes its decimal digits, the same text a quoted "12345" would give.
  EXPECT_EQ(readJson<web::Equipment>(R"({"sbc_url":12345})").sbc_url, "12345");
  // The uint64 maximum must come through without a sign or lost digits, which a detour through
  // int64 or double would cause.
  EXPECT_EQ(readJson<web::Equipment>(R"({"sbc_url":18446744073709551615})").sbc_url, "18446744073709551615");
  // The escape puts a zero character between a and b; the text taken ends there, and b is dropped.
  EXPECT_EQ(readJson<web::Equipment>(R"({"sbc_url":"a\u0000b"})").sbc_url, "a");
  // Null is accepted and leaves the member empty, as if the key were absent.
  EXPECT_EQ(readJson<web::Equipment>(R"({"sbc_url":null})").sbc_url, "");
  // Twelve digits do not fit in 32 bits, so a narrower conversion would change this id.
  EXPECT_EQ(readJson<web::AdhocReference>(R"({"subscription_id":123456789012})").subscription_id, "123456789012");
  // Plain digits whatever the global locale groups.
  struct Grouping : std::numpunct<char> {
    // With the grouping of three below, a stream that uses this locale prints 1234567 as
    // 1.234.567. An id formatted that way would no longer match the service's.
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The locale object takes ownership of the new facet and deletes it, so no delete is needed
  // here. The previous global locale is kept for the restore below.
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Grouping));
  EXPECT_EQ(readJson<web::Rate>(R"({"country_id":1234567})").country_id, "1234567");
  // The global locale belongs to the whole process; left in place, the grouping would leak into
  // the tests that run later.
  std::locale::global(saved);
}

TEST(RecordReaders, NumberAndFlagValues) {
  EXPECT_EQ(readJson<web::OAuthToken>(R"({"expires_in":3600})").expires_in, 3600);
  EXPECT_EQ(readJson<web::OAuthToken>(R"({"expires_in":-5})").expires_in, -5);
  EXPECT_FALSE(readJson<web::User>(R"({"enable_presence":false})").enable_presence);
  EXPECT_TRUE(readJson<web::User>(R"({"enable_presence":true})").enable_presence);
  // The JSON number is a double and the member a float, so the comparison is made with float
  // tolerance.
  EXPECT_FLOAT_EQ(readJson<web::Rate>(R"({"recurrent_fee":9.99})").recurrent_fee, 9.99f);
  EXPECT_FLOAT_EQ(readJson<web::Rate>(R"({"price_per_unit":10.0})").price_per_unit, 10.0f);
  // The same amount as in the line before, but without the decimal point it parses as an integer
  // and is refused.
  EXPECT_EQ(failure(reader<web::Rate>(), R"({"price_per_unit":10})"), wrongType("price_per_unit"));
  // A null element is not skipped: it becomes 0 and keeps its place, so [1,null,3] gives three
  // entries.
  const auto rate = readJson<web::Rate>(R"({"rates":[1,null,3],"promotion":true,"promotion_days":30})");
  EXPECT_EQ(rate.rates, (std::vector<int32_t>{1, 0, 3}));
  EXPECT_TRUE(rate.promotion);
  EXPECT_EQ(rate.promotion_days, 30);
}

TEST(RecordReaders, FirstDuplicateWins) {
  // RapidJSON keeps both members of the same name in the document, so the lookup decides which one
  // counts.
  EXPECT_EQ(readJson<web::CheckPassword>(R"({"error":"first","error":"second"})").error, "first");
  // A later bad duplicate is never seen.
  EXPECT_EQ(readJson<web::User>(R"({"enable_presence":true,"enable_presence":"x"})").enable_presence, true);
}

TEST(RecordReaders, ListsKeepOrderAndDefaults) {
  // Three elements cover a full record, a null and a partly filled one.
  const auto avatars = readJson<web::SubscriptionsAvatars>(
      R"({"subscriptions":[{"id":"1","avatar":"a","show_heart_badge":true},null,{"id":2}]})");
  // ASSERT rather than EXPECT, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(avatars.subscriptions.size(), 3u);
  EXPECT_EQ(avatars.subscriptions[0].avatar, "a");
  EXPECT_TRUE(avatars.subscriptions[0].show_heart_badge);
  // The null element stays in the list as a default record, so the positions of later elements do
  // not shift.
  EXPECT_EQ(avatars.subscriptions[1].id, "");
  // The id was the number 2 in the JSON; the Text rule applies inside list elements as well.
  EXPECT_EQ(avatars.subscriptions[2].id, "2");
  EXPECT_FALSE(avatars.subscriptions[2].show_heart_badge);

  // The two elements set different members. The second must show an empty meeting_url, which
  // proves that nothing is carried over from the element before it.
  const auto refs = readJson<web::AdhocReferenceList>(R"({"ad_hoc_references":[{"meeting_url":"a"},{"created_date":5}]})");
  ASSERT_EQ(refs.ad_hoc_references.size(), 2u);
  EXPECT_EQ(refs.ad_hoc_references[0].meeting_url, "a");
  EXPECT_EQ(refs.ad_hoc_references[1].created_date, 5);
  EXPECT_EQ(refs.ad_hoc_references[1].meeting_url, "");

  // The second domestic entry has no "country", so that nested record keeps its defaults, with id
  // 0.
  const auto countries = readJson<web::SoftphoneCountries>(
      R"({"domestic":[{"country":{"id":1,"name":"A","code":"1"},"type":"x"},{"type":"y"}],"international":[]})");
  ASSERT_EQ(countries.domestic.size(), 2u);
  EXPECT_EQ(countries.domestic[0].country.name, "A");
  EXPECT_EQ(countries.domestic[1].country.id, 0);
  EXPECT_TRUE(countries.international.empty());
}

TEST(RecordReaders, SubscriptionReadingOrderAndPaths) {
  // "access_code" is read before "meeting_url", "toll_numbers" before
  // "screen_sharing_numbers", "audio_attrs" after "customizations".
  EXPECT_EQ(failure(reader<web::Subscription>(), R"({"meeting_url":true,"access_code":true})"),
            notString("access_code"));
  // Both lists hold a bad element, so the text tells which was read first. "country_id" is an Int
  // in a dial-in number, hence the quoted "49" is refused; the other list would have complained
  // about "id".
  EXPECT_EQ(failure(reader<web::Subscription>(),
                    R"({"screen_sharing_numbers":[{"id":true}],"toll_numbers":[{"country_id":"49"}]})"),
            wrongType("country_id"));
  // Had "audio_attrs" been read first, the text would name "chat". It names the innermost key, not
  // the path to it.
  EXPECT_EQ(failure(reader<web::Subscription>(),
                    R"({"audio_attrs":{"chat":true},"customizations":{"softphone":true}})"),
            notString("softphone"));

  // The flag starts as true and stays so when the path to it breaks off at any level: no
  // "managed_settings", no "audio_settings", or no "change".
  EXPECT_TRUE(readJson<web::Subscription>(R"({})").audio_settings_change);
  EXPECT_TRUE(readJson<web::Subscription>(R"({"managed_settings":{}})").audio_settings_change);
  EXPECT_TRUE(readJson<web::Subscription>(R"({"managed_settings":{"audio_settings":{}}})").audio_settings_change);
  // A string in place of the object is ignored here, whereas a member with the Part rule would
  // refuse it.
  EXPECT_TRUE(readJson<web::Subscription>(R"({"managed_settings":"x"})").audio_settings_change);
  // An explicit false at the end of the full path turns the flag off.
  EXPECT_FALSE(readJson<web::Subscription>(R"({"managed_settings":{"audio_settings":{"change":false}}})")
                   .audio_settings_change);
  // Once the path is complete, the value itself is checked as strictly as other flags.
  EXPECT_EQ(failure(reader<web::Subscription>(), R"({"managed_settings":{"audio_settings":{"change":"no"}}})"),
            wrongType("change"));

  // Mixes conversions in one record: the numbers 49 and 7 become text, and "toll_numbers" is an
  // object instead of an array, so it is ignored and the list stays empty.
  const auto sub = readJson<web::Subscription>(
      R"({"country_id":49,"products":["softphone",7],"toll_numbers":{},"customizations":{"softphone_callforwarding_schedule_start":540}})");
  EXPECT_EQ(sub.country_id, "49");
  EXPECT_EQ(sub.products, (std::vector<std::string>{"softphone", "7"}));
  EXPECT_TRUE(sub.toll_numbers.empty());
  EXPECT_EQ(sub.customizations.softphone_callforwarding_schedule_start, 540);
  // Absent from the JSON, so this is the default: -1, which differs from a schedule value of 0
  // that was really sent.
  EXPECT_EQ(sub.customizations.softphone_callforwarding_schedule_end, -1);
}

TEST(RecordReaders, FileRecords) {
  const auto file = readJson<web::FileResource>(
      R"({"id":"f","owner":"o","resource_password_required":true,"media":{"video":true},"pages":[{"idx":2}]})");
  // The JSON does carry "owner" and "resource_password_required", yet both members keep their
  // defaults: the reader does not take them from these keys. The table above leaves them out of
  // FileResource for that reason.
  EXPECT_EQ(file.owner, "");
  EXPECT_FALSE(file.resource_password_required);
  EXPECT_TRUE(file.media.video);
  EXPECT_FALSE(file.media.audio);
  ASSERT_EQ(file.pages.size(), 1u);
  EXPECT_EQ(file.pages[0].idx, 2);
  // Sizes of files over 2 GiB (4 GiB uploads are accepted) keep their value.
  EXPECT_EQ(readJson<web::FileResource>(R"({"size":4294967296})").size, 4294967296LL);

  const auto list = readJson<web::FileResourceList>(R"({"files":[{"id":"a"},{"id":"b"}],"meta":{"total":17}})");
  EXPECT_EQ(list.files.size(), 2u);
  // "total" sits inside "meta" in the JSON but is stored on the list record itself.
  EXPECT_EQ(list.total, 17);
  // Digits in quotes are not converted for an integer member.
  EXPECT_EQ(failure(reader<web::FileResourceList>(), R"({"meta":{"total":"17"}})"), wrongType("total"));
}

TEST(RecordReaders, AFailedPartFailsTheRecord) {
  // The exception from the nested record leaves the outer reader unchanged: the text names
  // "expires_in" and doesn't mention "v4". One bad nested value therefore costs the caller the
  // whole record.
  EXPECT_EQ(failure(reader<web::SharedConfig>(), R"({"v4":{"expires_in":"3600"}})"), wrongType("expires_in"));
  EXPECT_EQ(failure(reader<web::CreateSubscription>(), R"({"subscription":{"managed":1}})"), wrongType("managed"));
}

TEST(RecordReaders, ClientStateIsCopiedAndShared) {
  web::Subscription fresh;
  // Null stands for having no previous record; the call must accept it and leave the pointers
  // empty.
  fresh.copyClientState(nullptr);
  EXPECT_FALSE(fresh.available_rates);
  auto previous = std::make_shared<web::Subscription>();
  previous->enable_presence = true;
  previous->caller_country_code = "49";
  previous->available_rates = std::make_shared<web::Rates>();
  previous->enabled_rates = std::make_shared<web::Rates>();
  // Carries over members that the table lists no JSON key for in Subscription, from an earlier
  // record to a new one.
  fresh.copyClientState(previous);
  EXPECT_TRUE(fresh.enable_presence);
  EXPECT_EQ(fresh.caller_country_code, "49");
  // Comparing shared pointers compares addresses, so this passes only if both subscriptions refer
  // to the same Rates object; a copy with equal contents would fail.
  EXPECT_EQ(fresh.available_rates, previous->available_rates);
  EXPECT_EQ(fresh.enabled_rates, previous->enabled_rates);
}

}  // namespace record_readers_test
