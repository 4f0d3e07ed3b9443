/*
 * Draws strokes and erasures into a row-by-row array of 32-bit pixels whose top byte is alpha.
 * Graphics::segment walks a line step by step, stamp lays the brush's coverage mask at a step, and
 * blend mixes the pen colour into the pixel below; the eraser replaces pixels instead. Coordinates
 * are 64-bit and are clipped against the image before Image::at, which does no bounds check of its
 * own. Drawing and filling set Image::modified. arrowBitmap stands apart and returns a buffer of
 * its own.
 */
#include "libglintor/WhiteBoardGraphics.h"

#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace WhiteBoard {

// Negative sizes become 0. The buffer only grows, so after shrinking it holds more than width x
// height pixels, and code must take the extent from width() and height(), not from the vector. The
// row length may have changed, which makes the old pixels meaningless, so the background is
// written over the whole picture.
void Image::resize(int32_t width, int32_t height) {
  m_width = std::max(width, 0);
  m_height = std::max(height, 0);
  const size_t needed = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  if (needed > m_pixels.size()) m_pixels.resize(needed);
  fill();
}

void Image::fill() {
  const size_t n = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  const uint8_t b = static_cast<uint8_t>(m_background);
  // memset repeats a single byte, so the fast path needs all four bytes of the background equal:
  // 0xFFFFFFFF qualifies, 0xFF000000 does not.
  if ((m_background >> 8 & 0xFF) == b && (m_background >> 16 & 0xFF) == b && (m_background >> 24) == b)
    std::memset(m_pixels.data(), b, n * 4);
  else
    std::fill(m_pixels.begin(), m_pixels.begin() + static_cast<std::ptrdiff_t>(n), m_background);
  modified = true;
}

// The size is the diameter rounded up, so 3.8 gives a 4 x 4 mask. Up to size 2 the mask stays
// solid.
Brush::Brush(double diameter, uint32_t c) : colour(c), size(static_cast<int32_t>(std::ceil(diameter))) {
  mask.assign(static_cast<size_t>(size) * static_cast<size_t>(size), 255);
  if (size <= 2) return;
  const double r = diameter / 2, r2 = r * r;
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      // Coverage is estimated from the cell's four corners: each adds its squared distance from
      // the rim to in or to out. For diameter 3.8 (r2 = 3.61) the top left cell has in = 1.99 and
      // out = 5.23, which gives floor(255 * 1.99 / 7.22) = 70.
      double in = 0, out = 0;
      for (auto [cx, cy] : {std::pair{j, i}, {j + 1, i}, {j, i + 1}, {j + 1, i + 1}}) {
        const double d2 = (cx - r) * (cx - r) + (cy - r) * (cy - r);
        in += std::max(0.0, r2 - d2);
        out += std::max(0.0, d2 - r2);
      }
      uint8_t& m = mask[static_cast<size_t>(i * size + j)];
      if (out == 0) m = 255;
      else if (in == 0) m = 0;
      else m = static_cast<uint8_t>(std::min(255.0, std::floor(255 * in / (in + out))));
    }
  }
}

// The weight a takes the place of c's own alpha, except at 255 and above, where c is returned
// whole.
uint32_t blend(uint32_t c, uint32_t a, uint32_t p) {
  if (a >= 255) return c;
  if (a == 0) return p;
  const uint32_t pa = p >> 24;
  // A fully transparent pixel has no colour worth mixing, so it takes c's colour with a as its
  // alpha.
  if (pa == 0) return (c & 0xFFFFFF) | a << 24;
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= ((((c >> s) & 0xFF) * a + ((p >> s) & 0xFF) * (255 - a)) / 255) << s;
  // Two partial coverages add up without passing 255: pa = 128 and a = 128 give 128 + 127 * 128 /
  // 255 = 191.
  const uint32_t alpha = pa == 255 ? 255 : std::min<uint32_t>(255, pa + (255 - pa) * a / 255);
  return out | alpha << 24;
}

