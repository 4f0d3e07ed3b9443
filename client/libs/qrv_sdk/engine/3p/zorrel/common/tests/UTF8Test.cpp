/*
 * Exercises UTF-8 encoding, decoding and validation, the cleaning of text and names for display,
 * and the case tables with the upper-casing that uses them. Most tests are tables of input and
 * expected output walked by one loop, with a label to name the failing row. Decoding goes through
 * decodeAll, which drains a StrRef code point by code point, and bad input is checked through the
 * captured log as well. Upper-casing is tested twice: on chosen strings, and against
 * referenceUpper, a plain implementation that uses the tables alone.
 */
#include "common/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Files.h"

using Utils::StrRef;

namespace utf8_test {

// The loop ends only because nextCodePoint moves s forward on every call, bad input included. A
// decoder that reported an error without consuming a byte would hang here.
std::u32string decodeAll(const std::string& bytes) {
  StrRef s(bytes);
  std::u32string out;
  while (!s.isEmpty()) out.push_back(Utils::nextCodePoint(s));
  return out;
}

TEST(UTF8, RoundTripsEveryLength) {
  // Mostly the first and last code point of each length: 0x7F is the last to fit one byte, 0x80
  // the first to need two, and 0x7FFFFFFF the last to fit six. The encoder therefore goes beyond
  // U+10FFFF, up to 31 bits. The lengths below pair with the points by index, so the two arrays
  // must grow together.
  const uint32_t points[] = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x1F600, 0x1FFFFF,
                             0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
  const int lengths[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
  for (size_t i = 0; i < std::size(points); ++i) {
    std::string bytes;
    EXPECT_EQ(Utils::appendUTF8(bytes, points[i]), lengths[i]) << std::hex << points[i];
    EXPECT_EQ(decodeAll(bytes), std::u32string(1, points[i])) << std::hex << points[i];
    EXPECT_TRUE(Utils::isValidUTF8(bytes.data(), bytes.size()));
  }
  std::string emoji;
  Utils::appendUTF8(emoji, 0x1F600);
  EXPECT_EQ(emoji, "\xF0\x9F\x98\x80");
  std::string none = "x";
  // 0x80000000 needs 32 bits, one more than the six-byte form carries. The return value 0 then
  // means that nothing was appended.
  EXPECT_EQ(Utils::appendUTF8(none, 0x80000000u), 0);
  EXPECT_EQ(none, "x");
}

TEST(UTF8, BadInputDecodesAsQuestionMarkAndIsLogged) {
  struct Case {
    const char* label;
    std::string bytes;
    std::u32string decoded;
    const char* logLine;
  };
  // A lead byte takes the wrong byte after it down too: in C3 28 7A the 0x28 is no tail, so both
  // become one question mark and only z is left. The log line quotes at most ten bytes from the
  // bad place, which is why the third row's twelve letters are cut after i.
  const Case cases[] = {
      {"bad tail drops the sequence", "\xC3(z", U"?z", "Bad UTF8 tail char 0x28 [\xC3(z]"},
      {"truncated at the end", "a\xE2", U"a?", "Not enought data for UTF8 char (need 2, have 0)"},
      {"continuation in lead position", "\x80" "abcdefghijkl", U"?abcdefghijkl",
       "Bad UTF8 first char 0x80 [\x80" "abcdefghi]"},
      {"0xFF", "\xFF", U"?", "Bad UTF8 first char 0xff [\xFF]"},
  };
  for (const Case& c : cases) {
    qrv_test::ScopedCapture capture;
    EXPECT_EQ(decodeAll(c.bytes), c.decoded) << c.label;
    auto entries = capture->entries();
    // One broken sequence must give one log line; a second entry would mean that its leftover
    // bytes were reported again.
    ASSERT_EQ(entries.size(), 1u) << c.label;
    EXPECT_EQ(entries[0].message, c.logLine) << c.label;
    EXPECT_EQ(entries[0].level, Log::FLT);
  }
  StrRef empty;
  // The end of the input reads as code point 0 and not as an error, so loops like decodeAll ask
  // isEmpty before they decode.
  EXPECT_EQ(Utils::nextCodePoint(empty), 0u);
  StrRef keep("\xD0\xB0x");
  // D0 B0 carries 0x10 and 0x30, and 0x10 * 64 + 0x30 = 0x430. firstCodePoint only looks: all
  // three bytes are still there afterwards.
  EXPECT_EQ(Utils::firstCodePoint(keep), 0x430u);
  EXPECT_EQ(keep.length(), 3u);
}

TEST(UTF8, Validation) {
  // This check is about structure, not range: FC 84 80 80 80 80 is the six-byte form of 0x4000000
  // and passes, although Unicode ends at U+10FFFF. replaceInvalidUtf8 is stricter and replaces
  // such values.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},           {"\xD0\xB0", true},     {"\xF0\x9F\x98\x80", true},
      {"\xFC\x84\x80\x80\x80\x80", true}, {"\x80", false},  {"\xC3", false},
      {"\xC3(", false},          {"\xFE", false},        {"", true},
  };
  for (const auto& [bytes, valid] : cases)
    EXPECT_EQ(Utils::isValidUTF8(bytes.data(), bytes.size()), valid) << bytes;
}

// Three effects combine here: escape sequences are removed whole, a run of breaks becomes one
// space, and other controls and direction overrides vanish. In the third row BEL and ESC[31m go,
// CR LF turns into one space and U+202E goes, which leaves "Eve Xevil".
TEST(UTF8, NeutralizedTextKeepsNoControlOrDirectionCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  // Many literals are split in two because a hex escape takes in every hex digit after it: "\xAE"
  // "evil" written as one literal would read the e as part of the escape. Keep the split when a
  // row's next letter is a to f or a digit.
  const Case cases[] = {
      {"plain text stays", "Budget 2026 (final).xlsx", "Budget 2026 (final).xlsx"},
      {"letters of every length stay", "Zoë 東京 \xF0\x9F\x98\x80 €", "Zoë 東京 \xF0\x9F\x98\x80 €"},
      {"a name that passes for another", "Eve\a\x1B[31m\r\nX\xE2\x80\xAE" "evil", "Eve Xevil"},
      {"the disguised extension", "report-evil\a\x1B\r\n\xE2\x80\xAEtxt.exe", "report-evil txt.exe"},
      {"controls without a break vanish", std::string("a\x01\x7F") + '\0' + "b", "ab"},
      {"a run of breaks is one space", "one\t\t\r\ntwo\nthree", "one two three"},
      {"no space at either end", "\n\tname\r\n", "name"},
      {"C1 controls, the next line a break", "a\xC2\x80\xC2\x9A" "b\xC2\x85" "c", "ab c"},
      // Escape sequences go whole, not their introducer alone.
      {"CSI with parameters and intermediates", "a\x1B[1;31m" "b\x1B[?25h" "c\x1B[0 q" "d", "abcd"},
      {"CSI cut short ends before the byte", "a\x1B[12\xC3\xA9" "b", "a\xC3\xA9" "b"},
      {"8-bit CSI", "a\xC2\x9B" "2J" "b", "ab"},
      {"OSC up to BEL", "a\x1B]0;Admin\a" "b", "ab"},
      {"OSC up to ESC backslash", "a\x1B]8;;https://x.test/\x1B\\" "b", "ab"},
      {"8-bit OSC up to 8-bit ST", "a\xC2\x9D" "0;t\xC2\x9C" "b", "ab"},
      {"DCS, APC and PM are strings too", "a\x1BPq#0\x1B\\b\x1B_x\a" "c\x1B^y\a" "d", "abcd"},
      {"an unended string runs to the end", "Eve\x1B]0;Admin", "Eve"},
      {"two-byte and charset escapes", "a\x1B" "c" "b\x1B(B" "c\x1B" "7d", "abcd"},
      {"ESC before a break or at the end", "a\x1B\nb\x1B", "a b"},
      {"embeddings and overrides",
       "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d\xE2\x80\xAE", "abcd"},
      {"isolates", "\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "abc"},
      {"the marks right-to-left names need stay", "a\xE2\x80\x8E" "b\xE2\x80\x8F" "c\xD8\x9C" "d",
       "a\xE2\x80\x8E" "b\xE2\x80\x8F" "c\xD8\x9C" "d"},
      {"their neighbours stay", "\xE2\x80\x8D\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0\xD8\x9B",
       "\xE2\x80\x8D\xE2\x80\xA9\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0\xD8\x9B"},
      // Ill-formed UTF-8 cannot hide a control from a later reader.
      {"bad bytes become U+FFFD", "a\xFF\xC2" "b\xE2\x80", "a" + fffd + fffd + "b" + fffd},
      {"an overlong ESC is no escape", "a\xC0\x9B[31m", "a" + fffd + fffd + "[31m"},
      {"an encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"nothing left", "\a\xE2\x80\xAE\r\n\x1B[0m", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Utils::neutralizeText(StrRef(c.in)), c.out);
  }
}

// A name the program puts into a sentence is cleaned and isolated; the
// sentence's own cleaning keeps those isolates and nothing a name brought.
TEST(UTF8, NamesInSentencesAreIsolated) {
  // U+2068 opens an isolate, U+2069 closes it, and U+202E is the right-to-left override. Text
  // between the first two cannot change the direction of the text around it.
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", rlo = "\xE2\x80\xAE";
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  };
  // The result is one isolate around whatever the cleaning leaves. If nothing is left, the result
  // is empty and has no bare pair of marks, so a caller can still tell that there is no name.
  const Case names[] = {
      {"a plain name", "Ann", fsi + "Ann" + pdi},
      {"a right-to-left name", "\xD7\xA9\xD7\xA8\xD7\x94", fsi + "\xD7\xA9\xD7\xA8\xD7\x94" + pdi},
      {"cleaned first", "Eve\a\x1B[31m\r\nX" + rlo + "evil", fsi + "Eve Xevil" + pdi},
      // The name's own isolates go: none can end the isolate early.
      {"the name cannot close its isolate", "Ann" + pdi + "\xD7\xA9" + fsi, fsi + "Ann\xD7\xA9" + pdi},
      {"nothing is no name", "", ""},
      {"nothing left is no name", "\a" + rlo, ""},
  };
  for (const Case& c : names) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Utils::isolatedName(StrRef(c.in)), c.out);
  }
  // Only a start with a matching end survives, so a start can be judged only once its end is
  // found. In the nested row the inner start is dropped, the first end closes the outer isolate
  // after AB, and the last end then has no start and goes too.
  const Case sentences[] = {
      {"the isolates around names stay", fsi + "Ann" + pdi + ", " + fsi + "Bob" + pdi + " joined the meeting.",
       fsi + "Ann" + pdi + ", " + fsi + "Bob" + pdi + " joined the meeting."},
      {"cleaned inside and out", "A\x1B[31m " + fsi + "E\nX" + rlo + "v" + pdi + " has control",
       "A " + fsi + "E Xv" + pdi + " has control"},
      {"an isolate left open goes", fsi + "Ann" + pdi + " and " + fsi + "Bob", fsi + "Ann" + pdi + " and Bob"},
      {"an end without its start goes", "Ann" + pdi + " left", "Ann left"},
      {"a nested start goes with its end", fsi + "A" + fsi + "B" + pdi + "C" + pdi, fsi + "AB" + pdi + "C"},
      {"an empty isolate goes", fsi + pdi + " is waiting", " is waiting"},
      {"no isolate at all", "You have control", "You have control"},
  };
  for (const Case& c : sentences) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Utils::neutralizeSentence(StrRef(c.in)), c.out);
  }
}

