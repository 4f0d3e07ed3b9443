// Transform mode of the screen codec: lossy coding of one unit (a whole block
// or one 16x16 tile) as YCbCr 4:2:0 macroblocks with 4x4 intra prediction of
// luma, the 4x4 integer transform and run-length coefficient codes.
//
// Threads: stateless between calls; each call uses its own working area.
#pragma once

#include <cstdint>

namespace gn {

class RMBitStream;
class WMBitStream;

namespace transform {

// Largest unit in pixels.
constexpr int kMaxUnitPixels = 16384;

// Appends the unit's bits. Pixels are 0xAARRGGBB words whose colour channels
// hold depth-bit values; stride is in bytes. False (nothing written) for an
// empty unit, one above kMaxUnitPixels, or a quality outside 1 to 10.
// Coding stops early once the unit has taken bitLimit bits or more; what it
// wrote then only tells that it needs that many.
bool encodeUnit(const uint32_t* pixels, int stride, int width, int height, WMBitStream& out,
                int depth, int quality, int64_t bitLimit = INT64_MAX);

// Whether encodeUnit codes units at this depth and quality.
inline bool codable(int depth, int quality) { return quality >= 1 && quality <= 10 && depth >= 5 && depth <= 8; }

// The fewest bits encodeUnit can write for a codable width x height unit:
// a mode flag for each 4 x 4 luma block but the first, and two bits for each
// luma and chroma block without levels.
inline int64_t minimumBits(int width, int height) {
  const int64_t luma = int64_t{(width + 3) / 4} * ((height + 3) / 4);
  const int64_t macroblocks = int64_t{(width + 15) / 16} * ((height + 15) / 16);
  return luma - 1 + 2 * luma + 2 * 8 * macroblocks;
}

// Writes the blue, green and red bytes of the unit's pixels (alpha is left
// alone). Throws the base library's Exception on data that is cut short or
// breaks the code.
void decodeUnit(RMBitStream& in, uint32_t* pixels, int stride, int width, int height,
                int quality);

// One 4x4 block's levels in raster order, as the unit codes them.
void writeLevels(WMBitStream& out, const int levels[16]);
void readLevels(RMBitStream& in, int levels[16]);

}  // namespace transform
}  // namespace gn
