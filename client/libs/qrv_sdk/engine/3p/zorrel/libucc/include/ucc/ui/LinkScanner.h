// Cuts a message text into consecutive tokens, each a web link or a run of
// other text, without copying and without allocating. A link starts with
// "http://" or "https://" (the scheme's letters in either case) or with
// "www." (likewise), at the start of the text or right after a separator,
// and needs more than 8 bytes to the end of the text.
//
// Threads: a value type; the scanned text must outlive the tokens.
#pragma once

#include <cstdint>

namespace UCC::UI {

struct LinkToken {
  const char* begin = nullptr;
  uint32_t length = 0;
  bool isLink = false;
};

class LinkScanner {
 public:
  LinkScanner(const char* text, uint32_t length) : pos(text), end(text + length) {}

  // The next token; call while !done().
  void next(LinkToken& out);
  bool done() const { return pos >= end; }

  const char* pos;
  const char* end;
  // The last byte of the previous token; 0 before the first and after an
  // empty one.
  char prev = 0;
};

}  // namespace UCC::UI
