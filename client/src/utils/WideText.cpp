/*
 * Converts between UTF-8 and wide text one code point at a time, without the C locale. Decoding
 * gathers the payload bits of a sequence first and judges the finished value afterwards; encoding
 * swaps a bad value for U+FFFD before the byte writer sees it. Neither direction keeps state
 * between calls.
 */
#include "utils/WideText.h"

#include <cstdint>

namespace Utils {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Checks neither surrogates nor the upper limit, so the caller must have replaced such values.
// U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    int extra = 0;
    char32_t cp = 0;
    // Smallest value that needs this sequence length. C0 80 decodes to 0, which is below 0x80, and
    // is thereby caught as overlong.
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    for (; j < text.size() && j <= i + extra; ++j) {
      const auto c = static_cast<uint8_t>(text[j]);
      // Leaves j on the byte that does not continue the sequence, so E2 41 gives U+FFFD and then a
      // normal "A".
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    // A truncated sequence, an overlong form, a surrogate or a value past
    // U+10FFFF is replaced as a whole; the next byte starts afresh.
    if (j != i + 1 + extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += static_cast<wchar_t>(kReplacement);
      i = j;
      continue;
    }
    out += static_cast<wchar_t>(cp);
    i = j;
  }
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  const size_t zero = text.find(L'\0');
  if (zero != std::wstring_view::npos) text = text.substr(0, zero);
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto cp = static_cast<char32_t>(w);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    appendUtf8(out, cp);
  }
  return out;
}

}  // namespace Utils
