// Non-owning text slices and the parsers that work on them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Utils {

// A pointer and a 32-bit length; owns nothing and need not be zero-terminated.
// The consuming operations move the slice's start or end, never the bytes.
class StrRef {
 public:
  static const StrRef empty;

  StrRef() = default;
  StrRef(const char* data, uint32_t length) : m_data(data), m_length(length) {}
  StrRef(const char* text)  // NOLINT: slices of literals read naturally
      : m_data(text), m_length(text ? static_cast<uint32_t>(std::strlen(text)) : 0) {}
  StrRef(const std::string& s)  // NOLINT
      : m_data(s.data()), m_length(static_cast<uint32_t>(s.size())) {}
  StrRef(std::string_view s)  // NOLINT
      : m_data(s.data()), m_length(static_cast<uint32_t>(s.size())) {}

  const char* data() const { return m_data; }
  uint32_t length() const { return m_length; }
  uint32_t size() const { return m_length; }
  bool isEmpty() const { return m_length == 0; }
  char operator[](uint32_t i) const { return m_data[i]; }
  std::string_view view() const { return {m_data, m_length}; }
  std::string str() const { return std::string(m_data, m_length); }
  bool operator==(const StrRef& o) const { return view() == o.view(); }

  int find(char c) const;
  // A count of 0 takes the characters' zero-terminated length.
  int findFirstOf(const char* chars, uint32_t count = 0) const;
  // A negative length takes the text's zero-terminated length.
  bool contains(const char* text, int length = -1) const;
  bool startsWith(const char* text) const;
  bool consume(const char* text);
  bool consumeSuffix(const char* text, int length = -1);
  bool cutAt(char c);
  StrRef before(char c) const;
  StrRef after(char c) const;
  StrRef afterText(const char* text, int length = -1) const;
  // After the last '/' or '\'; the whole slice without one or ending with one.
  StrRef fileName() const;
  void skipLeadingBlanks();
  void trimTrailingBlanks();
  // Values of maxParts below 2 mean no limit.
  void split(char separator, std::vector<StrRef>& out, bool skipEmpty = false,
             int maxParts = 0) const;

  uint32_t parseUInt() const;
  uint64_t parseUInt64() const;
  uint32_t consumeUInt();
  uint64_t consumeUInt64();
  int32_t parseInt() const;
  uint32_t parseHex() const;
  uint64_t parseHex64() const;
  // Every byte taken as a digit, unchecked.
  uint64_t toUInt64() const;
  // Every decimal digit of the slice; other characters are skipped.
  uint64_t digitsToUInt64() const;

 private:
  const char* m_data = "";
  uint32_t m_length = 0;
};

// Every byte taken as a decimal digit, unchecked, in 32 bits.
int32_t decimalToInt(const StrRef& s);

// The decimal digits of a number in a buffer of its own.
class DecimalText : public StrRef {
 public:
  explicit DecimalText(uint64_t value);
  DecimalText(const DecimalText&) = delete;
  DecimalText& operator=(const DecimalText&) = delete;

 private:
  char m_buffer[24];
};

// A current and an end position, read forward.
class TextCursor {
 public:
  TextCursor(const char* current, const char* end) : m_current(current), m_end(end) {}
  uint32_t readHex();
  uint32_t readDecimal();
  const char* current() const { return m_current; }
  const char* end() const { return m_end; }

 private:
  const char* m_current;
  const char* m_end;
};

}  // namespace Utils
