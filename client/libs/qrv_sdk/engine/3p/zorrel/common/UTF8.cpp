#include "common/UTF8.h"

#include <algorithm>

#include "common/Logger.h"

namespace Utils {

namespace {

int snippetLength(const char* start, const char* end) {
  return static_cast<int>(std::min<ptrdiff_t>(10, end - start));
}

// Reads the continuation bytes of a sequence whose lead byte was just dropped
// from text; always drops exactly `count` bytes when that many remain.
uint32_t utf8ReadTail(StrRef& text, const char* lead, uint32_t value, uint32_t count) {
  if (text.length() < count) {
    LOG_FLT("Not enought data for UTF8 char (need %u, have %u)", count, text.length());
    text = StrRef(text.data() + text.length(), 0);
    return '?';
  }
  const char* tail = text.data();
  const char* end = text.data() + text.length();
  text = StrRef(tail + count, text.length() - count);
  for (uint32_t i = 0; i < count; ++i) {
    auto b = static_cast<uint8_t>(tail[i]);
    if ((b & 0xC0) != 0x80) {
      LOG_FLT("Bad UTF8 tail char 0x%02x [%.*s]", b, snippetLength(lead, end), lead);
      return '?';
    }
    value = (value << 6) | (b & 0x3F);
  }
  return value;
}

}  // namespace

uint32_t nextCodePoint(StrRef& text) {
  if (text.isEmpty()) return 0;
  const char* lead = text.data();
  const char* end = text.data() + text.length();
  auto b = static_cast<uint8_t>(*lead);
  text = StrRef(lead + 1, text.length() - 1);
  if (b < 0x80) return b;
  if (b >= 0xC0 && b <= 0xDF) return utf8ReadTail(text, lead, b & 0x1F, 1);
  if (b >= 0xE0 && b <= 0xEF) return utf8ReadTail(text, lead, b & 0x0F, 2);
  if (b >= 0xF0 && b <= 0xF7) return utf8ReadTail(text, lead, b & 0x07, 3);
  if (b >= 0xF8 && b <= 0xFB) return utf8ReadTail(text, lead, b & 0x03, 4);
  if (b >= 0xFC && b <= 0xFD) return utf8ReadTail(text, lead, b & 0x01, 5);
  LOG_FLT("Bad UTF8 first char 0x%02x [%.*s]", b, snippetLength(lead, end), lead);
  return '?';
}

uint32_t firstCodePoint(const StrRef& text) {
  StrRef copy = text;
  return nextCodePoint(copy);
}

int appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return 1;
  }
  int count;
  uint8_t lead;
  if (cp < 0x800) {
    count = 1, lead = 0xC0;
  } else if (cp <= 0xFFFF) {
    count = 2, lead = 0xE0;
  } else if (cp <= 0x1FFFFF) {
    count = 3, lead = 0xF0;
  } else if (cp <= 0x3FFFFFF) {
    count = 4, lead = 0xF8;
  } else if (cp <= 0x7FFFFFFF) {
    count = 5, lead = 0xFC;
  } else {
    return 0;
  }
  out.push_back(static_cast<char>(lead | (cp >> (6 * count))));
  for (int i = count - 1; i >= 0; --i)
    out.push_back(static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F)));
  return count + 1;
}

