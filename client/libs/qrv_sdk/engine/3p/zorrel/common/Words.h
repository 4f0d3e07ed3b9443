// Splitting a command line into words, as slices of the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Utils {

// A reusable list of word slices owned by its caller; each split first
// empties it and keeps its slots.
class WordList {
 public:
  struct Word {
    const char* data;
    uint32_t length;
  };

  WordList() = default;
  WordList(const WordList&) = delete;
  WordList& operator=(const WordList&) = delete;
  ~WordList();

  size_t size() const { return m_used; }
  const Word& operator[](size_t i) const { return m_words[i]; }
  void clear() { m_used = 0; }
  void add(const char* data, uint32_t length);

 private:
  Word* m_words = nullptr;
  size_t m_used = 0;
  size_t m_allocated = 0;
};

// Spaces and tabs separate; a word opened by " or ' runs to the next
// unescaped quote of the same kind (backslashes stay in the word). Writes a
// zero byte over the character that ends each word.
void splitWords(char* text, WordList& words);
// The same on a slice, leaving the text unchanged.
void splitWordsOfSlice(const char* text, size_t length, WordList& words);

}  // namespace Utils
