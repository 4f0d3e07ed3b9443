// The link preview's reading of a page: the input's first line is the
// reply's content type (an empty line: none), the rest the body. Whatever
// the bytes, the page is scanned without a crash, each value is
// well-formed UTF-8 without NUL, and a body taken in chunks, as a
// transfer delivers it and stopped at the cap, gives the same values as
// the body taken whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/UTF8.h"
#include "support/QuietLog.h"
#include "ucc/ui/OGPage.h"

namespace fuzz_og_page {

struct Values {
  bool html = false;
  std::string charset, title, ogTitle, ogDescription, ogImage;
  bool operator==(const Values& o) const {
    return html == o.html && charset == o.charset && title == o.title && ogTitle == o.ogTitle &&
           ogDescription == o.ogDescription && ogImage == o.ogImage;
  }
};

void checkText(const std::string& value) {
  if (!Utils::isValidUTF8(value.data(), value.size()) || value.find('\0') != std::string::npos) {
    std::fprintf(stderr, "a value is not clean UTF-8\n");
    std::abort();
  }
}

Values read(const std::string* type, const std::string& body, size_t chunk) {
  UCC::UI::OGPage page("http://fuzz.test/");
  Values v;
  v.html = page.takeContentType(type);
  if (!v.html)
    return v;
  std::string received;
  for (size_t at = 0; at < body.size(); at += chunk) {
    received.append(body, at, chunk);
    if (!page.underCap(received.size()))
      break;
  }
  page.scan(received.data(), received.size());
  v.charset = page.charset;
  v.title = page.title;
  v.ogTitle = page.ogTitle;
  v.ogDescription = page.ogDescription;
  v.ogImage = page.ogImage;
  return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nl = input.find('\n');
  const std::string type = nl == std::string::npos ? input : input.substr(0, nl);
  const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);
  const std::string* typeOrNone = type.empty() ? nullptr : &type;
  const Values whole = read(typeOrNone, body, body.size() + 1);
  for (const std::string* v : {&whole.title, &whole.ogTitle, &whole.ogDescription, &whole.ogImage})
    checkText(*v);
  const size_t chunk = 1 + (size % 4093);
  if (!(read(typeOrNone, body, chunk) == whole)) {
    std::fprintf(stderr, "chunks and the whole body differ\n");
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_og_page
