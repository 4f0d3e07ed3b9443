#include "common/Words.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Utils {

WordList::~WordList() { std::free(m_words); }

void WordList::add(const char* data, uint32_t length) {
  if (m_used == m_allocated) {
    auto* grown = static_cast<Word*>(std::realloc(m_words, (m_allocated + 1) * sizeof(Word)));
    if (!grown) throw std::bad_alloc();
    m_words = grown;
    ++m_allocated;
  }
  m_words[m_used++] = {data, length};
}

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t'; }

// Shared by both forms; terminate, when set, writes the zero bytes.
void split(char* mutableText, const char* text, size_t length, WordList& words) {
  words.clear();
  size_t i = 0;
  auto terminateAt = [&](size_t at) {
    if (mutableText && at < length) mutableText[at] = 0;
  };
  while (i < length) {
    while (i < length && isSeparator(text[i])) ++i;
    if (i >= length) break;
    const char quote = text[i];
    if (quote == '"' || quote == '\'') {
      const size_t start = ++i;
      // A backslash hides the next character from the search, except the one
      // right after the opening quote.
      while (i < length && text[i] != quote) {
        if (text[i] == '\\' && i > start && i + 1 < length) ++i;
        ++i;
      }
      words.add(text + start, static_cast<uint32_t>(i - start));
      if (i < length) {
        terminateAt(i);
        ++i;
      }
      continue;
    }
    const size_t start = i;
    while (i < length && !isSeparator(text[i])) ++i;
    words.add(text + start, static_cast<uint32_t>(i - start));
    if (i < length) {
      terminateAt(i);
      ++i;
    }
  }
}

}  // namespace

void splitWords(char* text, WordList& words) { split(text, text, std::strlen(text), words); }

void splitWordsOfSlice(const char* text, size_t length, WordList& words) {
  split(nullptr, text, length, words);
}

}  // namespace Utils
