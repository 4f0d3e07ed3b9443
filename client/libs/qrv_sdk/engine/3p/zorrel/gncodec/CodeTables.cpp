/*
 * Supplies the constants for coding 4x4 coefficient blocks: quantiser and dequantiser scales
 * looked up by position class, a scan order, and two families of prefix codes. The codes are
 * spelled as strings of 0 and 1, and the C macro turns each into a value and a length. The
 * accessors at the end hide the table layout by turning a level count or a number of zeros left
 * into a table index. They check no ranges, so callers must keep their arguments within the
 * tables.
 */
#include "gncodec/CodeTables.h"

namespace gn::tables {

namespace {

// Columns: positions with both coordinates even, both odd, the others.
constexpr int kMF[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                           {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
// Paired with kMF: the product of matching entries stays nearly constant down a column, as in
// 13107 * 10 = 131070 and 7282 * 18 = 131076. Changing an entry in one table alone would alter the
// brightness or contrast of decoded tiles.
constexpr int kV[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                          {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

// Position 2 (row 0, column 2) gives 0, position 5 (row 1, column 1) gives 1 and position 1 (row
// 0, column 1) gives 2.
int positionClass(int p) {
  const int row = p >> 2;
  const int col = p & 3;
  if ((row & 1) == 0 && (col & 1) == 0) return 0;
  if ((row & 1) == 1 && (col & 1) == 1) return 1;
  return 2;
}

// The length comes from the literal's size less its terminator, because leading zeros vanish from
// the value: C("00011") is value 3 with length 5. The argument must be a string literal; for a
// pointer, sizeof would measure the pointer.
#define C(text) PrefixCode{codeBits(text), sizeof(text) - 1}

constexpr uint16_t codeBits(const char* text) {
  uint16_t v = 0;
  for (; *text != 0; ++text) v = static_cast<uint16_t>((v << 1) | (*text == '1' ? 1 : 0));
  return v;
}

// H.264 total_zeros for 4x4 blocks; for one level, 15 zeros is eight zero
// bits instead of the standard's 9-bit code, which makes the code complete.
const PrefixCode kTZ1[] = {C("1"),        C("011"),       C("010"),       C("0011"),
                           C("0010"),     C("00011"),     C("00010"),     C("000011"),
                           C("000010"),   C("0000011"),   C("0000010"),   C("00000011"),
                           C("00000010"), C("000000011"), C("000000010"), C("00000000")};
const PrefixCode kTZ2[] = {C("111"),  C("110"),   C("101"),   C("100"),    C("011"),
                           C("0101"), C("0100"),  C("0011"),  C("0010"),   C("00011"),
                           C("00010"), C("000011"), C("000010"), C("000001"), C("000000")};
const PrefixCode kTZ3[] = {C("0101"), C("111"),   C("110"),   C("101"),    C("0100"),
                           C("0011"), C("100"),   C("011"),   C("0010"),   C("00011"),
                           C("00010"), C("000001"), C("00001"), C("000000")};
const PrefixCode kTZ4[] = {C("00011"), C("111"),  C("0101"), C("0100"),  C("110"),
                           C("101"),   C("100"),  C("0011"), C("011"),   C("0010"),
                           C("00010"), C("00001"), C("00000")};
const PrefixCode kTZ5[] = {C("0101"), C("0100"), C("0011"), C("111"),   C("110"),  C("101"),
                           C("100"),  C("011"),  C("0010"), C("00001"), C("0001"), C("00000")};
const PrefixCode kTZ6[] = {C("000001"), C("00001"), C("111"), C("110"),  C("101"), C("100"),
                           C("011"),    C("010"),   C("0001"), C("001"), C("000000")};
const PrefixCode kTZ7[] = {C("000001"), C("00001"), C("101"), C("100"), C("011"),
                           C("11"),     C("010"),   C("0001"), C("001"), C("000000")};
const PrefixCode kTZ8[] = {C("000001"), C("0001"), C("00001"), C("011"), C("11"),
                           C("10"),     C("010"),  C("001"),   C("000000")};
const PrefixCode kTZ9[] = {C("000001"), C("000000"), C("0001"), C("11"),
                           C("10"),     C("001"),    C("01"),   C("00001")};
const PrefixCode kTZ10[] = {C("00001"), C("00000"), C("001"), C("11"), C("10"), C("01"), C("0001")};
const PrefixCode kTZ11[] = {C("0000"), C("0001"), C("001"), C("010"), C("1"), C("011")};
const PrefixCode kTZ12[] = {C("0000"), C("0001"), C("01"), C("1"), C("001")};
const PrefixCode kTZ13[] = {C("000"), C("001"), C("1"), C("01")};
const PrefixCode kTZ14[] = {C("00"), C("01"), C("1")};
const PrefixCode kTZ15[] = {C("0"), C("1")};

// Indexed by the number of non-zero levels less one, then by the number of zeros. Each table is
// one entry shorter than the one before, from 16 entries down to 2. Three levels with two zeros
// use kTZ3[2], which is "110".
const PrefixCode* const kTotalZeros[15] = {kTZ1,  kTZ2,  kTZ3,  kTZ4,  kTZ5,  kTZ6,  kTZ7, kTZ8,
                                           kTZ9,  kTZ10, kTZ11, kTZ12, kTZ13, kTZ14, kTZ15};

const PrefixCode kRB1[] = {C("1"), C("0")};
const PrefixCode kRB2[] = {C("1"), C("01"), C("00")};
const PrefixCode kRB3[] = {C("11"), C("10"), C("01"), C("00")};
const PrefixCode kRB4[] = {C("11"), C("10"), C("01"), C("001"), C("000")};
const PrefixCode kRB5[] = {C("11"), C("10"), C("011"), C("010"), C("001"), C("000")};
const PrefixCode kRB6[] = {C("11"), C("000"), C("001"), C("011"), C("010"), C("101"), C("100")};
// Eleven zero bits match no entry here, so a reader of this table needs an answer for input that
// fits no code.
const PrefixCode kRB7[] = {C("111"),       C("110"),        C("101"),         C("100"),
                           C("011"),       C("010"),        C("001"),         C("0001"),
                           C("00001"),     C("000001"),     C("0000001"),     C("00000001"),
                           C("000000001"), C("0000000001"), C("00000000001")};

const PrefixCode* const kRunBefore[7] = {kRB1, kRB2, kRB3, kRB4, kRB5, kRB6, kRB7};

#undef C

}  // namespace

// Entry k is the row-major position visited in step k: entry 2 is 4, which is row 1, column 0.
const uint8_t kZigZag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

int quantMultiplier(int qpMod6, int p) { return kMF[qpMod6][positionClass(p)]; }
int dequantScale(int qpMod6, int p) { return kV[qpMod6][positionClass(p)]; }

// n must be 1 to 15; 0 would read in front of the array.
const PrefixCode* totalZerosCodes(int n) { return kTotalZeros[n - 1]; }

// Nine zeros left select kRB7, as 7 does. Zero is not a valid argument, since it would give index
// -1.
const PrefixCode* runBeforeCodes(int zerosLeft) {
  return kRunBefore[(zerosLeft > 6 ? 7 : zerosLeft) - 1];
}

int runBeforeCount(int zerosLeft) { return zerosLeft > 6 ? 15 : zerosLeft + 1; }

}  // namespace gn::tables