bool isValidUTF8(const char* data, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  const auto* end = p + length;
  while (p < end) {
    uint8_t b = *p++;
    if (b < 0x80) continue;
    size_t tail;
    if ((b & 0xE0) == 0xC0) tail = 1;
    else if ((b & 0xF0) == 0xE0) tail = 2;
    else if ((b & 0xF8) == 0xF0) tail = 3;
    else if ((b & 0xFC) == 0xF8) tail = 4;
    else if ((b & 0xFE) == 0xFC) tail = 5;
    else return false;
    if (static_cast<size_t>(end - p) < tail) return false;
    for (size_t i = 0; i < tail; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += tail;
  }
  return true;
}

const UnicodeRange* findUnicodeRange(const UnicodeRange* table, size_t count, uint32_t cp) {
  if (count == 0 || cp < table[0].first) return nullptr;
  // The last entry whose first code point is not above cp.
  const UnicodeRange* it = std::upper_bound(
      table, table + count, cp, [](uint32_t c, const UnicodeRange& r) { return c < r.first; });
  const UnicodeRange* candidate = it - 1;
  return cp - candidate->first < candidate->length() ? candidate : nullptr;
}

bool isLowerCase(uint32_t cp) {
  return findUnicodeRange(kToUpperTable, kToUpperTableSize, cp) != nullptr;
}

bool isUpperCase(uint32_t cp) {
  return findUnicodeRange(kCaseFoldingTable, kCaseFoldingTableSize, cp) != nullptr;
}

namespace {

// The upper-case forms of the code points of one and two UTF-8 bytes, and
// which blocks of 64 three-byte code points hold any lower-case letter,
// taken from kToUpperTable once, so that the common scripts, and the
// scripts without case, need no search.
struct SmallUpper {
  static constexpr uint32_t kLimit = 0x800;
  SmallUpper() {
    for (uint32_t cp = 0; cp < kLimit; ++cp) {
      const UnicodeRange* r = findUnicodeRange(kToUpperTable, kToUpperTableSize, cp);
      map[cp] = r ? r->target() + (cp - r->first) : cp;
    }
    for (size_t i = 0; i < kToUpperTableSize; ++i) {
      const UnicodeRange& r = kToUpperTable[i];
      for (uint32_t cp = r.first; cp < r.first + r.length() && cp < 0x10000; ++cp)
        casedBlocks[cp >> 12] |= uint64_t{1} << ((cp >> 6) & 63);
    }
  }
  bool mayHaveCase(uint32_t cp) const { return (casedBlocks[cp >> 12] >> ((cp >> 6) & 63)) & 1; }
  uint32_t map[kLimit];
  uint64_t casedBlocks[16] = {};
};

const SmallUpper& smallUpper() {
  static const SmallUpper table;
  return table;
}

}  // namespace

void toUpperUTF8(std::string& out, const StrRef& text) {
  const SmallUpper& small = smallUpper();
  out.reserve(out.size() + text.length());
  const char* p = text.data();
  const char* const end = p + text.length();
  while (p < end) {
    const auto b = static_cast<uint8_t>(*p);
    if (b < 0x80) {
      out.push_back(static_cast<char>(small.map[b]));
      ++p;
      continue;
    }
    if ((b & 0xE0) == 0xC0 && end - p >= 2 && (static_cast<uint8_t>(p[1]) & 0xC0) == 0x80) {
      const uint32_t cp = (static_cast<uint32_t>(b & 0x1F) << 6) | (static_cast<uint8_t>(p[1]) & 0x3F);
      const uint32_t upper = small.map[cp];
      if (upper == cp)
        out.append(p, 2);
      else
        appendUTF8(out, upper);
      p += 2;
      continue;
    }
    if ((b & 0xF0) == 0xE0 && end - p >= 3 && (static_cast<uint8_t>(p[1]) & 0xC0) == 0x80 &&
        (static_cast<uint8_t>(p[2]) & 0xC0) == 0x80) {
      const uint32_t cp = (static_cast<uint32_t>(b & 0x0F) << 12) |
                          (static_cast<uint32_t>(static_cast<uint8_t>(p[1]) & 0x3F) << 6) |
                          (static_cast<uint8_t>(p[2]) & 0x3F);
      if (!small.mayHaveCase(cp)) {
        out.append(p, 3);
        p += 3;
        continue;
      }
    }
    // Longer sequences and bad bytes: decode, search, re-encode or copy.
    StrRef rest(p, static_cast<uint32_t>(end - p));
    const uint32_t cp = nextCodePoint(rest);
    if (const UnicodeRange* r = findUnicodeRange(kToUpperTable, kToUpperTableSize, cp))
      appendUTF8(out, r->target() + (cp - r->first));
    else
      out.append(p, static_cast<size_t>(rest.data() - p));
    p = rest.data();
  }
}

namespace {

// The length of the well-formed UTF-8 sequence at the front of p (Unicode's
// table of well-formed byte sequences: no overlong form, surrogate or value
// beyond U+10FFFF), or 0; *bad is then the length of the maximal ill-formed
// part there, at least 1.
size_t wellFormedAt(const uint8_t* p, const uint8_t* end, size_t* bad) {
  const uint8_t lead = p[0];
  if (lead < 0x80) return 1;
  // The sequence's length and the range of its second byte.
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xEE && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  size_t good = length ? 1 : 0;
  while (good && good < length && p + good < end) {
    const uint8_t c = p[good];
    if (good == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
    ++good;
  }
  if (length && good == length) return length;
  *bad = good ? good : 1;
  return 0;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// ECMA-48's byte classes inside a control sequence.
bool isParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

// The end of a control sequence's parameters and intermediates and its
// final byte, from p on. One cut short by another byte ends before it.
const uint8_t* controlSequenceEnd(const uint8_t* p, const uint8_t* end) {
  while (p < end && isParameter(*p)) ++p;
  while (p < end && isIntermediate(*p)) ++p;
  if (p < end && *p >= 0x40 && *p <= 0x7E) ++p;
  return p;
}

// The end of a control string (an operating system command and its kin)
// from p on: after BEL, ESC "\" or U+009C, else the end of the text, as a
// terminal would take everything until one of them.
const uint8_t* controlStringEnd(const uint8_t* p, const uint8_t* end) {
  for (; p < end; ++p) {
    if (*p == 0x07) return p + 1;
    if (end - p >= 2 && ((p[0] == 0x1B && p[1] == '\\') || (p[0] == 0xC2 && p[1] == 0x9C))) return p + 2;
  }
  return end;
}

// The bytes of what neutralizeText removes at the front of p (a character
// or a whole escape sequence), or 0; *spacing is set when it stands for a
// space.
size_t removedAt(const uint8_t* p, const uint8_t* end, bool* spacing) {
  const size_t left = static_cast<size_t>(end - p);
  const uint8_t b = p[0];
  *spacing = false;
  if (b == 0x1B) {
    if (left == 1) return 1;
    const uint8_t next = p[1];
    if (next == '[') return static_cast<size_t>(controlSequenceEnd(p + 2, end) - p);
    if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_')
      return static_cast<size_t>(controlStringEnd(p + 2, end) - p);
    // Intermediates and a final byte: "ESC c", "ESC ( B" and the like.
    const uint8_t* q = p + 1;
    while (q < end && isIntermediate(*q)) ++q;
    if (q < end && *q >= 0x30 && *q <= 0x7E) return static_cast<size_t>(q + 1 - p);
    return 1;  // ESC before something no escape holds: that goes its own way
  }
  if (b < 0x20 || b == 0x7F) {
    *spacing = b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
    return 1;
  }
  if (left >= 2 && b == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) {  // C1
    switch (p[1]) {
      case 0x9B:  // the 8-bit control sequence introducer
        return static_cast<size_t>(controlSequenceEnd(p + 2, end) - p);
      case 0x90:
      case 0x98:
      case 0x9D:
      case 0x9E:
      case 0x9F:  // the 8-bit introducers of control strings
        return static_cast<size_t>(controlStringEnd(p + 2, end) - p);
      default:
        *spacing = p[1] == 0x85;  // the next line
        return 2;
    }
  }
  if (left >= 3 && b == 0xE2) {
    if (p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAE) return 3;  // embeddings, overrides
    if (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9) return 3;  // isolates
  }
  return 0;
}

// Appends the character at p, or U+FFFD for the ill-formed bytes there;
// returns what follows them.
const uint8_t* appendCharacter(const uint8_t* p, const uint8_t* end, std::string& out) {
  size_t bad = 0;
  const size_t length = wellFormedAt(p, end, &bad);
  if (!length) {
    out += kReplacement;
    return p + bad;
  }
  out.append(reinterpret_cast<const char*>(p), length);
  return p + length;
}

}  // namespace

std::string neutralizeText(const StrRef& text) {
  std::string out;
  out.reserve(text.length());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.length();
  bool space = false;  // the run being removed holds a break
  while (p < end) {
    bool spacing = false;
    const size_t n = removedAt(p, end, &spacing);
    if (n) {
      space = space || spacing;
      p += n;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    p = appendCharacter(p, end, out);
  }
  return out;
}

namespace {

constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";

}  // namespace

std::string isolatedName(const StrRef& name) {
  std::string clean = neutralizeText(name);
  if (clean.empty()) return clean;
  std::string out;
  out.reserve(clean.size() + kFirstStrongIsolate.size() + kPopDirectionalIsolate.size());
  out.append(kFirstStrongIsolate).append(clean).append(kPopDirectionalIsolate);
  return out;
}

std::string neutralizeSentence(const StrRef& text) {
  const std::string_view all(text.data(), text.length());
  std::string out;
  out.reserve(all.size());
  size_t from = 0;
  while (from < all.size()) {
    const size_t open = all.find(kFirstStrongIsolate, from);
    const size_t close =
        open == std::string_view::npos ? open : all.find(kPopDirectionalIsolate, open + kFirstStrongIsolate.size());
    if (close == std::string_view::npos) {
      out += neutralizeText(all.substr(from));
      break;
    }
    out += neutralizeText(all.substr(from, open - from));
    const size_t inside = open + kFirstStrongIsolate.size();
    out += isolatedName(all.substr(inside, close - inside));
    from = close + kPopDirectionalIsolate.size();
  }
  return out;
}

std::string replaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    p = appendCharacter(p, end, out);
  }
  return out;
}

}  // namespace Utils
