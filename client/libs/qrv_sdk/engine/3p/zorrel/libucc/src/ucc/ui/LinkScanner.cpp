/*
 * Cuts a text into link and plain tokens, one per call of next(). Each token begins where the last
 * one ended, so together they cover the whole text, and prev carries the last character over to
 * the next call.
 */
#include "ucc/ui/LinkScanner.h"

#include <cctype>

namespace UCC::UI {

namespace {

constexpr long kShortTail = 8;

bool isSeparator(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '.': case ',': case '!': case '?': case '(': case '[':
    case '{': case '"': case ':': case '\'':
      return true;
    default:
      return false;
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The scheme's letters in either case, "://" exactly.
bool startsWithScheme(const char* p, const char* end, const char* scheme) {
  // Only the text is lower-cased, so the scheme passed in must be in lower case.
  const char* s = scheme;
  for (; *s && *s != ':'; ++s, ++p)
    if (p >= end || std::tolower(static_cast<unsigned char>(*p)) != *s)
      return false;
  for (; *s; ++s, ++p)
    if (p >= end || *p != *s)
      return false;
  return true;
}

bool linkStarts(const char* p, const char* end) {
  if (startsWithScheme(p, end, "https://") || startsWithScheme(p, end, "http://"))
    return true;
  if (end - p < 4)
    return false;
  for (int i = 0; i < 3; ++i)
    if (p[i] != 'w' && p[i] != 'W')
      return false;
  return p[3] == '.';
}

char closingFor(char prev) {
  switch (prev) {
    case '"': return '"';
    case '\'': return '\'';
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    default: return 0;
  }
}

}  // namespace

void LinkScanner::next(LinkToken& out) {
  out.begin = pos;
  if (end - pos <= kShortTail) {
    out.isLink = false;
    pos = end;
  } else if (linkStarts(pos, end)) {
    out.isLink = true;
    const char closing = closingFor(prev);
    pos += 4;
    while (pos < end && !isBlank(*pos) && !(closing && *pos == closing))
      ++pos;
    // One final dot goes back to the text as the end of a sentence.
    if (pos[-1] == '.')
      --pos;
  } else {
    out.isLink = false;
    for (;;) {
      while (pos < end && !isSeparator(*pos))
        ++pos;
      while (pos < end && isSeparator(*pos))
        ++pos;
      if (end - pos <= kShortTail) {
        pos = end;
        break;
      }
      if (linkStarts(pos, end))
        break;
    }
  }
  out.length = static_cast<uint32_t>(pos - out.begin);
  prev = out.length ? out.begin[out.length - 1] : 0;
}

}  // namespace UCC::UI