// The mask is centred on (x, y): size 4 covers x - 2 to x + 1, and size 21 covers x - 10 to x +
// 10. Rows and columns outside the image are skipped one by one, so a stamp may hang over an edge.
void Graphics::stamp(int64_t x, int64_t y, const Brush& brush, bool eraser) {
  const int64_t left = x - brush.size / 2, top = y - brush.size / 2;
  const uint32_t alpha = brush.colour >> 24;
  for (int i = 0; i < brush.size; ++i) {
    const int64_t py = top + i;
    if (py < 0 || py >= m_image.height()) continue;
    for (int j = 0; j < brush.size; ++j) {
      const int64_t px = left + j;
      if (px < 0 || px >= m_image.width()) continue;
      const uint32_t m = brush.mask[static_cast<size_t>(i * brush.size + j)];
      uint32_t& p = m_image.at(static_cast<int32_t>(px), static_cast<int32_t>(py));
      if (eraser) {
        // Any nonzero coverage erases completely. Blending here would leave a faint rim of the old
        // stroke around the erased area.
        if (m != 0) p = brush.colour;
      } else {
        // An opaque pen uses the mask value as the weight; a translucent one scales its alpha by
        // it, so alpha 128 with mask 128 gives weight 64.
        p = blend(brush.colour, alpha < 255 ? alpha * m / 255 : m, p);
      }
    }
  }
}

// The brush's width of pixels across a horizontal or vertical line at (x, y).
void Graphics::across(int64_t x, int64_t y, bool horizontalLine, const Brush& brush, bool eraser) {
  const uint32_t alpha = brush.colour >> 24;
  for (int i = 0; i < brush.size; ++i) {
    const int64_t px = horizontalLine ? x : x - brush.size / 2 + i;
    const int64_t py = horizontalLine ? y - brush.size / 2 + i : y;
    if (px < 0 || py < 0 || px >= m_image.width() || py >= m_image.height()) continue;
    uint32_t& p = m_image.at(static_cast<int32_t>(px), static_cast<int32_t>(py));
    p = eraser ? brush.colour : blend(brush.colour, alpha, p);
  }
}

void Graphics::point(int64_t x, int64_t y, bool eraser) {
  stamp(x, y, eraser ? m_eraser : m_pen, eraser);
  m_image.modified = true;
}

void Graphics::segment(int64_t x0, int64_t y0, int64_t dx, int64_t dy, bool eraser) {
  const Brush& brush = eraser ? m_eraser : m_pen;
  const int64_t margin = brush.size;
  m_image.modified = true;
  // A horizontal or vertical line needs no mask between its ends: each step paints one full-weight
  // bar, and the two stamps round off the ends. A zero step has length 0 and leaves just the
  // stamps.
  if (dx == 0 || dy == 0) {
    stamp(x0, y0, brush, eraser);
    const bool horizontal = dy == 0;
    const int64_t length = horizontal ? std::llabs(dx) : std::llabs(dy);
    const int64_t start = horizontal ? std::min(x0, x0 + dx) : std::min(y0, y0 + dy);
    // Only the steps that can touch the image.
    const int64_t limit = horizontal ? m_image.width() : m_image.height();
    // With start = -1000 and a brush of 4 the loop begins at k = 996, coordinate -4, so a long
    // line far outside costs nothing for its invisible part.
    const int64_t from = std::max<int64_t>(0, -start - margin), to = std::min(length, limit - start + margin);
    for (int64_t k = from; k < to; ++k) {
      if (horizontal) across(start + k, y0, true, brush, eraser);
      else across(x0, start + k, false, brush, eraser);
    }
    stamp(x0 + dx, y0 + dy, brush, eraser);
    return;
  }
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  // Walk from the end with the smaller main coordinate.
  int64_t sx = x0, sy = y0, ex = x0 + dx, ey = y0 + dy;
  // Swapping the ends makes the main coordinate grow by one each step, which the skipping and the
  // early exits below rely on.
  if ((xMajor && ex < sx) || (!xMajor && ey < sy)) {
    std::swap(sx, ex);
    std::swap(sy, ey);
  }
  const int64_t major = xMajor ? ex - sx : ey - sy;
  const int64_t minor = xMajor ? ey - sy : ex - sx;
  // The slope is in 16.16 fixed point. Both deltas are nonzero here, so major is at least 1. For
  // dx = 10 and dy = 3 it is 19660, and step 5 moves the cross coordinate by 98300 >> 16 = 1.
  const int64_t slope = std::llabs(minor) * 65536 / major;
  const int64_t dir = minor < 0 ? -1 : 1;
  const int64_t mainStart = xMajor ? sx : sy;
  const int64_t mainLimit = xMajor ? m_image.width() : m_image.height();
  const int64_t crossLimit = xMajor ? m_image.height() : m_image.width();
  const int64_t half = brush.size / 2;
  // The walk ends once the stamp's first column (row) reaches the image's
  // edge; steps before the image are skipped with the same stepping.
  int64_t first = std::max<int64_t>(0, -mainStart - margin);
  const int64_t crossStart = xMajor ? sy : sx;
  auto crossAt = [&](int64_t k) { return crossStart + dir * ((k * slope) >> 16); };
  // True while the stamp has yet to reach the image in the cross direction: above or left of it
  // when the coordinate rises, past the far edge when it falls.
  auto before = [&](int64_t k) {
    const int64_t c = crossAt(k);
    return dir > 0 ? c + margin < 0 : c - margin >= crossLimit;
  };
  if (first < major && before(first)) {
    // The cross coordinate moves monotonically: find where it meets the image.
    int64_t lo = first, hi = major;
    // Halving works because before() is true up to some step and false from there on. If it holds
    // for the whole line, lo ends at major and nothing is drawn.
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (before(mid)) lo = mid + 1;
      else hi = mid;
    }
    first = lo;
  }
  for (int64_t k = first; k < major; ++k) {
    const int64_t m = mainStart + k;
    if (m - half >= mainLimit) break;
    const int64_t c = crossAt(k);
    // Once the line has left on the side it is heading for, it cannot come back, so the walk can
    // stop.
    if (c + margin < 0 && dir < 0) break;
    if (c - margin >= crossLimit && dir > 0) break;
    if (xMajor) stamp(m, c, brush, eraser);
    else stamp(c, m, brush, eraser);
  }
}

