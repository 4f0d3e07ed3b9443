// Whether two blocks of 4-byte pixels (three colour bytes, then a presence
// byte) differ beyond a colour tolerance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Utils {

struct Rect {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

// Mask 0xE0 treats colour changes up to 31 per channel as equal, 0xF0 up to
// 15 and 0xF8 up to 7. After each row of width pixels the pointers advance by
// their row skips (bytes). A present pixel against an absent one differs.
template <uint8_t ToleranceMask>
bool pixelBlocksDiffer(const uint8_t* first, const uint8_t* second, const Rect& rect,
                       int firstRowSkip, int secondRowSkip) {
  static_assert(ToleranceMask == 0xE0 || ToleranceMask == 0xF0 || ToleranceMask == 0xF8);
  const int32_t width = rect.width();
  for (int32_t y = 0; y < rect.height(); ++y) {
    // Equal rows, the common case, differ nowhere.
    if (width > 0 && std::memcmp(first, second, static_cast<size_t>(width) * 4) == 0) {
      first += static_cast<std::ptrdiff_t>(width) * 4 + firstRowSkip;
      second += static_cast<std::ptrdiff_t>(width) * 4 + secondRowSkip;
      continue;
    }
    for (int32_t x = 0; x < width; ++x, first += 4, second += 4) {
      if (second[3] == 0) {
        if (first[3] != 0) return true;
        continue;
      }
      if (first[3] == 0) return true;
      int diff = 0;
      for (int c = 0; c < 3; ++c) diff |= first[c] > second[c] ? first[c] - second[c] : second[c] - first[c];
      if (diff & ToleranceMask) return true;
    }
    first += firstRowSkip;
    second += secondRowSkip;
  }
  return false;
}

}  // namespace Utils
