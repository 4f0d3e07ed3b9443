/*
 * Checks the text helpers in Utils, mostly through tables of inputs and expected results. The rows
 * are checked with EXPECT, so a failing one reports itself and the rest still run. The tests share
 * no state, and only ReadFile touches the disk. Text outside ASCII is spelled as UTF-8 bytes, so
 * the results do not depend on the encoding of the source.
 */
#include "utils/TextUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utils/WideText.h"

namespace text_utils_test {

// The address must reach the end of the string, so trailing words fail although leading ones pass.
// A bracketed IP address may stand in for the dotted domain.
TEST(TextUtils, EmailAddresses) {
  struct Row {
    const char* text;
    bool valid;
  };
  const Row rows[] = {
      {"john.doe+work@mail.example.com", true},
      {"a_b@sub.domain.co", true},
      {"user@[10.0.0.1]", true},
      {"Display Name user@example.org", true},  // the pattern allows a leading name
      {"", false},
      {"no-at-sign.example.com", false},
      {"user@localhost", false},     // no dot in the domain
      {"user@example.c", false},     // one-letter top-level name
      {"<user@example.com>", false}, // \< and \> are word assertions, not brackets
      {"user@example.com extra", false},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::isValidEmail(row.text), row.valid) << row.text;
}

// An empty name passes, so a caller that needs one has to check for that separately.
TEST(TextUtils, ParticipantNames) {
  struct Row {
    const char* name;
    bool valid;
  };
  const Row rows[] = {
      {"Jos\xC3\xA9 M\xC3\xBCller", true},                     // Latin with accents
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD 2", true},            // Cyrillic and a digit
      {"\xE5\xBC\xA0\xE4\xBC\x9F", true},                      // Han
      {"O'Neil-Smith_J. @+$&!", true},
      {"", true},
      {"a<b", false},
      {"a/b", false},
      {"room #1", false},
      {"Doe, John", false},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::isValidName(row.name), row.valid) << row.name;
}

TEST(TextUtils, DiallingStrings) {
  const std::string formatted = "+1 (555) 123-45.67";
  EXPECT_EQ(Utils::cleanPhoneNumber(formatted, true), "+15551234567");
  EXPECT_EQ(Utils::cleanPhoneNumber(formatted, false), "15551234567");
  EXPECT_EQ(Utils::cleanPhoneNumber("(555) +1", true), "5551");  // only a leading plus is kept

  // The loop form agrees with the expression form.
  for (const char* number : {"+1 (555) 123-45.67", "", "+", "12+34", "(0)", "++49 30"})
    EXPECT_EQ(Utils::stripPhoneFormatting(number), Utils::cleanPhoneNumber(number, true))
        << number;

  // An empty result means the number was refused. The rows mark the limits: 3 digits fail and 4
  // pass, 15 pass and 16 fail. Separators and a leading plus are dropped before counting, but a
  // letter spoils the whole number.
  struct Row {
    const char* number;
    const char* digits;
  };
  const Row rows[] = {
      {"123", ""},
      {"12-34", "1234"},
      {"+123 456 789 012 345", "123456789012345"},
      {"1234567890123456", ""},
      {"12a4", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::validPhoneDigits(row.number), row.digits) << row.number;
}

TEST(TextUtils, CodesAndDurations) {
  struct Row {
    const char* code;
    const char* grouped;
  };
  // Groups of three from the left, with the rest last: 1234567 becomes 123-456-7. Six digits are
  // the exception and stay unbroken.
  const Row rows[] = {
      {"", ""},         {"12", "12"},           {"1234", "123-4"},
      {"123456", "123456"}, {"1234567", "123-456-7"}, {"123456789", "123-456-789"},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::groupDigits(row.code), row.grouped) << row.code;

  EXPECT_EQ(Utils::withPoundSign(""), "****#");
  EXPECT_EQ(Utils::withPoundSign("42"), "42#");
  EXPECT_EQ(Utils::betweenPoundSigns(""), "#****#");
  EXPECT_EQ(Utils::betweenPoundSigns("42"), "#42#");

  // The hours appear from 3600 seconds on and are not capped at two digits: 360000 / 3600 gives
  // 100.
  EXPECT_EQ(Utils::formatDuration(0), "00:00");
  EXPECT_EQ(Utils::formatDuration(3599), "59:59");
  EXPECT_EQ(Utils::formatDuration(3600), "01:00:00");
  EXPECT_EQ(Utils::formatDuration(360000), "100:00:00");
}

TEST(TextUtils, UrlEncodingAndEntities) {
  EXPECT_EQ(Utils::urlEncode("aZ09-_.~"), "aZ09-_.~");
  // A space becomes %20 and not a plus sign. Encoding works byte by byte, so the two-byte letter
  // below gives two escapes.
  EXPECT_EQ(Utils::urlEncode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(Utils::urlEncode("\xC3\xA9"), "%C3%A9");

  EXPECT_EQ(Utils::unescapeHtmlEntities("&lt;b&gt; Tom &amp; Jerry &quot;x&quot;"),
            "<b> Tom & Jerry &quot;x&quot;");
  // One pass: the ampersand entity followed by "lt;" is not read again.
  EXPECT_EQ(Utils::unescapeHtmlEntities("&amp;lt;"), "&lt;");
}

// The second argument is a set of separator characters. Each separator found adds a token: the
// four commas in ",a,,b," give five.
TEST(TextUtils, SplitKeepsEmptyTokens) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Utils::split("a,b;c", ",;"), (V{"a", "b", "c"}));
  EXPECT_EQ(Utils::split(",a,,b,", ","), (V{"", "a", "", "b", ""}));
  EXPECT_EQ(Utils::split("", ","), (V{""}));
  EXPECT_EQ(Utils::split("abc", ""), (V{"abc"}));
}

TEST(TextUtils, ReadFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("qrv_readfile_" + std::to_string(::getpid()));
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end.
  const std::string bytes("a\0b\xff", 4);
  std::ofstream(path, std::ios::binary) << bytes;
  const std::vector<uint8_t> read = Utils::readFile(path);
  EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
  std::filesystem::remove(path);
  // A missing file gives an empty result and no exception, just as an empty file would.
  EXPECT_TRUE(Utils::readFile(path).empty());
}

TEST(WideText, ConvertsAndReplacesIllFormedInput) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, e acute, euro, emoji
  const std::wstring wide = Utils::utf8ToWide(text);
  // Expects the emoji in a single element, which takes a 32-bit wchar_t.
  EXPECT_EQ(wide, (std::wstring{L'A', 0xE9, 0x20AC, 0x1F600}));
  EXPECT_EQ(Utils::wideToUtf8(wide), text);

  // Cut at the first zero character.
  EXPECT_EQ(Utils::utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(Utils::wideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");

  struct Row {
    const char* label;
    std::string in;
    std::wstring out;
  };
  // One ill-formed sequence gives one U+FFFD, however many bytes it has, and the character after
  // it survives. Literals such as "\x80" "b" are split because the hex escape would otherwise take
  // in the b.
  const Row rows[] = {
      {"stray continuation byte", "a\x80" "b", {L'a', 0xFFFD, L'b'}},
      {"truncated sequence", "a\xE2\x82" "b", {L'a', 0xFFFD, L'b'}},
      {"overlong slash", "\xC0\xAF", {0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD}},
      {"sequence at the end", "\xF0\x9F", {0xFFFD}},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::utf8ToWide(row.in), row.out) << row.label;
  // A lone surrogate has no UTF-8 form; EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ(Utils::wideToUtf8(std::wstring{static_cast<wchar_t>(0xD800), L'x'}), "\xEF\xBF\xBDx");
}

}  // namespace text_utils_test
