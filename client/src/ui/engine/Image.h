// Decoded images: 32-bit pixels in memory, four bytes per pixel in the order
// blue, green, red, alpha (straight alpha), rows top to bottom without
// padding. Decodes PNG, JPEG, WebP and GIF (their first frame), TIFF (its
// first picture) and uncompressed BMP; saves in the raw encoding (those pixel
// bytes), PNG or JPEG. Images are immutable once made and may be shared
// between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace uie {

class Image {
 public:
  enum class Encoding { Raw, Png, Jpeg };

  // Larger images are refused before any pixel memory is taken.
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

  // Null, with *error set, for data that is none of the decoded formats or
  // is broken. Every format's size is checked against the caps before pixel
  // memory is taken.
  // With atLeastWidth and atLeastHeight, a JPEG may come out smaller than
  // its own size (down to an eighth, never below those sides): for pictures
  // that are scaled down right after.
  static std::shared_ptr<Image> decode(std::span<const uint8_t> bytes, std::string* error = nullptr,
                                       uint32_t atLeastWidth = 0, uint32_t atLeastHeight = 0);
  // The size in a JPEG's header; false for other data or a broken header.
  static bool jpegSize(std::span<const uint8_t> bytes, uint32_t& width, uint32_t& height);
  // Null when the sizes are out of range or the pixel count does not match.
  static std::shared_ptr<Image> fromPixels(uint32_t width, uint32_t height, std::vector<uint8_t> bgra);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  // Appends the encoded image to out. quality (1..100) is used by JPEG.
  bool save(Encoding encoding, std::vector<uint8_t>& out, int quality = 100) const;

 private:
  Image(uint32_t w, uint32_t h, std::vector<uint8_t> px) : width_(w), height_(h), pixels_(std::move(px)) {}

  uint32_t width_;
  uint32_t height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace uie
