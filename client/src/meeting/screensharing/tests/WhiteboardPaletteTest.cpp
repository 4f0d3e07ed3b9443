#include "meeting/screensharing/WhiteboardPalette.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

TEST(WhiteboardPalette, EntriesAreDistinctUpperCaseColours) {
  const std::regex colour("#[0-9A-F]{6}");
  std::set<std::string_view> distinct;
  for (std::string_view entry : Meeting::whiteboardPalette) {
    EXPECT_TRUE(std::regex_match(std::string(entry), colour)) << entry;
    distinct.insert(entry);
  }
  EXPECT_EQ(distinct.size(), 127u);
}

TEST(WhiteboardPalette, IndexWrapsAroundTheList) {
  struct Row {
    size_t index;
    const char* colour;
  };
  const Row rows[] = {
      {0, "#003366"},     // entry 1
      {7, "#006666"},     // end of the first row of eight
      {63, "#EEEEEE"},    // entry 64
      {109, "#FF5050"},   // the one entry that is not a multiple of 0x11 or 0x80
      {125, "#800000"},
      {126, "#993333"},   // entry 127, the last
      {127, "#003366"},   // wraps to the first: the list has 127 entries, not 128
      {128, "#336699"},
      {127 * 3 + 63, "#EEEEEE"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Meeting::whiteboardPaletteEntry(row.index), row.colour) << row.index;
}

}  // namespace
