/*
 * Pins down the exact results of the text helpers: slicing and searching, number parsing and
 * writing, the bounded cursor and printf-style appending. The tests share no state, so each can be
 * read and run alone. Much of what they fix concerns edges: no match, empty text, digits that end
 * early and the largest 64-bit value. Code that relies on these results can break if one of the
 * expectations is changed.
 */
#include "common/StrRef.h"

#include <gtest/gtest.h>

#include "common/Format.h"

using Utils::StrRef;

TEST(StrRef, SearchesAndSlices) {
  const StrRef s("key=value=more");
  EXPECT_EQ(s.find('='), 3);
  EXPECT_EQ(s.find('#'), -1);
  // The result is the earliest place in the text, not the first character of the set: the 'e' of
  // "key" is at 1.
  EXPECT_EQ(s.findFirstOf("#e"), 1);
  EXPECT_EQ(s.findFirstOf("#=", 1), -1);  // a count of 1 looks for '#' only
  EXPECT_EQ(s.findFirstOf("=#", 1), 3);
  EXPECT_TRUE(s.contains("value"));
  // The count cuts the searched text to its first 5 characters, "value".
  EXPECT_TRUE(s.contains("valueX", 5));
  EXPECT_FALSE(s.contains("valueX"));
  EXPECT_EQ(s.before('=').str(), "key");
  EXPECT_EQ(s.after('=').str(), "value=more");
  EXPECT_EQ(s.afterText("value").str(), "=more");
  // A match at the very end and no match at all both give an empty result, so afterText() alone
  // can't tell them apart. The same holds for before() when the separator comes first.
  EXPECT_TRUE(s.afterText("more").isEmpty());
  EXPECT_TRUE(s.afterText("nope").isEmpty());
  EXPECT_TRUE(StrRef("=x").before('=').isEmpty());
  EXPECT_TRUE(s.before('#').isEmpty());
  EXPECT_TRUE(s.after('#').isEmpty());
  EXPECT_TRUE(s.startsWith("key"));
  EXPECT_TRUE(s.startsWith(""));
  // An empty text starts with nothing, not even the empty prefix, while a non-empty one does start
  // with it.
  EXPECT_FALSE(StrRef("").startsWith(""));
  EXPECT_FALSE(s.startsWith("value"));
}

TEST(StrRef, ConsumingOperationsMoveTheEnds) {
  StrRef s("  \t GET /path HTTP/1.1\r\n");
  s.skipLeadingBlanks();
  s.trimTrailingBlanks();
  EXPECT_EQ(s.str(), "GET /path HTTP/1.1");
  // A failed consume leaves the text as it was, which lets callers try one prefix after another.
  EXPECT_FALSE(s.consume("POST"));
  EXPECT_TRUE(s.consume("GET "));
  EXPECT_TRUE(s.consumeSuffix(" HTTP/1.1"));
  EXPECT_FALSE(s.consumeSuffix("x"));
  EXPECT_EQ(s.str(), "/path");
  StrRef c("a;b;c");
  EXPECT_TRUE(c.cutAt(';'));
  EXPECT_EQ(c.str(), "a");
  // Only "a" is left after the first cut, so there is no separator to find.
  EXPECT_FALSE(c.cutAt(';'));

  StrRef n("123abc");
  EXPECT_EQ(n.consumeUInt(), 123u);
  EXPECT_EQ(n.str(), "abc");
  StrRef big("18446744073709551615x");
  EXPECT_EQ(big.consumeUInt64(), 18446744073709551615ull);
  EXPECT_EQ(big.str(), "x");
}

// Both kinds of slash separate, and the last of either counts. When nothing follows it, as in
// "dir/", the whole text comes back.
TEST(StrRef, FileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"dir/sub\\file.txt", "file.txt"}, {"dir/", "dir/"},   {"plain", "plain"},
      {"a\\b", "b"},                    {"/x/y.cpp", "y.cpp"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(StrRef(in).fileName().str(), out) << in;
}

