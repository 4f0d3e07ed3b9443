// A rectangle of the screen image in pixels.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gn {

struct ScreenRect {
  int32_t x = 0, y = 0, width = 0, height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  int32_t right() const { return x + width; }
  int32_t bottom() const { return y + height; }

  // The smallest rectangle holding both; an empty side is ignored.
  ScreenRect united(const ScreenRect& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    const int32_t l = std::min(x, other.x), t = std::min(y, other.y);
    return {l, t, std::max(right(), other.right()) - l, std::max(bottom(), other.bottom()) - t};
  }
  ScreenRect intersected(const ScreenRect& other) const {
    const int32_t l = std::max(x, other.x), t = std::max(y, other.y);
    const int32_t r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
  bool operator==(const ScreenRect&) const = default;
};

}  // namespace gn
