// The whiteboard's software renderer: a 32-bit image, round anti-aliased
// brushes stamped along the segments of a stroke, an eraser that overwrites,
// and pointer-arrow bitmaps.
//
// Threads: used under the owning painter's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace WhiteBoard {

class Image {
 public:
  void resize(int32_t width, int32_t height);
  // Writes the background into every pixel.
  void fill();

  uint32_t* pixels() { return m_pixels.data(); }
  const uint32_t* pixels() const { return m_pixels.data(); }
  uint32_t& at(int32_t x, int32_t y) { return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)]; }
  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  int32_t stride() const { return 4 * m_width; }
  uint32_t background() const { return m_background; }
  void setBackground(uint32_t colour) { m_background = colour; }
  bool modified = false;

 private:
  std::vector<uint32_t> m_pixels;
  int32_t m_width = 0, m_height = 0;
  uint32_t m_background = 0;
};

struct Brush {
  Brush(double diameter, uint32_t colour);
  uint32_t colour;
  int32_t size;
  std::vector<uint8_t> mask;  // size x size coverage, 0 to 255
};

// Colour c with weight a into pixel p.
uint32_t blend(uint32_t c, uint32_t a, uint32_t p);

class Graphics {
 public:
  Graphics(Image& image, uint32_t eraserColour) : m_image(image), m_eraser(21, eraserColour) {}

  void setPenColour(uint32_t colour) { m_pen.colour = colour; }
  void setEraserColour(uint32_t colour) { m_eraser.colour = colour; }
  // One stamp of the pen, or of the eraser when eraser is set.
  void point(int64_t x, int64_t y, bool eraser);
  void segment(int64_t x0, int64_t y0, int64_t dx, int64_t dy, bool eraser);

  const Brush& pen() const { return m_pen; }
  const Brush& eraserBrush() const { return m_eraser; }

 private:
  void stamp(int64_t x, int64_t y, const Brush& brush, bool eraser);
  void across(int64_t x, int64_t y, bool horizontalLine, const Brush& brush, bool eraser);

  Image& m_image;
  Brush m_pen{3.8, 0xFF000000u};
  Brush m_eraser;
};

// The 62 x 42 arrow in one colour; 0 outside the shape.
std::vector<uint32_t> arrowBitmap(uint32_t colour);
constexpr int32_t kArrowWidth = 62;
constexpr int32_t kArrowHeight = 42;

}  // namespace WhiteBoard
