/*
 * Searches, cuts and parses byte slices without copying text: a result is another pointer and
 * length into the same bytes, so those bytes must outlive it. The cutting members build on the
 * searches and give an empty slice or false when nothing matches. The prefix number parsers share
 * helpers that stop at the first character that is no digit, while the whole-slice conversions run
 * over every byte. No number parser reports overflow; values wrap at their width.
 */
#include "common/StrRef.h"

#include <algorithm>

namespace Utils {

const StrRef StrRef::empty;

namespace {

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// With no digit at the front the result is 0, and only used tells that from a real "0". T is
// unsigned in each use here, so excess digits wrap: "4294967297" read in 32 bits gives 1.
template <class T>
T leadingDecimal(const char* p, uint32_t n, uint32_t* used = nullptr) {
  T v = 0;
  uint32_t i = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + static_cast<T>(p[i] - '0');
  if (used) *used = i;
  return v;
}

// A prefix is not understood: "0x1F" stops at the x and gives 0. Digits beyond the width of T push
// the earliest ones out, so "123456789" in 32 bits gives 0x23456789.
template <class T>
T leadingHex(const char* p, uint32_t n) {
  T v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) break;
    v = (v << 4) | static_cast<T>(h);
  }
  return v;
}

uint32_t textLength(const char* text, int length) {
  return length < 0 ? static_cast<uint32_t>(std::strlen(text)) : static_cast<uint32_t>(length);
}

}  // namespace

int StrRef::find(char c) const {
  // An empty slice may hold a null pointer, which memchr must not be given.
  const void* hit = m_length ? std::memchr(m_data, c, m_length) : nullptr;
  return hit ? static_cast<int>(static_cast<const char*>(hit) - m_data) : -1;
}

int StrRef::findFirstOf(const char* chars, uint32_t count) const {
  if (count == 0) count = static_cast<uint32_t>(std::strlen(chars));
  for (uint32_t i = 0; i < m_length; ++i)
    if (std::memchr(chars, m_data[i], count)) return static_cast<int>(i);
  return -1;
}

bool StrRef::contains(const char* text, int length) const {
  return view().find(std::string_view(text, textLength(text, length))) != std::string_view::npos;
}

bool StrRef::startsWith(const char* text) const {
  // An empty slice starts with nothing here, not even with "", whereas consume("") succeeds on it.
  if (m_length == 0) return false;
  return view().starts_with(text);
}

bool StrRef::consume(const char* text) {
  size_t n = std::strlen(text);
  if (!view().starts_with(std::string_view(text, n))) return false;
  m_data += n;
  m_length -= static_cast<uint32_t>(n);
  return true;
}

bool StrRef::consumeSuffix(const char* text, int length) {
  uint32_t n = textLength(text, length);
  if (!view().ends_with(std::string_view(text, n))) return false;
  m_length -= n;
  return true;
}

bool StrRef::cutAt(char c) {
  int i = find(c);
  if (i < 0) return false;
  m_length = static_cast<uint32_t>(i);
  return true;
}

StrRef StrRef::before(char c) const {
  int i = find(c);
  // A separator at index 0 and a missing one both give an empty slice; callers that must tell them
  // apart need find.
  if (i <= 0) return StrRef();
  return StrRef(m_data, static_cast<uint32_t>(i));
}

StrRef StrRef::after(char c) const {
  int i = find(c);
  if (i < 0) return StrRef();
  return StrRef(m_data + i + 1, m_length - static_cast<uint32_t>(i) - 1);
}

StrRef StrRef::afterText(const char* text, int length) const {
  uint32_t n = textLength(text, length);
  size_t at = view().find(std::string_view(text, n));
  if (at == std::string_view::npos) return StrRef();
  size_t from = at + n;
  // Text found at the very end gives the same empty slice as text not found.
  if (from >= m_length) return StrRef();
  return StrRef(m_data + from, m_length - static_cast<uint32_t>(from));
}

StrRef StrRef::fileName() const {
  size_t at = view().find_last_of("/\\");
  if (at == std::string_view::npos || at + 1 == m_length) return *this;
  return StrRef(m_data + at + 1, m_length - static_cast<uint32_t>(at) - 1);
}

void StrRef::skipLeadingBlanks() {
  while (m_length && isBlank(*m_data)) {
    ++m_data;
    --m_length;
  }
}

void StrRef::trimTrailingBlanks() {
  while (m_length && isBlank(m_data[m_length - 1])) --m_length;
}

