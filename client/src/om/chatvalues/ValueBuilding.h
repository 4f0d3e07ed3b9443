// Small helpers the chat value builders share: their maps are built key by
// key in a fixed order, each key set once, so entries are appended without
// looking for the key first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/UTF8.h"
#include "ui/engine/Value.h"

namespace OM {

// A literal key is kept without a copy.
inline void add(uie::Value& map, uie::Key key, uie::Value&& item) { map.addEntry(std::move(key), std::move(item)); }

inline uie::Value text(const std::string& utf8) { return uie::Value::fromUtf8(utf8); }
// A name or title from outside, shown without controls and direction
// characters (Utils::neutralizeText).
inline uie::Value nameText(const std::string& utf8) { return text(Utils::neutralizeText(utf8)); }

// Decimal digits of a number, at least `width` of them (zeros in front),
// written straight as UTF-16.
inline uie::Value digitsText(uint64_t number, size_t width) {
  char16_t digits[20];
  size_t n = 0;
  do {
    digits[19 - n++] = static_cast<char16_t>(u'0' + number % 10);
    number /= 10;
  } while (number);
  while (n < width && n < 20) digits[19 - n++] = u'0';
  return uie::Value(std::u16string(digits + 20 - n, n));
}

// The text of a 64-bit id or stamp: exactly 20 digits.
inline uie::Value idText(uint64_t id) { return digitsText(id, 20); }
// The text of a user id: plain decimal.
inline uie::Value uidText(uint64_t id) { return digitsText(id, 1); }

}  // namespace OM
