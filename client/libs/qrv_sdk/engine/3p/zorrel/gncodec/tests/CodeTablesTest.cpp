/*
 * Checks the coefficient code tables and quantiser tables by their structure, then by a few spot
 * values. One helper measures each prefix code table, so a wrong length or a clash between codes
 * shows without listing every entry.
 */
#include "gncodec/CodeTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace gn {
namespace {

// Kraft sum in units of 2^-16, and whether no code is a prefix of another.
struct CodeCheck {
  uint32_t kraft = 0;
  bool prefixFree = true;
};

CodeCheck check(const PrefixCode* codes, int count) {
  CodeCheck c;
  for (int i = 0; i < count; ++i) {
    // A code of length L takes 2^(16 - L) units, so 8 bits count 256 and 9 bits 128. This needs
    // lengths of at most 16.
    c.kraft += 1u << (16 - codes[i].length);
    for (int j = 0; j < count; ++j) {
      // A shorter code j is skipped here because the pair is compared again with the roles
      // swapped. Equal lengths are compared, which catches duplicates.
      if (i == j || codes[j].length < codes[i].length) continue;
      if ((codes[j].bits >> (codes[j].length - codes[i].length)) == codes[i].bits) c.prefixFree = false;
    }
  }
  return c;
}

TEST(CodeTables, TotalZerosCodesAreCompletePrefixCodes) {
  for (int n = 1; n <= 15; ++n) {
    const CodeCheck c = check(tables::totalZerosCodes(n), tables::totalZerosCount(n));
    EXPECT_TRUE(c.prefixFree) << "n = " << n;
    // A full sum of 65536 in a prefix-free table means that any bit sequence long enough starts
    // with a code.
    EXPECT_EQ(c.kraft, 1u << 16) << "n = " << n;
  }
  // One level, fifteen zeros: eight zero bits.
  const PrefixCode last = tables::totalZerosCodes(1)[15];
  // Does not clash with its nine-bit neighbour 000000010, whose first eight bits are 00000001.
  EXPECT_EQ(last.length, 8);
  EXPECT_EQ(last.bits, 0);
  // Spot values of the standard's table.
  EXPECT_EQ(tables::totalZerosCodes(1)[14].length, 9);
  EXPECT_EQ(tables::totalZerosCodes(1)[14].bits, 0b000000010);
  EXPECT_EQ(tables::totalZerosCodes(3)[0].bits, 0b0101);
  EXPECT_EQ(tables::totalZerosCodes(7)[5].bits, 0b11);
  EXPECT_EQ(tables::totalZerosCodes(9)[7].bits, 0b00001);
}

TEST(CodeTables, RunBeforeCodesArePrefixCodesCompleteUpToSixZeros) {
  for (int zeros = 1; zeros <= 14; ++zeros) {
    // A run cannot exceed the zeros left, so only entries 0 to zeros count.
    const CodeCheck c = check(tables::runBeforeCodes(zeros), std::min(tables::runBeforeCount(zeros), zeros + 1));
    EXPECT_TRUE(c.prefixFree) << "zeros left " << zeros;
    if (zeros <= 6) {
      EXPECT_EQ(c.kraft, 1u << 16) << "zeros left " << zeros;
    }
  }
  const PrefixCode* many = tables::runBeforeCodes(7);
  EXPECT_EQ(many[14].length, 11);
  EXPECT_EQ(many[14].bits, 1);
  EXPECT_EQ(tables::runBeforeCodes(6)[1].bits, 0b000);
}

TEST(CodeTables, QuantiserRowsAndScan) {
  struct Row {
    int qpMod6, mf0, mf1, mf5, v0, v1, v5;
  };
  // Positions 0 (both even), 1 (mixed) and 5 (both odd).
  const Row rows[] = {{0, 13107, 8066, 5243, 10, 13, 16}, {2, 10082, 6554, 4194, 13, 16, 20},
                      {5, 7282, 4559, 2893, 18, 23, 29}};
  // Multiplier and scale balance across rows: 13107 * 10 = 131070 and 7282 * 18 = 131076, so
  // changing one table alone would shift the decoded levels.
  for (const Row& r : rows) {
    EXPECT_EQ(tables::quantMultiplier(r.qpMod6, 0), r.mf0);
    EXPECT_EQ(tables::quantMultiplier(r.qpMod6, 1), r.mf1);
    EXPECT_EQ(tables::quantMultiplier(r.qpMod6, 5), r.mf5);
    EXPECT_EQ(tables::quantMultiplier(r.qpMod6, 10), r.mf0);
    EXPECT_EQ(tables::quantMultiplier(r.qpMod6, 15), r.mf5);
    EXPECT_EQ(tables::dequantScale(r.qpMod6, 0), r.v0);
    EXPECT_EQ(tables::dequantScale(r.qpMod6, 4), r.v1);
    EXPECT_EQ(tables::dequantScale(r.qpMod6, 13), r.v5);
  }
  bool seen[16] = {};
  for (uint8_t p : tables::kZigZag) seen[p] = true;
  EXPECT_TRUE(std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; }));
  // Fixes the scan direction: a transposed scan would also visit every position, but have 2 here
  // and 13 at entry 12.
  EXPECT_EQ(tables::kZigZag[3], 8);
  EXPECT_EQ(tables::kZigZag[12], 7);
}

}  // namespace
}  // namespace gn
