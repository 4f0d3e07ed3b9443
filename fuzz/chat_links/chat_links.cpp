// The link scanner over any message text: the tokens cover the text in
// order without gaps or overlaps and never leave it, every link token starts
// with a link prefix, and the scan ends.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ucc/ui/LinkScanner.h"

namespace fuzz_chat_links {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536)
    return 0;
  const char* text = reinterpret_cast<const char*>(data);
  UCC::UI::LinkScanner scanner(text, static_cast<uint32_t>(size));
  const char* expected = text;
  size_t tokens = 0;
  while (!scanner.done()) {
    UCC::UI::LinkToken token;
    scanner.next(token);
    if (token.begin != expected || token.begin + token.length > text + size || ++tokens > size + 1) {
      std::fprintf(stderr, "token out of order or outside the text\n");
      std::abort();
    }
    if (token.isLink && strncasecmp(token.begin, "http://", 7) != 0 && strncasecmp(token.begin, "https://", 8) != 0 &&
        strncasecmp(token.begin, "www.", 4) != 0) {
      std::fprintf(stderr, "a link token without a link prefix\n");
      std::abort();
    }
    expected = token.begin + token.length;
  }
  if (expected != text + size) {
    std::fprintf(stderr, "the tokens do not cover the text\n");
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_chat_links