// Traces the closed outline into a separate map first, then fills each row between its left and
// right outline runs.
std::vector<uint32_t> arrowBitmap(uint32_t colour) {
  std::vector<uint32_t> bits(static_cast<size_t>(kArrowWidth * kArrowHeight), 0);
  std::vector<uint8_t> outline(bits.size(), 0);
  auto mark = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < kArrowWidth && y < kArrowHeight) outline[static_cast<size_t>(y * kArrowWidth + x)] = 1;
  };
  const int points[][2] = {{0, 11}, {40, 11}, {40, 0}, {60, 20}, {60, 21}, {40, 41}, {40, 30}, {0, 30}, {0, 11}};
  for (int i = 0; i + 1 < 9; ++i) {
    int x0 = points[i][0], y0 = points[i][1], x1 = points[i + 1][0], y1 = points[i + 1][1];
    if (x0 == x1 || y0 == y1) {
      for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) mark(x, y);
      continue;
    }
    // Diagonals are walked left to right, and the last column is left out; the neighbouring
    // straight edges mark those corners.
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int steps = x1 - x0;
    const int64_t slope = static_cast<int64_t>(std::abs(y1 - y0)) * 65536 / steps;
    const int dir = y1 < y0 ? -1 : 1;
    for (int k = 0; k < steps; ++k) mark(x0 + k, y0 + dir * static_cast<int>((k * slope) >> 16));
  }
  // In row 5 the outline is at x = 40 and x = 45, so 41 to 44 are filled. The empty run up to the
  // right border has no closing outline and stays 0, which also keeps the single-run tip rows from
  // spilling.
  for (int y = 0; y < kArrowHeight; ++y) {
    const uint8_t* row = outline.data() + y * kArrowWidth;
    int x = 0, outlineRuns = 0;
    while (x < kArrowWidth) {
      const int start = x;
      const bool isOutline = row[x] != 0;
      while (x < kArrowWidth && (row[x] != 0) == isOutline) ++x;
      if (isOutline) {
        ++outlineRuns;
        continue;
      }
      // An empty run is inside when an opening outline run precedes it and a
      // closing one follows.
      if (outlineRuns % 2 == 1 && x < kArrowWidth)
        for (int k = start; k < x; ++k) bits[static_cast<size_t>(y * kArrowWidth + k)] = colour;
    }
    for (int k = 0; k < kArrowWidth; ++k)
      if (row[k]) bits[static_cast<size_t>(y * kArrowWidth + k)] = colour;
  }
  return bits;
}

}  // namespace WhiteBoard
