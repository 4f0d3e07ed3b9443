// Generated screen sequences from fixed seeds: typing into a window, a
// window scrolling 3 px a frame, a window dragged 7 px a frame, a 640x360
// moving picture region, slide changes, and an idle screen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Glintor::testing {

// Picks the branch in frame(); a new value also needs a name in sceneName().
enum class Scene { Typing, Scroll, Drag, MovingRegion, Slides, Idle };

inline const char* sceneName(Scene s) {
  switch (s) {
    case Scene::Typing: return "typing";
    case Scene::Scroll: return "scroll";
    case Scene::Drag: return "drag";
    case Scene::MovingRegion: return "moving region";
    case Scene::Slides: return "slides";
    case Scene::Idle: return "idle";
  }
  // Reached only by a value outside the enum. With no default case, compilers can warn about a
  // scene left out of the switch.
  return "?";
}

class ScreenSequence {
 public:
  ScreenSequence(Scene scene, int width, int height, uint32_t seed)
      : m_scene(scene), m_w(width), m_h(height), m_seed(seed), m_pixels(static_cast<size_t>(width) * height) {}

  // The picture of frame n (0 first).
  const std::vector<uint32_t>& frame(int n) {
    // Each call repaints everything from n, so frames can be asked for in any order and repeat
    // exactly. The result refers to the one shared buffer, which the next call overwrites: copy it
    // to compare two frames.
    drawDesktop(m_scene == Scene::Slides ? n : 0);
    switch (m_scene) {
      case Scene::Typing: drawWindow(200, 120, 1100, 700, 0, 40 * 60 + n); break;
      case Scene::Scroll: drawWindow(200, 120, 1100, 700, 3 * n, 40 * 60); break;
      case Scene::Drag: drawWindow(200 + 7 * n, 120 + 2 * n, 900, 600, 0, 30 * 50); break;
      case Scene::MovingRegion:
        drawWindow(100, 80, 1000, 650, 0, 30 * 50);
        drawVideo(400 + 5 * n, 300 + 3 * n, n);
        break;
      case Scene::Slides: drawSlide(n); break;
      case Scene::Idle: drawWindow(200, 120, 1100, 700, 0, 40 * 60); break;
    }
    return m_pixels;
  }

 private:
  // No bounds check; callers clip first.
  uint32_t& at(int x, int y) { return m_pixels[static_cast<size_t>(y) * m_w + x]; }

  // Clips to the screen, so a dragged window may run off the edge. With x0 = -5 and w = 20,
  // columns 0 to 14 are painted; a rectangle wholly outside paints nothing.
  void fill(int x0, int y0, int w, int h, uint32_t colour) {
    for (int y = std::max(y0, 0); y < std::min(y0 + h, m_h); ++y)
      for (int x = std::max(x0, 0); x < std::min(x0 + w, m_w); ++x) at(x, y) = colour;
  }

  void drawDesktop(int variant) {
    for (int y = 0; y < m_h; ++y) {
      // Each channel stays below 256 and so can't spill into its neighbour: red peaks at 30 + 59 +
      // 80 = 169.
      const uint32_t c = 0xFF000000u | static_cast<uint32_t>(30 + (y * 60) / m_h + variant * 20 % 100) << 16 |
                         static_cast<uint32_t>(60 + (y * 40) / m_h) << 8 | static_cast<uint32_t>(110 + (y * 80) / m_h);
      for (int x = 0; x < m_w; ++x) at(x, y) = c;
    }
    fill(0, m_h - 40, m_w, 40, 0xFF202428u);  // task bar
  }

  // An 8 x 14 glyph of character code c: a fixed pattern per code.
  void drawGlyph(int x0, int y0, int c, int clipTop, int clipBottom) {
    // Seeding afresh from the code gives the same shape at every place and in every frame. Codes 5
    // and 69 share one, as only the remainder by 64 counts.
    std::mt19937 rng(m_seed * 131u + static_cast<uint32_t>(c % 64));
    for (int y = 2; y < 12; ++y) {
      // Drawn before the clip test, so hidden rows still use up their number and a half-cut glyph
      // keeps the right pattern in its visible rows.
      const uint32_t bits = rng();
      for (int x = 1; x < 7; ++x) {
        const int py = y0 + y;
        const int px = x0 + x;
        if (py < clipTop || py >= clipBottom || py < 0 || py >= m_h || px < 0 || px >= m_w || !(bits >> x & 1)) continue;
        at(px, py) = 0xFF1E1E1Eu;
      }
    }
  }

  // A window with a title bar and lines of text scrolled up by scroll pixels;
  // chars characters are shown.
  void drawWindow(int x0, int y0, int w, int h, int scroll, int chars) {
    fill(x0 + 6, y0 + 6, w, h, 0xFF101010u);  // shadow
    fill(x0, y0, w, h, 0xFFFAFAF7u);
    fill(x0, y0, w, 32, 0xFF3C6EB4u);
    // Leaves 20 px on each side: a width of 1100 gives 132 characters a line. The window must be
    // at least 48 wide, or the divisions below would be by zero.
    const int perLine = (w - 40) / 8;
    const int top = y0 + 40, bottom = y0 + h - 8;
    for (int i = 0; i < chars; ++i) {
      const int line = i / perLine, col = i % perLine;
      const int y = top + line * 16 - scroll;
      if (y + 14 < top || y >= bottom) continue;
      if ((i * 7919 + line) % 9 == 0) continue;  // spaces
      // The code comes from the character's index and line, not its screen position, so scrolling
      // and dragging move the same text instead of changing it.
      drawGlyph(x0 + 20 + col * 8, y, i * 31 + line, top, bottom);
    }
  }

  void drawVideo(int x0, int y0, int n) {
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) {
        const int px = x0 + x, py = y0 + y;
        // Only the right and bottom edges are clipped, so the corner must not be negative.
        if (px >= m_w || py >= m_h) continue;
        const double t = n * 0.4;
        // The offsets and amplitudes keep the channels within 0 to 255, red between 28 and 228, so
        // the shifts below can't overlap.
        const int r = static_cast<int>(128 + 100 * std::sin(x / 37.0 + t) * std::cos(y / 23.0));
        const int g = static_cast<int>(128 + 90 * std::sin((x + y) / 51.0 - t));
        const int b = static_cast<int>(128 + 80 * std::cos(y / 17.0 + t * 0.5));
        at(px, py) = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
      }
  }

  void drawSlide(int n) {
    fill(0, 0, m_w, m_h, n % 2 ? 0xFFFFFFFFu : 0xFFF0F4FAu);
    fill(120, 80, m_w - 240, 90, 0xFF2050A0u);
    // Lines hold 60 to 99 characters, and the slide number enters both length and codes, so the
    // text changes from slide to slide.
    for (int line = 0; line < 12; ++line)
      for (int c = 0; c < 60 + (n * 7 + line) % 40; ++c) drawGlyph(160 + c * 16, 240 + line * 56, n * 1000 + line * 97 + c, 0, m_h);
    // Painted last, over any text beneath it. Green steps by 40 and wraps: slide 7 gets 280 % 256
    // = 24.
    fill(m_w - 600, m_h - 420, 440, 300, 0xFF000000u | static_cast<uint32_t>(n * 40 % 256) << 8 | 0xA0u);
  }

  Scene m_scene;
  int m_w, m_h;
  uint32_t m_seed;
  std::vector<uint32_t> m_pixels;
};

}  // namespace Glintor::testing