TEST(StrRef, Split) {
  struct Case {
    const char* text;
    char sep;
    bool skipEmpty;
    // 0 means no limit, and 1 does not limit either: "k=v=w" still gives three parts. With 2 the
    // second part keeps the rest uncut, "v=w". Skipped empty parts don't count towards the limit,
    // so ",,a,b,c" gives "a" and "b,c". An empty piece after the last separator is not added even
    // when empty parts are kept.
    int maxParts;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a,,b,", ',', false, 0, {"a", "", "b"}},
      {"a,,b,", ',', true, 0, {"a", "b"}},
      {"k=v=w", '=', false, 2, {"k", "v=w"}},
      {"k=v=w", '=', false, 1, {"k", "v", "w"}},
      {",a", ',', false, 0, {"", "a"}},
      {",,a,b,c", ',', true, 2, {"a", "b,c"}},
      {"", ',', false, 0, {}},
      {"abc", ',', false, 0, {"abc"}},
  };
  for (const Case& c : cases) {
    std::vector<StrRef> parts{"pre"};  // appends, keeps what was there
    StrRef(c.text).split(c.sep, parts, c.skipEmpty, c.maxParts);
    std::vector<std::string> got;
    for (size_t i = 1; i < parts.size(); ++i) got.push_back(parts[i].str());
    EXPECT_EQ(parts[0].str(), "pre");
    EXPECT_EQ(got, c.expected) << c.text << " max " << c.maxParts;
  }
}

TEST(StrRef, NumberParsers) {
  EXPECT_EQ(StrRef("ff").parseHex(), 255u);
  // Parsing stops at the first character that is no digit, here 'x', so a "0x" prefix yields 0.
  EXPECT_EQ(StrRef("0xff").parseHex(), 0u);
  EXPECT_EQ(StrRef("1aBg").parseHex(), 0x1ABu);
  EXPECT_EQ(StrRef("FFFFFFFFFF").parseHex64(), 0xFFFFFFFFFFull);
  EXPECT_EQ(StrRef("42abc").parseUInt(), 42u);
  EXPECT_EQ(StrRef("").parseUInt(), 0u);
  // No digits also gives 0, the same as a real zero.
  EXPECT_EQ(StrRef("x1").parseUInt(), 0u);
  EXPECT_EQ(StrRef("12345678901").parseUInt64(), 12345678901ull);
  EXPECT_EQ(StrRef("-17").parseInt(), -17);
  EXPECT_EQ(StrRef("17-").parseInt(), 17);
  // Unlike the parsers above, this one steps over other characters and joins the digits on both
  // sides.
  EXPECT_EQ(StrRef("(555) 123-45").digitsToUInt64(), 55512345ull);
  EXPECT_EQ(StrRef("123").toUInt64(), 123ull);
  // 1 * 10 + 10 = 20: the text must be digits only for the result to mean anything.
  EXPECT_EQ(StrRef("1:").toUInt64(), 20ull);  // ':' counts as digit 10, unchecked
  EXPECT_EQ(Utils::decimalToInt("2"), 2);
  EXPECT_EQ(Utils::decimalToInt("31"), 31);
}

TEST(DecimalText, WritesDigits) {
  EXPECT_EQ(Utils::DecimalText(0).str(), "0");
  EXPECT_EQ(Utils::DecimalText(1234).str(), "1234");
  EXPECT_EQ(Utils::DecimalText(UINT64_MAX).str(), "18446744073709551615");
}

TEST(TextCursor, ReadsDigitsAndAdvances) {
  const char text[] = "1F;x65z";
  Utils::TextCursor hex(text, text + 7);
  EXPECT_EQ(hex.readHex(), 0x1Fu);
  EXPECT_EQ(*hex.current(), ';');
  Utils::TextCursor dec(text + 3, text + 7);
  EXPECT_EQ(dec.readDecimal(), 0u);  // 'x' stops it at once
  EXPECT_EQ(dec.current(), text + 3);
  // The range holds just the '6'; the '5' behind it is in memory but must not be read.
  Utils::TextCursor dec2(text + 4, text + 5);
  EXPECT_EQ(dec2.readDecimal(), 6u);  // the end bounds it
  EXPECT_EQ(dec2.current(), text + 5);
}

TEST(Format, AppendsShortAndLongTexts) {
  // The middle lengths lie around 1024 bytes, which 1023 characters and their terminator fill
  // exactly.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1022}, size_t{1023}, size_t{1024}, size_t{5000}}) {
    std::string out = "pre:";
    std::string text(n, 'y');
    Utils::format(out, "%s", text.c_str());
    EXPECT_EQ(out, "pre:" + text) << n;
  }
  std::string out;
  Utils::format(out, "%d-%s", 7, "x");
  EXPECT_EQ(out, "7-x");
}