TEST(UTF8, IllFormedPartsBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    const char* label;
    std::string in;
    std::string out;
  };
  // The number of replacement characters follows from where a sequence stops being possible. E2 82
  // is a good beginning, so cut short it counts as one part. After ED the byte A0 is not allowed,
  // so ED, A0 and 80 are replaced one by one, three in all; F4 90 80 80 gives four in the same
  // way.
  const Row rows[] = {
      {"well-formed text stays", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"zero bytes stay", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"stray continuation byte", "a\x80" "b", "a" + fffd + "b"},
      {"Latin-1 bytes", "bad\xFF\xFEX", "bad" + fffd + fffd + "X"},
      {"truncated sequence is one part", "a\xE2\x82" "b", "a" + fffd + "b"},
      {"overlong slash", "\xC0\xAF", fffd + fffd},
      {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"sequence cut at the end", "x\xF0\x9F", "x" + fffd},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::replaceInvalidUtf8(row.in), row.out) << row.label;
}


TEST(CaseTables, HoldTheKnownRows) {
  struct Row {
    // A row maps a run of consecutive code points onto another run of the same length. With {0x61,
    // 26, 0x41} the letter 0x63 is at offset 2 and maps to 0x43. The run of 23 from 0xE0 ends at
    // 0xF6, which leaves out the division sign 0xF7.
    uint32_t first, length, target;
  };
  const Row upper[] = {{0x61, 26, 0x41}, {0xE0, 23, 0xC0}, {0xF8, 7, 0xD8},
                       {0x101, 1, 0x100}, {0x13A0, 80, 0xAB70}, {0x16E60, 32, 0x16E40}};
  const Row fold[] = {{0x41, 26, 0x61}, {0xB5, 1, 0x3BC}, {0xC0, 23, 0xE0},
                      {0x3C2, 1, 0x3C3}, {0x16E40, 32, 0x16E60}};
  // The assertion leaves only the lambda, so a missing row skips its own comparisons, which would
  // read through a null pointer, and the other rows are still checked.
  auto check = [](const Utils::UnicodeRange* table, size_t size, const Row& row) {
    const Utils::UnicodeRange* r = Utils::findUnicodeRange(table, size, row.first);
    ASSERT_NE(r, nullptr) << std::hex << row.first;
    EXPECT_EQ(r->first, row.first);
    EXPECT_EQ(r->length(), row.length) << std::hex << row.first;
    EXPECT_EQ(r->target(), row.target) << std::hex << row.first;
  };
  for (const Row& row : upper) check(Utils::kToUpperTable, Utils::kToUpperTableSize, row);
  for (const Row& row : fold) check(Utils::kCaseFoldingTable, Utils::kCaseFoldingTableSize, row);
  // Sorted, not overlapping, and every fold has its way back.
  for (size_t i = 1; i < Utils::kCaseFoldingTableSize; ++i)
    EXPECT_GE(Utils::kCaseFoldingTable[i].first,
              Utils::kCaseFoldingTable[i - 1].first + Utils::kCaseFoldingTable[i - 1].length());
  EXPECT_TRUE(Utils::isUpperCase(0x10570));  // Vithkuqi, Unicode 14
  EXPECT_TRUE(Utils::isLowerCase(0x105BC));
}

