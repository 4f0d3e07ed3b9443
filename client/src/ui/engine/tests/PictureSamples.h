// Pictures of every format the engine decodes, made in memory for tests and
// benchmarks: a colour gradient of the given size, so that scaling and
// cropping show in the pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture_samples {

enum class Format { Png, Jpeg, Webp, Gif, Tiff, Bmp };

inline constexpr Format kAllFormats[] = {Format::Png, Format::Jpeg, Format::Webp,
                                         Format::Gif, Format::Tiff, Format::Bmp};

// The file-name extension of the format, with its dot (".png").
const char* extension(Format format);

// The gradient as blue, green, red, alpha bytes, rows top to bottom.
std::vector<uint8_t> gradient(uint32_t width, uint32_t height);

// The gradient encoded in the format; empty when the encoder failed.
std::vector<uint8_t> encode(Format format, uint32_t width, uint32_t height);

// A GIF of two frames (the first red, the second blue) of the given size.
std::vector<uint8_t> twoFrameGif(uint32_t width, uint32_t height);

// The first bytes of a PNG that claims the given size (signature and IHDR,
// with its check sum), and nothing after them.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height);

}  // namespace picture_samples
