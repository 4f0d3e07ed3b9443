#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"
#include "libglintor/WhiteBoardItemWriter.h"
#include "libglintor/WhiteBoardItems.h"

namespace WhiteBoard {
namespace {

// A path of the given number whose first points steps are the test's steps.
struct TestPath : Path {
  TestPath(uint32_t number, int points) : Path(number, 7, 10, 20, 0x80123456u, 4) {
    for (int i = 0; i < points; ++i) addPoint(i, i, i + 1, i + 2, nullptr);
  }
};

std::vector<uint8_t> bytes(const ItemBuffer& b) { return std::vector<uint8_t>(b.data(), b.data() + b.size()); }

std::string errorOf(Item& item, const std::vector<uint8_t>& record) {
  try {
    item.applyUpdate(record.data(), record.size());
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(WhiteBoardRecords, PathsTravelInVersions) {
  TestPath sender(3, 5);
  ItemBuffer first;
  State state;
  ASSERT_TRUE(first.write(sender, state));
  EXPECT_EQ(first.size(), 12u + 16u + 20u);
  const auto full = bytes(first);
  EXPECT_EQ(full[0], 2);
  EXPECT_EQ(full[2], 5);
  EXPECT_EQ(full[4], 3);
  EXPECT_EQ(full[8], 5);
  state = sender.state();
  ItemBuffer again;
  EXPECT_FALSE(again.write(sender, state));  // nothing new
  EXPECT_EQ(again.size(), 0u);

  for (int i = 5; i < 8; ++i) sender.addPoint(i, i, i + 1, i + 2, nullptr);
  ItemBuffer more;
  ASSERT_TRUE(more.write(sender, state));
  EXPECT_EQ(more.size(), 12u + 12u);
  const auto continuation = bytes(more);

  // The receiver's copy: full form, colour made opaque, points appended.
  Path receiver(3, 7, 0, 0, 0, 0);
  receiver.applyUpdate(full.data(), full.size());
  EXPECT_EQ(receiver.colour, 0xFF123456u);
  EXPECT_EQ(receiver.startX, 10);
  EXPECT_EQ(receiver.version, 5u);
  receiver.applyUpdate(continuation.data(), continuation.size());
  EXPECT_EQ(receiver.version, 8u);
  EXPECT_EQ(receiver.points, sender.points);
  // The same record again changes nothing.
  receiver.applyUpdate(continuation.data(), continuation.size());
  EXPECT_EQ(receiver.points.size(), 8u);

  // A receiver holding 6 points skips the first point of 5 => 8.
  TestPath six(3, 6);
  six.applyUpdate(continuation.data(), continuation.size());
  EXPECT_EQ(six.version, 8u);
  EXPECT_EQ(six.points, sender.points);

  // A gap (9 => 12 at 8 points) is ignored; a write from the receiver's own
  // state then repairs it.
  for (int i = 8; i < 12; ++i) sender.addPoint(i, i, i - 1, i + 3, nullptr);
  ItemBuffer gap;
  gap.write(sender, {3, 9});
  receiver.applyUpdate(gap.data(), gap.size());
  EXPECT_EQ(receiver.version, 8u);
  ItemBuffer repair;
  repair.write(sender, receiver.state());
  receiver.applyUpdate(repair.data(), repair.size());
  EXPECT_EQ(receiver.points, sender.points);

  // A writer behind the receiver's state writes nothing.
  ItemBuffer behind;
  EXPECT_FALSE(behind.write(TestPath(3, 2), {3, 5}));
  EXPECT_FALSE(behind.write(TestPath(2, 9), {3, 0}));
}

TEST(WhiteBoardRecords, MalformedPathRecordsFail) {
  struct Case {
    const char* label;
    std::vector<uint8_t> record;
    std::string error;
  };
  auto header = [](uint32_t count, uint32_t version, size_t payload) {
    std::vector<uint8_t> r = {2, 0, static_cast<uint8_t>(count), 0, 3, 0, 0, 0, static_cast<uint8_t>(version), 0, 0, 0};
    r.resize(12 + payload, 0);
    return r;
  };
  const Case cases[] = {
      {"shorter than a header", {2, 0, 1}, "Too small data for WB Item 3"},
      {"full form without its fields", header(2, 2, 8), "Too small data for WB Item 8"},
      {"count 2 with one point", header(2, 2, 16 + 4), "Receive 4 path payload, expected 8"},
      {"full form with extra bytes", header(1, 1, 16 + 6), "Receive 6 path payload, expected 4"},
  };
  for (const Case& c : cases) {
    Path receiver(3, 7, 0, 0, 0, 0);
    EXPECT_EQ(errorOf(receiver, c.record), c.error) << c.label;
  }
}

TEST(WhiteBoardRecords, OtherKinds) {
  UndoItem undo(9, 7, {4, 12});
  ItemBuffer b;
  ASSERT_TRUE(b.write(undo, {8, 0}));
  EXPECT_EQ(bytes(b), std::vector<uint8_t>({1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0}));
  ArrowItem arrow(10, 7);
  arrow.x = 300;
  arrow.y = -2;
  arrow.colour = 0x80FF0000u;
  b.reset();
  ASSERT_TRUE(b.write(arrow, {9, 0}));
  EXPECT_EQ(bytes(b), std::vector<uint8_t>({4, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0x2C, 1, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                                            0, 0, 0xFF, 0x80}));
  Clear clear(11, 7, false);
  b.reset();
  ASSERT_TRUE(b.write(clear, {10, 0}));
  EXPECT_EQ(b.size(), 12u);
}

TEST(WhiteBoardRecords, HistoriesKeepTheFirstVisibleItem) {
  GlobalHistory h;
  auto* clear = new Clear(1, 7, true);
  h.add(clear);
  EXPECT_EQ(h.firstVisible(), nullptr);
  auto* a = new Path(2, 7, 0, 0, 1, 1);
  h.add(a);
  EXPECT_EQ(h.firstVisible(), a);
  auto* b = new Path(3, 7, 0, 0, 1, 1);
  h.add(b);
  // Removing the only clear makes the first item first visible again.
  h.remove(clear);
  EXPECT_EQ(h.firstVisible(), a);
  h.remove(a);
  EXPECT_EQ(h.firstVisible(), b);
  // The first visible item that is also the last: none left.
  h.remove(b);
  EXPECT_EQ(h.firstVisible(), nullptr);
  clear->release();
  a->release();
  b->release();

  // A removal record placed and undone gives the arrow back at its place.
  UserHistory user(7);
  Arrow* arrow = user.getOrCreateArrow();
  arrow->placeAt(100, 50);
  arrow->itemNumber = 4;
  user.recordArrow();
  user.arrowRemoved(5);
  EXPECT_EQ(user.arrow, nullptr);
  Item* undone = user.removeLast();
  Arrow* back = user.restoreArrowFromHistory(undone);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->left, 100 - 31);
  EXPECT_EQ(back->top, 50 - 21);
  EXPECT_EQ(back->itemNumber, 4u);
  EXPECT_EQ(user.restoreArrowFromHistory(nullptr), nullptr);  // arrow already exists
  undone->release();
}

}  // namespace
}  // namespace WhiteBoard
