/*
 * Feeds command lines and links to the parser as text and compares what comes out: the filled
 * record, the two streams, the sbc callback and, for some rows, the masked form for the log. The
 * larger tests are tables whose rows get their own streams, parser and record, so that one row
 * cannot influence the next. Members of the record are compared as text through one helper, which
 * lets values of different types share a table. Where a test reuses a parser and its streams, text
 * from earlier runs stays in a stream until it is emptied by hand.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commandline/CommandLineParser.h"
#include "commandline/CommandLineText.h"
#include "commandline/SecretMask.h"

namespace {

using CMD::CommandLineOptions;

// One field of the record as text, so that a row names only what it checks.
std::string field(const CommandLineOptions& o, const std::string& name) {
  // Booleans become "1" or "0", the spelling the rows use for persist, leave, help and the other
  // flags.
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  if (name == "optionText") return o.optionText;
  if (name == "commandText") return o.commandText;
  if (name == "meetingId") return o.meetingId;
  if (name == "name") return o.name;
  if (name == "login") return o.login;
  if (name == "password") return o.password;
  if (name == "email") return o.email;
  if (name == "securityToken") return o.securityToken;
  if (name == "sharedToken") return o.sharedToken;
  if (name == "tel") return o.tel;
  if (name == "gfxEngine") return o.gfxEngine;
  if (name == "joinPassword") return o.joinPassword;
  if (name == "persist") return flag(o.persist);
  if (name == "leave") return flag(o.leave);
  if (name == "help") return flag(o.help);
  if (name == "simulateCrash") return flag(o.simulateCrash);
  if (name == "updateResult") return std::to_string(o.updateResult);
  if (name == "updateSucceeded") return flag(o.updateSucceeded);
  // Both numbers of a session replacement are checked as one value: "-r 5 +7" gives "5/7", and "-r
  // 5 x" gives "0/0", so one bad number leaves neither of them set.
  if (name == "session") return std::to_string(o.sessionId) + "/" + std::to_string(o.sessionKey);
  // The pairs are written in the order the container yields them, and the rows expect the keys
  // alphabetically: access_token, refresh_token, version. A container with another iteration order
  // would fail these rows even with the same tokens in it.
  if (name == "tokenSet") {
    std::string text;
    for (const auto& [k, v] : o.tokenSet) text += k + "=" + v + ";";
    return text;
  }
  // Media words keep a separator after the last one too, so "--media audio foo video" reads
  // "audio;video;", with the unknown word gone.
  if (name == "media") {
    std::string text;
    for (const auto& m : o.media) text += m + ";";
    return text;
  }
  // The number of the enumerator is compared, not its name, so reordering ActionKind changes what
  // the rows see.
  if (name == "action") return std::to_string(static_cast<int>(o.actionKind));
  // Anything but accepted reads as "refused"; a further status value would not be told apart here.
  if (name == "status") return o.status == CMD::ParseStatus::accepted ? "accepted" : "refused";
  // The rows expect 0 for no mode, 1 for --host, 2 for --studio and 3 for --join.
  if (name == "mode") return std::to_string(static_cast<int>(o.mode));
  // A misspelled name has to fail by itself: the empty text returned after it would otherwise
  // satisfy a row that expects an empty field.
  ADD_FAILURE() << "no field " << name;
  return {};
}

// The text that the program's own arguments become: each argument after the
// program path followed by one blank.
std::string fromArguments(const std::vector<std::string>& arguments) {
  // Starts at 1 to leave out the program path. No quotes are added, so the argument "First Last"
  // turns into two words and the row for it expects the name "First". The blank after the last
  // argument stays in the text.
  std::string text;
  for (size_t i = 1; i < arguments.size(); ++i) text += arguments[i] + " ";
  return text;
}

// Action numbers as the "action" field writes them. They must follow the values of
// CMD::ActionKind; when an enumerator is inserted or moved there, these change with it.
const std::string kJoin = "3", kHostCredentials = "4", kShowMain = "9", kShared = "17", kHostTokens = "18";

// Covers the way from raw text to record: link rewriting, word splitting, option styles, checks of
// single values, rules between options, and the order in which handlers apply. A row checks only
// the fields it lists, so an unexpected change in another field goes unnoticed unless the row
// names it.
TEST(CommandLineParser, CommandLinesBecomeRecords) {
  // A null masked form means that the row makes no statement about the log; it does not mean that
  // the text is logged unchanged.
  struct Row {
    const char* label;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expect;
    // The log's form of the text; checked when given.
    const char* masked = nullptr;
  };
  // The two sides of the limit for names: 40 characters are kept, and with 41 the name is left
  // empty rather than cut to size.
  const std::string name40(40, 'n'), name41(41, 'n');
  // "@mail.org" takes 9 characters, so 244 letters before it make 253 in total, the longest
  // address the rows expect to be kept.
  const std::string local253 = std::string(253 - 9, 'a') + "@mail.org";  // 253 characters
  // One letter more gives 254 characters, and the row for it expects an empty e-mail.
  const std::string local254 = "a" + local253;
  // Some rows depend on how short flags run together. In "-pj42" the flag p takes no value, so j
  // follows it and takes "42". In "-ptTOKEN x" the option t takes both "TOKEN" and "x", and the
  // masked form must keep "-pt" while hiding both words. Options need not apply in the order they
  // were typed: "--st A --shared_token B" ends with "A", because --st is handled last.
  const Row rows[] = {
      // Links and words.
      {"arguments with an encoded blank", fromArguments({"Q", "--join", "123", "-n", "First%20Last"}),
       {{"meetingId", "123"}, {"name", "First Last"}, {"mode", "3"}, {"action", kJoin}, {"status", "accepted"}}},
      {"arguments are joined without quotes", fromArguments({"Q", "--join", "123", "-n", "First Last"}),
       {{"meetingId", "123"}, {"name", "First"}}},
      {"quoted words group", "--join 5 -n \"Ann Lee\"", {{"name", "Ann Lee"}}},
      {"product link", "quorvane://--join%20123%20-p/",
       {{"optionText", "--join 123 -p"}, {"meetingId", "123"}, {"persist", "1"}, {"mode", "3"},
        {"action", kJoin}}},
      {"product link after the program path", "/opt/q/Quorvane  quorvane://--join%20123%20-n%20First%20Last/ ",
       {{"commandText", "/opt/q/Quorvane  quorvane://--join 123 -n First Last"},
        {"meetingId", "123"},
        {"name", "First"}},
       "/opt/q/Quorvane  quorvane://--join 123 -n First Last"},
      {"product link: only one final slash goes", "quorvane://--join%2012//", {{"meetingId", "12/"}}},
      {"tel link", "tel:+1 555 123", {{"optionText", "--tel +1555123"}, {"tel", "+1555123"}, {"action", kShowMain}}},
      {"callto link", "callto:789", {{"tel", "789"}}},
      {"encoded tel link after the program path", "/usr/bin/Q tel:%2B44%2020%207", {{"tel", "+44207"}}},
      {"other scheme: nothing is set", "https://example.test/--join%205",
       {{"meetingId", ""}, {"action", kShowMain}, {"status", "accepted"}}},
      {"forwarded text with a program path", "C:\\Program Files\\App\\app.exe --join 7", {{"meetingId", "7"}}},
      // Option styles.
      {"sticky short flags", "-pl --join 1", {{"persist", "1"}, {"leave", "1"}}},
      {"sticky flag then value", "-pj42", {{"persist", "1"}, {"meetingId", "42"}, {"action", kJoin}}},
      {"adjacent values", "--join=8 -nAnn", {{"meetingId", "8"}, {"name", "Ann"}}},
      {"long name with one dash", "-join 9", {{"meetingId", "9"}}},
      {"no abbreviation of long names", "--jo 9", {{"meetingId", ""}, {"action", kShowMain}}},
      {"unknown option: nothing reaches the record", "--bogus --join 7",
       {{"meetingId", ""}, {"action", kShowMain}, {"status", "accepted"}}},
      {"option given twice is refused", "--join 1 --join 2", {{"meetingId", ""}, {"status", "refused"}}},
      // Name cleaning, login and e-mail checks.
      {"name of 40 characters", "--join 1 -n " + name40, {{"name", name40}}},
      {"name of 41 characters", "--join 1 -n " + name41, {{"name", ""}}},
      {"name with &", "--join 1 -n A&B", {{"name", ""}}},
      {"name with an encoded percent", "--join 1 -n A%2520B", {{"name", ""}}},
      {"e-mail of 253 characters", "--join 1 -e " + local253, {{"email", local253}}},
      {"e-mail of 254 characters", "--join 1 -e " + local254, {{"email", ""}}},
      {"e-mail with a long top-level domain", "--join 1 -e ann@example.museum", {{"email", "ann@example.museum"}}},
      {"e-mail without a domain", "--join 1 -e ann@example", {{"email", ""}}},
      {"login passes", "--host -s ann.lee@x-y.test pw",
       {{"login", "ann.lee@x-y.test"}, {"password", "pw"}, {"action", kHostCredentials}, {"mode", "1"}},
       "--host -s ann.lee@x-y.test ***"},
      {"login fails", "--host -s ann! pw", {{"login", ""}, {"action", kShowMain}, {"mode", "0"}}},
      {"studio with credentials", "--studio -s ann pw", {{"action", kHostCredentials}, {"mode", "2"}}},
      {"-s needs exactly two words", "--host -s ann", {{"login", ""}, {"action", kShowMain}}},
      // Validation and modes.
      {"two modes", "--host --join 5", {{"status", "refused"}, {"mode", "0"}}},
      {"host with a join password", "--host --pwd x", {{"status", "refused"}}, "--host --pwd ***"},
      {"media without a mode", "--media audio", {{"status", "refused"}}},
      {"join with credentials", "--join 5 -s ann pw", {{"status", "refused"}}},
      {"join with an empty id", "--join \"\"", {{"status", "refused"}, {"mode", "3"}}},
      {"media words", "--media audio foo video --join 1", {{"media", "audio;video;"}}},
      {"shared token", "--st abc", {{"sharedToken", "abc"}, {"action", kShared}}, "--st ***"},
      {"host cancels a shared token", "--st abc --host", {{"action", kShowMain}}},
      {"identity tokens", "--host -i r1 a1",
       {{"tokenSet", "access_token=a1;refresh_token=r1;version=4;"}, {"action", kHostTokens}, {"mode", "1"}},
       "--host -i *** ***"},
      {"version-3 tokens", "--host -t s1 a1",
       {{"tokenSet", "access_token=a1;subscription_id=s1;version=3;"}, {"action", kHostTokens}},
       "--host -t *** ***"},
      {"-t on a product link is a shared token", "quorvane://-t%20TOK",
       {{"sharedToken", "TOK"}, {"action", kShared}, {"tokenSet", ""}},
       "quorvane://-t ***"},
      {"-i is not offered on product links", "quorvane://-i%20r%20a%20--join%201", {{"meetingId", ""}}},
      // Handler order: short-only keys sort first, then the long names.
      {"--s1 applies after -s", "--host --s1 Ym3gSGGuQ0CabZ== -s ann pw",
       {{"login", "bob"}, {"password", "secret"}, {"securityToken", "Ym3gSGGuQ0CabZ=="}},
       "--host --s1 *** -s ann ***"},
      {"--identity applies after -t", "--host --identity r a -t s x", {{"tokenSet", "access_token=a;refresh_token=r;version=4;"}}},
      {"--st applies after --shared_token", "--st A --shared_token B", {{"sharedToken", "A"}}},
      {"--s1 that does not decode", "--s1 !!!", {{"securityToken", "!!!"}, {"login", ""}}},
      {"--s1 without a blank", "--s1 Ym9i", {{"login", ""}}},
      // Numbers.
      {"update succeeded", "-u 10", {{"updateResult", "10"}, {"updateSucceeded", "1"}}},
      {"update failed", "-u 3", {{"updateResult", "3"}, {"updateSucceeded", "0"}}},
      {"update code not a number", "-u x", {{"updateResult", "-1"}}},
      {"session replacement", "-r 5 +7", {{"session", "5/7"}}},
      {"session replacement not numbers", "-r 5 x", {{"session", "0/0"}}},
      // Debug options: on the program's own line, never from a link.
      {"debug option on the command line", "--gfx_engine Skia --simulate_crash",
       {{"gfxEngine", "Skia"}, {"simulateCrash", "1"}}},
      {"debug options in a link are dropped", "quorvane://--simulate_crash%20--gfx_engine%20Skia%20--join%201",
       {{"simulateCrash", "0"}, {"gfxEngine", ""}, {"meetingId", "1"}, {"action", kJoin}}},
      // Masking of what the log shows.
      {"token inside a link", "/bin/Q quorvane://--st%20s3cr%65t/", {{"sharedToken", "s3cret"}},
       "/bin/Q quorvane://--st ***"},
      {"join password in a link", "quorvane://--join%201%20--pwd=abc", {{"joinPassword", "abc"}},
       "quorvane://--join 1 --pwd=***"},
      {"secret after sticky flags", "-ptTOKEN x", {{"persist", "1"}}, "-pt*** ***"},
      {"secret long name with one dash", "-pwd x --join 1", {{"joinPassword", "x"}}, "-pwd *** --join 1"},
  };
  // The streams come before the parser because it is constructed with them; new ones in each pass
  // keep messages and settings of an earlier row out of this one.
  for (const Row& row : rows) {
    // Adds the label to any failure below, since the line number alone would not tell which row
    // failed.
    SCOPED_TRACE(row.label);
    std::ostringstream out, err;
    CMD::CommandLineParser parser(out, err);
    CommandLineOptions options;
    parser.parse(row.text, options);
    // Non-fatal checks, so one wrong field does not hide the others of the same row.
    for (const auto& [name, value] : row.expect) EXPECT_EQ(field(options, name), value) << name;
    if (row.masked) {
      EXPECT_EQ(CMD::maskSecrets(row.text), row.masked);
    }
  }
}

// Keeps the two streams apart: an unknown option is reported on the error stream with its name, a
// --s1 value that cannot be decoded on the output stream.
TEST(CommandLineParser, ErrorsGoToTheErrorStreamAndDecodingErrorsToTheOutput) {
  std::ostringstream out, err;
  CMD::CommandLineParser parser(out, err);
  CommandLineOptions options;
  parser.parse("--bogus", options);
  EXPECT_NE(err.str().find("bogus"), std::string::npos);
  EXPECT_TRUE(out.str().empty());

  // The stream still holds the message about "--bogus"; without emptying it the next check for a
  // silent error stream would fail.
  err.str("");
  parser.parse("--s1 !!!", options);
  EXPECT_TRUE(err.str().empty());
  EXPECT_NE(out.str().find("base64"), std::string::npos);
}

// What the program cannot act on safely is refused with a reason for the
// log; links and ids of the forms people use, and words and options the
// program does not know, still pass.
TEST(CommandLineParser, RefusedIdsAndLinksSayWhy) {
  // Unlike the first table, this one looks at the verdict, its reason and whether the text counted
  // as a link.
  struct Row {
    const char* label;
    std::string text;
    // Part of the reason; empty: accepted.
    std::string why;
    // Expected value of options.link. It is true for product and telephone links, and also for a
    // web address given as the value of --join.
    bool link;
  };
  const std::string digits(10000, '7');
  const Row rows[] = {
      {"a meeting id of 10,000 digits", "--join " + digits, "the meeting ID is longer than 32 characters", false},
      {"a meeting id with an escape sequence", "--join \"12\x1b[2J3\"", "the meeting ID holds control characters",
       false},
      {"a link with an escaped NUL", "quorvane://join?confno=12%00%00", "the link holds control characters", true},
      {"a link with an escape sequence", "quorvane://--join%20%1b%5b31m123", "the link holds control characters", true},
      {"a link with a long meeting id", "quorvane://--join%20" + digits, "the meeting ID is longer than", true},
      {"a telephone link of signs and letters", "tel:++--**##abc", "the telephone number is not valid", true},
      {"a telephone number option with letters", "--tel 555abc", "the telephone number is not valid", false},
      {"two modes", "--host --join 5", "more than one of --help, --host, --join and --studio", false},
      {"an option given twice", "--join 1 --join 2", "more than once", false},
      {"an empty meeting id", "--join \"\"", "the meeting ID is empty", false},
      // Accepted.
      {"an empty product link", "quorvane://", "", true},
      {"a link of escapes that spell nothing", "quorvane://%%%%", "", true},
      {"a link with query keys only", "quorvane://join?confno=" + digits, "", true},
      {"a link with an unknown option", "quorvane://--bogus", "", true},
      {"a telephone link without a number", "callto:", "", true},
      {"a meeting id of 32 characters", "--join " + std::string(32, '1'), "", false},
      {"a grouped numeric id", "--join \"447 129-0\"", "", false},
      {"a meeting link", "--join https://meet.quorvane.test/dana.demo/?utm=x", "", true},
      {"a telephone number with its separators", "tel:+1 (555) 123-4567", "", true},
      {"a telephone number with * and #", "tel:*72#", "", true},
  };
  // The rows for 10,000 digits and for 32 mark the length rule: 32 characters pass, and a longer
  // ID is refused with a reason that states the limit.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::ostringstream out, err;
    CMD::CommandLineParser parser(out, err);
    CommandLineOptions options;
    parser.parse(row.text, options);
    // Checked before the verdict is looked at, so the flag must be right for refused texts as
    // well.
    EXPECT_EQ(options.link, row.link);
    // Accepted rows need a branch of their own: searching a reason for an empty text always
    // succeeds and would prove nothing. Printing the refusal shows why a row was turned down
    // unexpectedly.
    if (row.why.empty()) {
      EXPECT_EQ(options.status, CMD::ParseStatus::accepted) << options.refusal;
      EXPECT_EQ(options.refusal, "");
      continue;
    }
    EXPECT_EQ(options.status, CMD::ParseStatus::refused);
    EXPECT_NE(options.refusal.find(row.why), std::string::npos) << options.refusal;
    // A reason never repeats what it refuses.
    EXPECT_LT(options.refusal.size(), 200u);
  }
}

TEST(CommandLineParser, OptionsLibraryPlaceholdersInTheTextEndTheParse) {
  // The options library's message filling never ended for these: the word
  // it puts into the message holds the placeholder it replaces.
  const std::string texts[] = {
      "-%canonical_option%",
      "--%option%",
      "--join=%value%x --join 2",
      "quorvane://--bogus%25original_token%25",
  };
  // A regression would show as a test that never returns, not as a failed check. In the last text
  // the placeholder appears only after decoding, when each %25 becomes a percent sign, so a look
  // at the raw link would miss it.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::ostringstream out, err;
    CMD::CommandLineParser parser(out, err);
    CommandLineOptions options;
    parser.parse(text, options);
    EXPECT_NE(err.str().find("placeholder"), std::string::npos) << err.str();
  }
  // A percent sign alone is no placeholder: the library's text is kept.
  std::ostringstream out, err;
  CMD::CommandLineParser parser(out, err);
  CommandLineOptions options;
  // Counterpart to the texts above: the message must still name the option, which shows that the
  // replacement text is not used for every percent sign.
  parser.parse("--bogus%20", options);
  EXPECT_NE(err.str().find("bogus"), std::string::npos);
}

// Help takes precedence over the rule against two modes: "--host --join 5" is refused on its own,
// yet with --help in front the line is accepted and neither mode is acted on.
TEST(CommandLineParser, HelpWritesTheUsageAndStops) {
  std::ostringstream out, err;
  CMD::CommandLineParser parser(out, err);
  CommandLineOptions options;
  parser.parse("--help --join 5 --host", options);
  EXPECT_TRUE(options.help);
  EXPECT_EQ(options.status, CMD::ParseStatus::accepted);
  EXPECT_EQ(options.actionKind, CMD::ActionKind::showMainWindow);
  const std::string text = out.str();
  // With a start position of 0, rfind can match only at the very beginning, so this tests for a
  // prefix: nothing may be written before the usage text.
  EXPECT_EQ(text.rfind("\nUSAGE: QRV [option]\nAllowed Options:\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n\nEXAMPLE:\n\tQRV --join 2-811-111 -n \"myName myLastName\"\n"), std::string::npos);
  // Position of the last caption found. Each search starts there, so the captions must appear in
  // the listed order, not merely somewhere in the text.
  size_t at = 0;
  for (const char* caption : {"Host options:", "Host advanced options:", "Join options:", "Join advanced options:",
                              "Generic options:", "Generic advanced options:", "Debug options:"}) {
    const size_t found = text.find(caption, at);
    EXPECT_NE(found, std::string::npos) << caption;
    // After a missing caption the position stays where it was; taking over npos would make all the
    // captions after it fail too.
    at = found == std::string::npos ? at : found;
  }
  // The last entry belongs to links only and is expected to be absent here; the others must be
  // present.
  for (const char* line : {"-s login password", "-j [ --join ] meetingId", "-n \"firstName lastName\"",
                           "-i [ --identity ] refreshToken accessToken", "provide sharedConfig token"}) {
    // The conversion to std::string compares the characters; comparing the two pointers would not.
    const bool onLinksOnly = std::string(line) == "provide sharedConfig token";
    EXPECT_EQ(text.find(line) != std::string::npos, !onLinksOnly) << line;
  }

  // A link's help lists the link's options.
  out.str("");
  // Output was emptied first, because the earlier usage text contains --identity and would break
  // the check that a link's help leaves it out.
  parser.parse("quorvane://-h", options);
  EXPECT_NE(out.str().find("provide sharedConfig token"), std::string::npos);
  EXPECT_EQ(out.str().find("--identity"), std::string::npos);
}

// The same record is passed to both runs without being reset by the caller, so whatever the second
// line does not mention must have been cleared by parse itself.
TEST(CommandLineParser, EachRunStartsFromAnEmptyRecordAndReportsTheSbc) {
  std::ostringstream out, err;
  CMD::CommandLineParser parser(out, err);
  std::vector<std::string> sbcs;
  // The callback gathers each reported value in a list, which shows how often it was called as
  // well as with what.
  parser.onSbc = [&sbcs](const std::string& v) { sbcs.push_back(v); };
  CommandLineOptions options;
  parser.parse("--join 1 -p --sbc edge1", options);
  EXPECT_EQ(options.sbc, "edge1");
  // This line sets neither a meeting, persist nor an sbc, so values left over from "--join 1 -p
  // --sbc edge1" would show in the next three checks.
  parser.parse("--tel 5", options);
  EXPECT_EQ(options.meetingId, "");
  EXPECT_FALSE(options.persist);
  EXPECT_EQ(options.sbc, "");
  // Exactly one entry: the second run, which has no --sbc, must not call back, not even with an
  // empty value.
  EXPECT_EQ(sbcs, std::vector<std::string>{"edge1"});
}

}  // namespace
