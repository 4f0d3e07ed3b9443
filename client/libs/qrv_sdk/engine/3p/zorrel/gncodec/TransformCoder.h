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
bool encodeUnit(const uint32_t* pixels, int stride, int width, int height, WMBitStream& out,
                int depth, int quality);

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
