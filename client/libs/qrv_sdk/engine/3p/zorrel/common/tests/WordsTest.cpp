#include "common/Words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace words_test {

std::vector<std::string> words(const Utils::WordList& list) {
  std::vector<std::string> out;
  for (size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i].data, list[i].length);
  return out;
}

TEST(Words, SplitRules) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"log_setmask  1f", {"log_setmask", "1f"}},
      {"repeat 'a b' c", {"repeat", "a b", "c"}},
      {"say \"unclosed rest", {"say", "unclosed rest"}},
      {"\"\" x", {"", "x"}},
      {"a\"b c", {"a\"b", "c"}},
      {"\"esc\\\"aped\" next", {"esc\\\"aped", "next"}},
      {"'\\' x'", {"\\", "x'"}},  // a backslash right after the quote hides nothing
      {"\"ab\"cd", {"ab", "cd"}},
      {"\t line\nbreak ", {"line\nbreak"}},
      {"", {}},
      {" \t ", {}},
  };
  Utils::WordList list;  // reused across lines
  for (const Case& c : cases) {
    Utils::splitWordsOfSlice(c.text, std::strlen(c.text), list);
    EXPECT_EQ(words(list), c.expected) << c.text;
    std::string copy = c.text;
    Utils::splitWords(copy.data(), list);
    EXPECT_EQ(words(list), c.expected) << c.text;
    // Each word is also a zero-terminated string.
    for (size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(std::strlen(list[i].data), list[i].length) << c.text;
  }
}

TEST(Words, WordAtTheEndWritesNothingBeyondTheText) {
  // The buffer is exactly the text and its terminator; ASan flags any write
  // past it.
  const char text[] = "one two";
  auto* exact = new char[sizeof text];
  std::memcpy(exact, text, sizeof text);
  Utils::WordList list;
  Utils::splitWords(exact, list);
  EXPECT_EQ(words(list), (std::vector<std::string>{"one", "two"}));
  delete[] exact;
}

}  // namespace words_test
