// The gallery view over a scripted relay: pages, scrolling, replacement of
// leaving sessions, video broadcasters moving forward, the stack's order on
// a forced refresh, and an empty stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelayTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "voip/vie/GalleryLayout.h"

namespace {

using qrv_test::ids;
using qrv_test::participant;
using qrv_test::TestRelay;

// "[first]...[last]" followed by zeros up to `size` entries.
std::string tiles(std::vector<uint32_t> shown, size_t size) {
  shown.resize(size, 0);
  return ids(shown);
}

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out;
  for (uint32_t id = first; id <= last; ++id) out.push_back(id);
  return out;
}

// A relay in the gallery view with `count` sessions (1, 2, ...) on pages of
// `page` tiles.
class GalleryTest : public ::testing::Test {
 protected:
  void open(uint32_t count, uint32_t page = 25) {
    relay.updateSettings(1, 0, page, false, false);
    if (count) relay.populate(1, count);
  }
  gn::ViE::GalleryLayout& gallery() { return dynamic_cast<gn::ViE::GalleryLayout&>(relay.layout()); }
  static std::vector<std::string> pageLines(qrv_test::ScopedCapture& capture) {
    std::vector<std::string> out;
    for (const auto& m : capture->messages())
      if (m.find(" page is ") != std::string::npos) out.push_back(m);
    return out;
  }

  TestRelay relay{100};
};

TEST_F(GalleryTest, FewSessionsFillTheFirstTiles) {
  open(3);
  EXPECT_EQ(relay.streams(), tiles({1, 2, 3}, 25));
  EXPECT_EQ(relay.last().primarySessionId, 0u);
  EXPECT_FALSE(relay.last().empty);
  EXPECT_EQ(relay.counts.back(), 3u);
}

TEST_F(GalleryTest, PagesOfThirtySessions) {
  open(30);
  EXPECT_EQ(relay.streams(), ids(range(1, 25)));
  qrv_test::ScopedCapture capture;
  relay.rewind(true, 25);
  EXPECT_EQ(gallery().offset(), 25);
  // The last page is always full: stack positions 5 to 29.
  EXPECT_EQ(relay.streams(), ids(range(6, 30)));
  EXPECT_TRUE(relay.last().rewinding);
  relay.rewind(true, 25);  // past the last page: the first
  EXPECT_EQ(relay.streams(), ids(range(1, 25)));
  relay.rewind(false, 25);  // before the first: the last
  EXPECT_EQ(gallery().offset(), 25);
  EXPECT_EQ(pageLines(capture), (std::vector<std::string>{"Current page is 0 out of 2", "Rewinded page is 1",
                                                          "Current page is 1 out of 2", "Rewinded page is 0",
                                                          "Current page is 0 out of 2", "Rewinded page is 1"}));

  // Pages of ten: back from the first of three lands on the third.
  relay.updateSettings(1, 0, 10, false, false);
  EXPECT_EQ(gallery().pageSize(), 10u);
  EXPECT_EQ(gallery().offset(), 0);
  qrv_test::ScopedCapture more;
  relay.rewind(false, 10);
  EXPECT_EQ(pageLines(more), (std::vector<std::string>{"Current page is 0 out of 3", "Rewinded page is 2"}));
  EXPECT_EQ(relay.streams(), ids(range(21, 30)));
}

