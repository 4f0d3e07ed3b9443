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

TEST(CommandLineText, PercentDecodingTakesOnlyTwoHexDigits) {
  EXPECT_EQ(CMD::percentDecode("a%20b%2Bc+d"), "a b+c+d");
  EXPECT_EQ(CMD::percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(CMD::percentDecode("%41%"), "A%");
}

}  // namespace
