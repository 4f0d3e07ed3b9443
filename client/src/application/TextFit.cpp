#include "application/TextFit.h"

#include <vector>

namespace Application {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the valid sequence at text[i], or 0 when it is not valid.
size_t sequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  size_t len;
  unsigned cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace

std::string copyTruncated(const std::string& text, size_t n) {
  if (n < 7) n = 7;
  // The characters as valid UTF-8 pieces.
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    const size_t len = sequenceLength(text, i);
    if (len == 0) {
      chars.emplace_back(kReplacement);
      ++i;
    } else {
      chars.emplace_back(text, i, len);
      i += len;
    }
  }
  const size_t keep = chars.size() < n ? chars.size() : n - 6;
  std::string out;
  for (size_t k = 0; k < keep; ++k) out += chars[k];
  if (keep < chars.size()) out += "...";
  return out;
}

}  // namespace Application