TEST_F(GalleryTest, ScrollingWraps) {
  open(10);
  relay.rewind(true, 8);
  EXPECT_EQ(gallery().offset(), 8);
  EXPECT_EQ(gallery().step(), 8u);
  relay.rewind(true, 4);
  EXPECT_EQ(gallery().offset(), 2);
  EXPECT_EQ(relay.streams(), tiles({3, 4, 5, 6, 7, 8, 9, 10, 1, 2}, 25));
  relay.rewind(false, 13);  // 13 mod 10 back from 2
  EXPECT_EQ(gallery().offset(), 9);
  EXPECT_EQ(relay.streams(), tiles({10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 25));

  // A forced refresh goes back to the first tile and to scrolling.
  relay.updateSettings(1, 0, 25, false, true);
  EXPECT_EQ(gallery().offset(), 0);
  EXPECT_EQ(gallery().step(), 0u);
  EXPECT_EQ(relay.streams(), tiles(range(1, 10), 25));
}

TEST_F(GalleryTest, LeavingSessionIsReplacedInPlace) {
  open(30);
  qrv_test::ScopedCapture capture;
  relay.participants.erase(3);
  relay.updatePresenters(0);
  EXPECT_TRUE(capture->contains("Replacing session(3) with session(30)"));
  std::vector<uint32_t> expected = range(1, 29);
  expected[2] = 30;
  EXPECT_EQ(relay.stack().items(), expected);
  EXPECT_EQ(relay.streams(), ids(std::vector<uint32_t>(expected.begin(), expected.begin() + 25)));

  // One page: the session just goes, and an offset past the end returns to
  // the first tile.
  TestRelay small(100);
  small.updateSettings(1, 0, 25, false, false);
  small.populate(1, 10);
  small.rewind(true, 9);
  auto& layout = dynamic_cast<gn::ViE::GalleryLayout&>(small.layout());
  EXPECT_EQ(layout.offset(), 9);
  small.participants.erase(10);
  small.updatePresenters(0);
  EXPECT_EQ(small.stackText(), ids(range(1, 9)));
  EXPECT_EQ(layout.offset(), 0);
}

TEST_F(GalleryTest, VideoBroadcasterMovesToAnEarlierPage) {
  open(30, 10);
  relay.participants[25] = participant(25, true);
  qrv_test::ScopedCapture capture;
  relay.updatePresenters(25);  // the channel's update for a changed participant
  EXPECT_TRUE(capture->contains("Presenters stack before session(25) joined: " + ids(range(1, 30))));
  EXPECT_EQ(relay.stack().indexOf(25), 0);
  EXPECT_EQ(relay.stack().indexOf(1), 24);

  // A newcomer with video trades with the first page's first video-less
  // session; one on the first page already stays.
  relay.participants[31] = participant(31, true);
  relay.updatePresenters(0);
  EXPECT_EQ(relay.stack().indexOf(31), 1);
  EXPECT_EQ(relay.stack().indexOf(2), 30);
  relay.participants[5] = participant(5, true);
  relay.updatePresenters(5);
  EXPECT_EQ(relay.stack().indexOf(5), 4);
}

TEST_F(GalleryTest, ForcedRefreshOrdersByScoreThenVideo) {
  relay.updateSettings(1, 0, 25, false, false);
  relay.participants[1] = participant(1);
  relay.participants[2] = participant(2, false, 0, 5);
  relay.participants[3] = participant(3, true);
  relay.participants[4] = participant(4, false, 0, 9);
  relay.updatePresenters(0);
  EXPECT_EQ(relay.stackText(), "[1][2][3][4]");
  relay.updateSettings(1, 0, 25, false, true);
  // Scores 9 and 5 first, the others in their order; then video in front.
  EXPECT_EQ(relay.stackText(), "[3][4][2][1]");

  // The user's own video onto the first page when it is shown.
  relay.participants[100] = participant(100);
  relay.updatePresenters(0);
  relay.ownVideo = true;
  relay.updateSettings(1, 0, 2, false, true);
  EXPECT_EQ(relay.stackText(), "[100][3][4][2][1]");
  EXPECT_EQ(relay.streams(), "[100][3]");
}

TEST_F(GalleryTest, EmptyStack) {
  // The first configuration happens before anybody joined.
  open(0);
  EXPECT_EQ(relay.streams(), tiles({}, 25));
  EXPECT_TRUE(relay.last().empty);
  // Back by a page from no page stays on the first tile.
  qrv_test::ScopedCapture capture;
  relay.rewind(false, 25);
  EXPECT_EQ(gallery().offset(), 0);
  EXPECT_EQ(pageLines(capture), (std::vector<std::string>{"Current page is 0 out of 0", "Rewinded page is 0"}));
  EXPECT_EQ(relay.streams(), tiles({}, 25));
  relay.rewind(false, 3);
  EXPECT_EQ(gallery().offset(), 0);
  relay.populate(1, 2);
  EXPECT_EQ(relay.streams(), tiles({1, 2}, 25));
}

}  // namespace