void StrRef::split(char separator, std::vector<StrRef>& out, bool skipEmpty,
                   int maxParts) const {
  const char* p = m_data;
  const char* end = m_data + m_length;
  int parts = 0;
  // An empty remainder adds no part, even without skipEmpty: "a," gives just "a", and an empty
  // slice gives nothing.
  while (p < end) {
    // The last allowed part takes the rest with its separators: "a,b,c" with maxParts 2 gives "a"
    // and "b,c". Skipped empty parts do not count towards the limit.
    if (maxParts >= 2 && parts == maxParts - 1) {
      out.emplace_back(p, static_cast<uint32_t>(end - p));
      return;
    }
    const char* sep = static_cast<const char*>(std::memchr(p, separator, end - p));
    if (!sep) {
      out.emplace_back(p, static_cast<uint32_t>(end - p));
      return;
    }
    if (sep > p || !skipEmpty) {
      out.emplace_back(p, static_cast<uint32_t>(sep - p));
      ++parts;
    }
    p = sep + 1;
  }
}

uint32_t StrRef::parseUInt() const { return leadingDecimal<uint32_t>(m_data, m_length); }
uint64_t StrRef::parseUInt64() const { return leadingDecimal<uint64_t>(m_data, m_length); }

uint32_t StrRef::consumeUInt() {
  uint32_t used = 0;
  uint32_t v = leadingDecimal<uint32_t>(m_data, m_length, &used);
  m_data += used;
  m_length -= used;
  return v;
}

uint64_t StrRef::consumeUInt64() {
  uint32_t used = 0;
  uint64_t v = leadingDecimal<uint64_t>(m_data, m_length, &used);
  m_data += used;
  m_length -= used;
  return v;
}

int32_t StrRef::parseInt() const {
  // Negating in unsigned arithmetic lets "-2147483648" reach the lowest value without signed
  // overflow. A lone "-" gives 0, and so does "+5", as a plus sign is not accepted.
  if (m_length && m_data[0] == '-')
    return static_cast<int32_t>(0u - leadingDecimal<uint32_t>(m_data + 1, m_length - 1));
  return static_cast<int32_t>(leadingDecimal<uint32_t>(m_data, m_length));
}

uint32_t StrRef::parseHex() const { return leadingHex<uint32_t>(m_data, m_length); }
uint64_t StrRef::parseHex64() const { return leadingHex<uint64_t>(m_data, m_length); }

uint64_t StrRef::toUInt64() const {
  uint64_t v = 0;
  // A byte that is no digit adds its distance from '0', so "1:" gives 10 + 10 = 20; the caller
  // must know that the slice holds digits only.
  for (uint32_t i = 0; i < m_length; ++i)
    v = v * 10 + static_cast<uint64_t>(static_cast<int64_t>(m_data[i] - '0'));
  return v;
}

uint64_t StrRef::digitsToUInt64() const {
  uint64_t v = 0;
  // Grouping characters drop out this way: "1,234" gives 1234.
  for (uint32_t i = 0; i < m_length; ++i)
    if (m_data[i] >= '0' && m_data[i] <= '9') v = v * 10 + static_cast<uint64_t>(m_data[i] - '0');
  return v;
}

// A sign is not recognised either: the '-' of "-5" counts as -3, which makes the result -25.
int32_t decimalToInt(const StrRef& s) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < s.length(); ++i)
    v = v * 10 + static_cast<uint32_t>(static_cast<int32_t>(s[i] - '0'));
  return static_cast<int32_t>(v);
}

DecimalText::DecimalText(uint64_t value) {
  char* end = m_buffer + sizeof m_buffer;
  char* p = end;
  // Digits come out lowest first, so they are written backwards from the buffer's end. Testing
  // after the first digit makes 0 give "0"; the largest value has 20 digits and fits the 24 bytes.
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  // The slice points into this object's own buffer, which is why copying is deleted. No zero
  // follows the digits, so use them with length().
  static_cast<StrRef&>(*this) = StrRef(p, static_cast<uint32_t>(end - p));
}

// Stops on the first character that is no hex digit without passing it, so the caller steps over
// separators. If current() has not moved, there was no digit.
uint32_t TextCursor::readHex() {
  uint32_t v = 0;
  for (int h; m_current < m_end && (h = hexValue(*m_current)) >= 0; ++m_current)
    v = (v << 4) | static_cast<uint32_t>(h);
  return v;
}

uint32_t TextCursor::readDecimal() {
  uint32_t v = 0;
  for (; m_current < m_end && *m_current >= '0' && *m_current <= '9'; ++m_current)
    v = v * 10 + static_cast<uint32_t>(*m_current - '0');
  return v;
}

}  // namespace Utils
