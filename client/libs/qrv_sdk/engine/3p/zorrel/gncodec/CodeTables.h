// Fixed tables of the transform mode: 4x4 quantiser and dequantiser scales,
// the 4x4 zig-zag scan, and the total_zeros and run_before prefix codes.
#pragma once

#include <cstdint>

#include "gncodec/BitStream.h"

namespace gn::tables {

// Forward quantiser multiplier and dequantiser scale of position p (row-major
// in the 4x4 block) for QP mod 6.
int quantMultiplier(int qpMod6, int p);
int dequantScale(int qpMod6, int p);

extern const uint8_t kZigZag[16];

// total_zeros codes for n non-zero levels (1 to 15): entries 0 to 16 - n.
const PrefixCode* totalZerosCodes(int n);
inline int totalZerosCount(int n) { return 17 - n; }

// run_before codes for zeros left (1 to 6, above 6 uses the last table):
// entries 0 to min(zerosLeft, 14).
const PrefixCode* runBeforeCodes(int zerosLeft);
int runBeforeCount(int zerosLeft);

}  // namespace gn::tables
