#include "platform/DirectorKeys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Director {

namespace {

using Row = std::pair<int32_t, int32_t>;

// macOS key code, Windows virtual-key code.
constexpr std::array<Row, 101> kMacToWin{{
    {0, 65},    {1, 83},    {2, 68},    {3, 70},    {4, 72},    {5, 71},    {6, 90},    {7, 88},    {8, 67},
    {9, 86},    {10, 220},  {11, 66},   {12, 81},   {13, 87},   {14, 69},   {15, 82},   {16, 89},   {17, 84},
    {18, 49},   {19, 50},   {20, 51},   {21, 52},   {22, 54},   {23, 53},   {24, 187},  {25, 57},   {26, 55},
    {27, 189},  {28, 56},   {29, 48},   {30, 221},  {31, 79},   {32, 85},   {33, 219},  {34, 73},   {35, 80},
    {36, 13},   {37, 76},   {38, 74},   {39, 222},  {40, 75},   {41, 186},  {42, 220},  {43, 188},  {44, 191},
    {45, 78},   {46, 77},   {47, 190},  {48, 9},    {49, 32},   {50, 192},  {51, 8},    {53, 27},   {55, 91},
    {56, 16},   {57, 20},   {58, 18},   {59, 17},   {65, 110},  {67, 106},  {69, 107},  {71, 144},  {75, 111},
    {76, 13},   {78, 109},  {81, 187},  {82, 96},   {83, 97},   {84, 98},   {85, 99},   {86, 100},  {87, 101},
    {88, 102},  {89, 103},  {91, 104},  {92, 105},  {96, 116},  {97, 117},  {98, 118},  {99, 114},  {100, 119},
    {101, 120}, {103, 122}, {105, 124}, {107, 125}, {109, 121}, {111, 123}, {113, 126}, {114, 45},  {115, 36},
    {116, 33},  {117, 46},  {118, 115}, {119, 35},  {120, 113}, {121, 34},  {122, 112}, {123, 37},  {124, 39},
    {125, 40},  {126, 38},
}};

// The inverse direction: where two macOS keys give one Windows key, the
// row below decides (220 the key beside Enter, 187 the equals key, 13 the
// main Enter); F13 to F15 have no macOS form here; the right Windows key
// and the extra key of ISO keyboards (226) are added.
struct WinToMac {
  std::array<Row, 97> rows{};
  constexpr WinToMac() {
    size_t n = 0;
    for (const Row& r : kMacToWin) {
      const int32_t win = r.second;
      if (win == 124 || win == 125 || win == 126) continue;
      if ((win == 220 && r.first != 42) || (win == 187 && r.first != 24) || (win == 13 && r.first != 36)) continue;
      rows[n++] = {win, r.first};
    }
    rows[n++] = {92, 55};
    rows[n++] = {226, 10};
  }
};
constexpr WinToMac kWinToMac;

// The pages' codes of keys without a character, as Windows virtual keys.
constexpr std::array<Row, 27> kPageToWin{{
    {256, 27},  {257, 13},  {258, 9},   {259, 8},   {261, 46},  {262, 39},  {263, 37},  {264, 40},  {265, 38},
    {266, 33},  {267, 34},  {268, 36},  {269, 35},  {290, 112}, {291, 113}, {292, 114}, {293, 115}, {294, 116},
    {295, 117}, {296, 118}, {297, 119}, {298, 120}, {299, 121}, {300, 122}, {301, 123}, {335, 13},  {343, 91},
}};
constexpr Row kRightSuper{347, 92};

template <size_t N>
int32_t lookUp(const std::array<Row, N>& rows, int32_t key) {
  auto it = std::find_if(rows.begin(), rows.end(), [key](const Row& r) { return r.first == key; });
  return it == rows.end() ? key : it->second;
}

}  // namespace

int32_t macKeyToWinKey(int32_t macKey) { return lookUp(kMacToWin, macKey); }

int32_t winKeyToMacKey(int32_t winKey) { return lookUp(kWinToMac.rows, winKey); }

int32_t pageKeyToWinKey(int32_t pageKey) {
  if (pageKey == kRightSuper.first) return kRightSuper.second;
  return lookUp(kPageToWin, pageKey);
}

int32_t toDirectorKeyCode(int32_t pageKey) { return winKeyToMacKey(pageKeyToWinKey(pageKey)); }

}  // namespace Director
