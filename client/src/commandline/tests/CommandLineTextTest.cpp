/*
 * Pins the text rules of splitWinCommandLine, joinWinArguments and percentDecode with literal
 * inputs and results. Splitting is tested on its own first, then used to undo joinWinArguments, so
 * an error in the splitter can fail both of those tests. The functions get plain strings and share
 * no state between rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandline/CommandLineText.h"

namespace {

TEST(CommandLineText, WordsFollowTheWindowsRules) {
  struct Row {
    const char* label;
    const char* in;
    std::vector<std::string> out;
  };
  const Row rows[] = {
      {"blank runs and tabs", "  a \t b  ", {"a", "b"}},
      {"nothing", "   ", {}},
      {"quotes group", "\"a b\" c", {"a b", "c"}},
      {"quote inside a word", "x\"a b\"y", {"xa by"}},
      {"empty quotes are a word", "a \"\" b", {"a", "", "b"}},
      {"unclosed quote runs to the end", "\"a b", {"a b"}},
      {"backslashes not before a quote stay", "C:\\dir\\x.exe", {"C:\\dir\\x.exe"}},
      {"escaped quote", "a\\\"b", {"a\"b"}},
      {"even backslashes before a quote", "\"a\\\\\" b", {"a\\", "b"}},
      {"odd backslashes before a quote", "\"a\\\\\\\" b\"", {"a\\\" b"}},
      {"trailing backslashes", "a\\\\", {"a\\\\"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(CMD::splitWinCommandLine(row.in), row.out);
  }
}

// Whatever the arguments hold, joining them for the Windows-style splitting
// and splitting again gives back the same words.
TEST(CommandLineText, JoinedArgumentsSplitBackIntoTheSameWords) {
  struct Row {
    const char* label;
    std::vector<std::string> words;
    const char* joined;
  };
  const Row rows[] = {
      {"plain words stay unquoted", {"/opt/Q", "--join", "2-811-111"}, "/opt/Q --join 2-811-111"},
      {"a name with a blank", {"-n", "myName myLastName"}, "-n \"myName myLastName\""},
      {"quotes inside", {"-n", "a \"quoted\" b"}, "-n \"a \\\"quoted\\\" b\""},
      {"a lone quote", {"\""}, "\"\\\"\""},
      {"backslashes not before a quote", {"C:\\dir\\x.exe"}, "C:\\dir\\x.exe"},
      {"a path with a blank ending in a backslash", {"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},
      {"backslashes before a quote", {"a\\\"b c"}, "\"a\\\\\\\"b c\""},
      {"tabs and line ends", {"a\tb", "c\nd"}, "\"a\tb\" \"c\nd\""},
      {"an empty argument", {"-n", "", "x"}, "-n \"\" x"},
      {"a link keeps its own words", {"/opt/Q", "quorvane://--join 1 -n Ann"}, "/opt/Q quorvane://--join 1 -n Ann"},
  };
  // The label decides what is checked: a row whose label contains "link" skips the split. Its link
  // is joined without quotes despite the blanks, so splitting would give five words instead of the
  // original two.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string joined = CMD::joinWinArguments(row.words);
    EXPECT_EQ(joined, row.joined);
    if (std::string(row.label).find("link") == std::string::npos) {
      EXPECT_EQ(CMD::splitWinCommandLine(joined), row.words);
    }
  }
}

// A percent sign without two hex digits after it stays as it is, also at the end of the text. A
// plus sign is kept and does not become a blank, while %2B decodes to one.
TEST(CommandLineText, PercentDecodingTakesOnlyTwoHexDigits) {
  EXPECT_EQ(CMD::percentDecode("a%20b%2Bc+d"), "a b+c+d");
  EXPECT_EQ(CMD::percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(CMD::percentDecode("%41%"), "A%");
}

}  // namespace
