// The key tables of remote control: the two directions between macOS and
// Windows key codes, and the pages' codes of keys without a character.
#include <gtest/gtest.h>

#include <set>

#include "platform/DirectorKeys.h"

namespace {

using namespace Director;

TEST(DirectorKeysTest, MacAndWindowsCodesBothWays) {
  struct Case {
    const char* label;
    int32_t mac, win;
  };
  // Rows that are each other's inverse.
  const Case both[] = {{"A", 0, 65},       {"C", 8, 67},      {"Escape", 53, 27}, {"Tab", 48, 9},
                       {"Command", 55, 91}, {"F1", 122, 112}, {"F12", 111, 123},  {"left", 123, 37},
                       {"up", 126, 38},     {"keypad 9", 92, 105}, {"Delete", 117, 46}};
  for (const Case& c : both) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(macKeyToWinKey(c.mac), c.win);
    EXPECT_EQ(winKeyToMacKey(c.win), c.mac);
  }
  // Where the inverse decides between two macOS keys, or has no row.
  EXPECT_EQ(macKeyToWinKey(10), 220);
  EXPECT_EQ(macKeyToWinKey(42), 220);
  EXPECT_EQ(winKeyToMacKey(220), 42);
  EXPECT_EQ(macKeyToWinKey(81), 187);
  EXPECT_EQ(winKeyToMacKey(187), 24);
  EXPECT_EQ(macKeyToWinKey(76), 13);
  EXPECT_EQ(winKeyToMacKey(13), 36);
  EXPECT_EQ(macKeyToWinKey(105), 124);
  EXPECT_EQ(winKeyToMacKey(124), 124) << "F13 has no row";
  EXPECT_EQ(winKeyToMacKey(126), 126) << "F15 has no row";
  EXPECT_EQ(winKeyToMacKey(92), 55) << "right Windows key";
  EXPECT_EQ(winKeyToMacKey(226), 10);
  // Codes without a row come back as they are, in both directions.
  for (int32_t code : {52, 54, 1000, -1}) EXPECT_EQ(macKeyToWinKey(code), code) << code;
  for (int32_t code : {0, 1, 255, 1000}) EXPECT_EQ(winKeyToMacKey(code), code) << code;
}

TEST(DirectorKeysTest, TablesHoldEveryRowOnce) {
  // 101 rows from macOS codes, 97 back; each Windows key named once.
  int mapped = 0;
  std::set<int32_t> wins;
  for (int32_t mac = 0; mac < 256; ++mac)
    if (macKeyToWinKey(mac) != mac) {
      ++mapped;
      wins.insert(macKeyToWinKey(mac));
    }
  EXPECT_EQ(mapped, 101);
  int back = 0;
  for (int32_t win = 0; win < 512; ++win) back += winKeyToMacKey(win) != win;
  // Rows that map a code onto itself would not be seen here: none do.
  EXPECT_EQ(back, 97);
  for (int32_t win : wins) {
    if (win == 124 || win == 125 || win == 126) continue;
    EXPECT_EQ(macKeyToWinKey(winKeyToMacKey(win)), win) << win;
  }
}

TEST(DirectorKeysTest, PageCodesOfKeysWithoutCharacter) {
  struct Case {
    int32_t page, win;
  };
  const Case cases[] = {{256, 27}, {257, 13}, {258, 9},   {259, 8},   {261, 46},  {262, 39},  {263, 37},
                        {264, 40}, {265, 38}, {266, 33},  {267, 34},  {268, 36},  {269, 35},  {290, 112},
                        {301, 123}, {335, 13}, {343, 91}, {347, 92},  {65, 65},   {260, 260}, {16, 16}};
  for (const Case& c : cases) EXPECT_EQ(pageKeyToWinKey(c.page), c.win) << c.page;
  // On the wire: Escape 53, the arrows, Enter of the keypad as Enter, a letter.
  EXPECT_EQ(toDirectorKeyCode(256), 53);
  EXPECT_EQ(toDirectorKeyCode(263), 123);
  EXPECT_EQ(toDirectorKeyCode(335), 36);
  EXPECT_EQ(toDirectorKeyCode(67), 8);
  EXPECT_EQ(toDirectorKeyCode(347), 55);
}

}  // namespace