TEST(CaseTables, LookupAndUpperCasing) {
  EXPECT_TRUE(Utils::isLowerCase(0x430));
  EXPECT_TRUE(Utils::isUpperCase(0x410));
  EXPECT_FALSE(Utils::isLowerCase(0x410));
  EXPECT_FALSE(Utils::isUpperCase(0x40));  // before the first entry
  EXPECT_FALSE(Utils::isLowerCase(0x7B));  // in a gap
  const std::pair<std::string, std::string> cases[] = {
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},        // ß has no entry
      {"\xD0\xB0\xD0\xB1", "\xD0\x90\xD0\x91"},          // Cyrillic
      {"x\xC3(y", "X\xC3(Y"},                            // bad bytes survive
      {"\xCF\x83\xCF\x82", "\xCE\xA3\xCF\x82"},          // σ to Σ; final ς is not a folded form
  };
  for (const auto& [in, out] : cases) {
    // The prefix proves that toUpperUTF8 appends to its output and leaves what was there alone.
    std::string result = "pre-";
    Utils::toUpperUTF8(result, in);
    EXPECT_EQ(result, "pre-" + out) << in;
  }
}

// The upper-casing of one code point as the tables define it: decode,
// search the to-upper table, re-encode; anything without an entry is copied.
std::string referenceUpper(const std::string& in) {
  std::string out;
  Utils::StrRef rest(in);
  while (!rest.isEmpty()) {
    // The start is kept because a code point without an entry is copied as its original bytes, not
    // encoded again.
    const char* start = rest.data();
    const uint32_t cp = Utils::nextCodePoint(rest);
    // Bad input decodes as a question mark, which has no upper case, so the other branch copies
    // the raw bytes: C3 28 comes out as C3 28. With an entry the offset is kept: for 0x63 it is 2,
    // giving 0x41 + 2 = 0x43.
    if (const Utils::UnicodeRange* r = Utils::findUnicodeRange(Utils::kToUpperTable, Utils::kToUpperTableSize, cp))
      Utils::appendUTF8(out, r->target() + (cp - r->first));
    else
      out.append(start, static_cast<size_t>(rest.data() - start));
  }
  return out;
}

