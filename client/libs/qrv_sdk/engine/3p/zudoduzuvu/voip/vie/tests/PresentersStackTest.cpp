// The presenters stack's operations, on small fixtures and an empty stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/vie/PresentersStack.h"

namespace {

using gn::ViE::PresentersStack;
using Ids = std::vector<uint32_t>;

// A stack holding `ids` front first.
void fill(PresentersStack& stack, const Ids& ids) {
  // This relies on moveToBack adding an id that is absent. A repeated id would be moved, not
  // stored twice, so `ids` should be distinct.
  for (uint32_t id : ids) stack.moveToBack(id);
}

TEST(PresentersStack, Reordering) {
  struct Case {
    const char* label;
    Ids start;
    std::function<void(PresentersStack&)> change;
    std::string result;
  };
  // replace(2, 4) puts 4 in the place of 2 and drops its old place, so four ids become three.
  // pushFrontAll likewise moves the 1 already there instead of doubling it. A positive rotation
  // takes ids from the front to the back, modulo the size: 4 on three ids acts as 1, and -1 brings
  // the last id to the front.
  const Case cases[] = {
      {"pushFront moves an id", {1, 2, 3}, [](auto& s) { s.pushFront(3); }, "[3][1][2]"},
      {"pushFront adds an id", {1, 2}, [](auto& s) { s.pushFront(7); }, "[7][1][2]"},
      {"moveToBack", {1, 2, 3}, [](auto& s) { s.moveToBack(1); }, "[2][3][1]"},
      {"remove", {1, 2, 3}, [](auto& s) { s.remove(2); }, "[1][3]"},
      {"remove absent", {1, 2}, [](auto& s) { s.remove(9); }, "[1][2]"},
      {"pushFrontAll keeping order", {9, 1}, [](auto& s) { s.pushFrontAll({1, 2, 3}, true); }, "[1][2][3][9]"},
      {"pushFrontAll reversed", {9, 1}, [](auto& s) { s.pushFrontAll({1, 2, 3}, false); }, "[3][2][1][9]"},
      {"replace", {1, 2, 3, 4}, [](auto& s) { EXPECT_TRUE(s.replace(2, 4)); }, "[1][4][3]"},
      {"replace absent", {1, 2}, [](auto& s) { EXPECT_FALSE(s.replace(2, 5)); }, "[1][2]"},
      {"replace itself", {1, 2}, [](auto& s) { EXPECT_FALSE(s.replace(2, 2)); }, "[1][2]"},
      {"swap", {1, 2, 3}, [](auto& s) { EXPECT_TRUE(s.swap(1, 3)); }, "[3][2][1]"},
      {"swap absent", {1, 2, 3}, [](auto& s) { EXPECT_FALSE(s.swap(1, 4)); }, "[1][2][3]"},
      {"rotate -1", {1, 2, 3}, [](auto& s) { s.rotate(-1); }, "[3][1][2]"},
      {"rotate 4", {1, 2, 3}, [](auto& s) { s.rotate(4); }, "[2][3][1]"},
      {"rotate by the size", {1, 2, 3}, [](auto& s) { s.rotate(-3); }, "[1][2][3]"},
      {"rotate empty", {}, [](auto& s) { s.rotate(2); }, "[]"},
  };
  for (const auto& c : cases) {
    PresentersStack stack;
    fill(stack, c.start);
    c.change(stack);
    EXPECT_EQ(stack.toString(), c.result) << c.label;
  }
}

TEST(PresentersStack, ZerosAreRefused) {
  // The capture has to exist before the calls whose log lines are read below.
  qrv_test::ScopedCapture capture;
  PresentersStack stack;
  fill(stack, {1});
  stack.pushFront(0);
  // Only the zero is dropped; 2 and 3 still go in, in order, and the call logs one refusal.
  stack.pushFrontAll({2, 0, 3}, true);
  EXPECT_EQ(stack.toString(), "[2][3][1]");
  std::vector<std::string> refusals;
  for (const auto& e : capture->entries()) {
    if (e.level != Log::FLT) continue;
    refusals.push_back(e.message);
    // The relay's lines, whichever part of it writes them.
    EXPECT_EQ(e.file, "qrv_sdk/engine/3p/zudoduzuvu/voip/src/vie/presentersrelay");
  }
  EXPECT_EQ(refusals, (std::vector<std::string>{"Attempt to add session with ID=0 to stack",
                                                "Attempt to add sessions with ID=0 to stack"}));
}

TEST(PresentersStack, SnapshotsAndLookups) {
  PresentersStack stack;
  fill(stack, {1, 2, 3});
  // A count of 0 asks for the whole stack, starting at the offset and wrapping round.
  EXPECT_EQ(stack.snapshot(1, 0), (Ids{2, 3, 1}));
  EXPECT_EQ(stack.snapshot(-1, 2), (Ids{3, 1}));
  // Offsets wrap by the size in both directions: 4 on three ids starts at index 1, and -7 starts
  // at index 2.
  EXPECT_EQ(stack.snapshot(4, 2), (Ids{2, 3}));
  // A count above the size is cut to the size, so no id appears twice.
  EXPECT_EQ(stack.snapshot(0, 9), (Ids{1, 2, 3}));
  EXPECT_EQ(stack.snapshot(-7, 0), (Ids{3, 1, 2}));
  EXPECT_EQ(stack.indexOf(3), 2);
  EXPECT_EQ(stack.indexOf(4), -1);
  EXPECT_TRUE(stack.contains(1));
  EXPECT_EQ(stack.size(), 3u);
  // The snapshots above left the order untouched.
  EXPECT_EQ(stack.items(), (Ids{1, 2, 3}));

  // An empty stack has nothing to show from any offset.
  PresentersStack empty;
  // Offsets wrap by the size, which is 0 here, so the empty stack has to be answered without that
  // division.
  EXPECT_EQ(empty.snapshot(0, 0), Ids{});
  EXPECT_EQ(empty.snapshot(-3, 5), Ids{});
  EXPECT_EQ(empty.toString(), "[]");
}

}  // namespace
