// Coding of one screen block: the mode prefix, the lossless palette mode with
// its optional transform-coded 16x16 tiles, and the transparency mask of the
// transform mode.
//
// Threads: stateless; each call uses its own working arrays.
#pragma once

#include <cstdint>

namespace gn {

class RMBitStream;
class WMBitStream;

namespace block {

// Codes w x h depth-reduced pixels (row-major, no padding: a transparent
// pixel is 0, an opaque one has alpha 255 and channels below 2^depth) into
// out. Quality -1 keeps the block lossless. Returns the coded size in bytes,
// or -1 when it did not fit the capacity.
int encode(const uint32_t* pixels, int w, int h, uint8_t* out, int capacity, int depth, int quality);

// Decodes one block into w x h 8-bit pixels. Throws the base library's
// Exception on data that is cut short or breaks the code; out is scratch
// space then.
void decode(RMBitStream& in, uint32_t* out, int w, int h, int depth, int quality);

// The transparency mask alone (after the "10" prefix). writeMask returns the
// mask kind (0 all transparent, 1 all opaque, 2 runs, 3 raw); readMask sets
// every pixel to 0 or 0xFF000000 and returns the kind.
int writeMask(WMBitStream& out, const uint32_t* pixels, int w, int h);
int readMask(RMBitStream& in, uint32_t* out, int w, int h);

}  // namespace block
}  // namespace gn