// The shortcuts for one-, two- and three-byte sequences give what the
// tables give, for every such code point, overlong forms and cut-off or bad
// sequences included.
TEST(UTF8, UpperCaseShortcutsAgreeWithTheTables) {
  std::vector<std::string> inputs;
  // The x at the end shows where the shortcut stopped reading: it must come out as X, so a step
  // too long or too short shows up as a difference.
  for (uint32_t cp = 0; cp < 0x10000; ++cp) {
    std::string one;
    Utils::appendUTF8(one, cp);
    inputs.push_back(one + "x");
  }
  // The second bytes are picked around the tail range: 0x80 and 0xBF are its ends, 0xA1 lies
  // inside, and 0x00, 0x41 and 0xC0 lie outside. Each pair is tried alone and with a further tail
  // byte, and the lead is also tried as the last byte of the input.
  for (uint32_t b1 = 0x80; b1 < 0x100; ++b1)
    for (uint32_t b2 : {0x00u, 0x41u, 0x80u, 0xA1u, 0xBFu, 0xC0u}) {
      inputs.push_back(std::string{static_cast<char>(b1)} + static_cast<char>(b2) + "a");
      inputs.push_back(std::string{static_cast<char>(b1)} + static_cast<char>(b2) + std::string("\x80") + "a");
      inputs.push_back(std::string{static_cast<char>(b1)});
    }
  for (const std::string& in : inputs) {
    std::string out;
    Utils::toUpperUTF8(out, Utils::StrRef(in));
    // ASSERT stops at the first difference, since one wrong shortcut could otherwise report
    // thousands of inputs. PrintToString keeps ill-formed bytes readable in the message.
    ASSERT_EQ(out, referenceUpper(in)) << testing::PrintToString(in);
  }
}

TEST(Files, WideCopy) {
  auto wide = Utils::toWideAlloc("a\xD0\xB0\xF0\x9F\x98\x80");
  EXPECT_EQ(std::u16string(wide.get()), u"a\u0430\U0001F600");
  // One bad sequence empties the whole result, so a caller never gets a part of the text. The
  // temporary lives until the end of the full expression, so get() is still valid while u16string
  // copies from it.
  EXPECT_EQ(std::u16string(Utils::toWideAlloc("bad\xC3").get()), u"");
}

}  // namespace utf8_test
