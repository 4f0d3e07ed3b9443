// The presenters relay over a scripted channel: who becomes the primary
// presenter, sub-conference moves, participant filters, pins, rewinding on
// the one-second tick and view layout changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "RelayTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "voip/vie/GalleryLayout.h"
#include "voip/vie/SidebarLayout.h"

namespace {

using qrv_test::participant;
using qrv_test::TestRelay;

std::vector<std::string> lines(qrv_test::ScopedCapture& capture, uint32_t level, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : capture->entries())
    if (e.level == level && e.message.rfind(prefix, 0) == 0) out.push_back(e.message);
  return out;
}

std::set<uint32_t> sessionIds(const TestRelay& relay) {
  std::set<uint32_t> out;
  for (const auto& entry : relay.sessions()) out.insert(entry.first);
  return out;
}

TEST(PresentersRelay, FirstJoinAfterOwnIdIsPrimary) {
  // Without its own session id the relay picks no primary presenter.
  TestRelay anonymous;
  anonymous.populate(10, 11);
  EXPECT_EQ(anonymous.primaryPresenter(), 0u);
  EXPECT_EQ(anonymous.stackText(), "[10][11]");
  EXPECT_EQ(anonymous.streams(), "[0][10][11][0][0][0]");

  qrv_test::ScopedCapture capture;
  TestRelay relay(20);
  relay.participants[20] = participant(20);
  relay.populate(10, 11);
  EXPECT_EQ(relay.primaryPresenter(), 10u);
  EXPECT_EQ(relay.last().primarySessionId, 10u);
  EXPECT_EQ(relay.stackText(), "[11][20]");
  EXPECT_EQ(relay.streams(), "[0][11][20][0][0][0]");
  ASSERT_FALSE(relay.counts.empty());
  EXPECT_EQ(relay.counts.back(), 2u);

  // The layout hears of the primary presenter before the join itself.
  std::vector<std::string> order;
  for (const auto& m : capture->messages())
    if (m.find("primary presenter change") != std::string::npos || m.find("joined") != std::string::npos)
      order.push_back(m);
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "Presenters stack after primary presenter change(0 -> 10): []");
  EXPECT_EQ(order[1], "Presenters stack before session(10) joined: [11][20]");
  EXPECT_EQ(lines(capture, Log::EVT, "Presenters stack before session(").size(), 3u);
}

TEST(PresentersRelay, SubConferenceMove) {
  TestRelay relay(20);
  relay.participants[20] = participant(20);
  relay.populate(10, 11);
  ASSERT_EQ(relay.primaryPresenter(), 10u);

  relay.participants[20].subconference = 7;
  relay.participants[30] = participant(30, false, 0, 0, 7);
  relay.participants[31] = participant(31, false, 0, 0, 7);
  qrv_test::ScopedCapture capture;
  relay.updatePresenters(0);
  EXPECT_EQ(relay.subConferenceId(), 7);
  EXPECT_TRUE(capture->contains("SubConferenceID is changed to 7"));
  // Everybody of the old one left and everybody of the new one joined, in
  // ascending id order, lefts first.
  std::vector<std::string> moves;
  for (const auto& m : capture->messages())
    if (m.rfind("Presenters stack before session(", 0) == 0) moves.push_back(m.substr(0, m.find(':')));
  EXPECT_EQ(moves, (std::vector<std::string>{"Presenters stack before session(10) left",
                                             "Presenters stack before session(11) left",
                                             "Presenters stack before session(30) joined",
                                             "Presenters stack before session(31) joined"}));
  EXPECT_EQ(sessionIds(relay), (std::set<uint32_t>{20, 30, 31}));
  // The primary presenter left with the old sub-conference; the first
  // newcomer took its place.
  EXPECT_EQ(relay.primaryPresenter(), 30u);
  EXPECT_EQ(relay.stackText(), "[20][31]");
  EXPECT_EQ(relay.streams(), "[0][0][20][31][0][0]");

  // A forced session still present is reported joined again.
  qrv_test::ScopedCapture again;
  relay.updatePresenters(31);
  EXPECT_EQ(lines(again, Log::EVT, "Presenters stack before session(31) joined").size(), 1u);
  EXPECT_TRUE(lines(again, Log::EVT, "Presenters stack before session(30)").empty());
}

TEST(PresentersRelay, ParticipantFilters) {
  auto make = [](uint32_t id, int32_t role) {
    auto p = participant(id);
    p.role = role;
    return p;
  };
  TestRelay::Sessions everybody;
  everybody[10] = make(10, 0);
  everybody[11] = make(11, 2);
  everybody[11].muteStates[1] = 1;
  everybody[12] = make(12, 0);
  everybody[12].muteStates[2] = 1;
  everybody[13] = make(13, 0);
  everybody[13].hidden = true;
  everybody[14] = make(14, 0);
  everybody[14].isASD = true;
  everybody[15] = participant(15, true);
  everybody[15].isASD = true;
  everybody[15].muteStates[2] = 2;  // relaxed is not strict
  everybody[20] = make(20, 2);      // the user
  everybody[20].hidden = true;
  everybody[20].muteStates[1] = 1;
  struct Case {
    uint32_t flags;
    std::set<uint32_t> shown;
  };
  const Case cases[] = {
      {0, {10, 11, 12, 15, 20}},  // hidden and private speakers without video are never shown
      {1, {10, 12, 15, 20}},      // strict second mute; not the user
      {2, {10, 11, 15, 20}},      // strict third mute
      {3, {10, 15, 20}},
      {4, {10, 12}},  // moderators only, the user included
      {5, {10, 12}},
  };
  for (const auto& c : cases) {
    TestRelay relay(20);
    relay.participants = everybody;
    relay.updateSettings(1, c.flags, 25, false, false);
    EXPECT_EQ(sessionIds(relay), c.shown) << c.flags;
  }

  // Moderators only in the sidebar: a user without video is not shown to
  // himself beside the one other moderator who presents.
  for (bool video : {false, true}) {
    TestRelay relay(20);
    relay.participants[10] = make(10, 0);
    relay.participants[20] = participant(20, video);
    relay.participants[20].role = 0;
    relay.updateSettings(0, 4, 6, false, false);
    relay.updatePresenters(0);
    EXPECT_EQ(relay.primaryPresenter(), 10u) << video;
    EXPECT_EQ(sessionIds(relay), video ? (std::set<uint32_t>{10, 20}) : (std::set<uint32_t>{10})) << video;
  }
}

TEST(PresentersRelay, RewindingEndsThreeSecondsAfterTheLastRewind) {
  TestRelay relay(100);
  relay.populate(1, 8);
  qrv_test::ScopedCapture capture;
  relay.rewind(true, 1);
  EXPECT_TRUE(relay.isRewinding());
  relay.tick(2);
  relay.rewind(false, 1);  // 2,000 ms after the first: 3,000 ms more
  EXPECT_EQ(lines(capture, Log::EVT, "Rewinding is started").size(), 1u);
  relay.tick(2);
  EXPECT_TRUE(relay.isRewinding());
  EXPECT_EQ(relay.rewindsFinished, 0);
  relay.tick();
  EXPECT_FALSE(relay.isRewinding());
  EXPECT_EQ(relay.rewindsFinished, 1);
  EXPECT_TRUE(relay.selections().empty());
  EXPECT_EQ(lines(capture, Log::EVT, "Rewinding is stopped").size(), 1u);
  EXPECT_EQ(lines(capture, Log::EVT, "Rewinding forward for 1 positions").size(), 1u);
  EXPECT_EQ(lines(capture, Log::EVT, "Rewinding back for 1 positions").size(), 1u);

  // A forced stop only acts while rewinding.
  relay.forceStopRewinding();
  EXPECT_EQ(relay.rewindsFinished, 1);
  relay.rewind(true, 1);
  relay.forceStopRewinding();
  EXPECT_EQ(relay.rewindsFinished, 2);
  EXPECT_EQ(lines(capture, Log::EVT, "Forcing stop of rewinding").size(), 1u);
}

TEST(PresentersRelay, PinsAreDroppedWhileRewindingAndInTheGallery) {
  TestRelay relay(100);
  relay.populate(1, 4);
  relay.selectPresenter(2, 4);
  EXPECT_EQ(relay.selections(), (TestRelay::Selections{{2, 4}}));
  relay.selectPresenter(2, 0);
  EXPECT_TRUE(relay.selections().empty());

  qrv_test::ScopedCapture capture;
  relay.rewind(true, 1);
  relay.selectPresenter(2, 3);
  relay.updateSettings(1, 0, 25, false, false);  // the view change ends the rewinding
  EXPECT_FALSE(relay.isRewinding());
  relay.selectPresenter(2, 3);
  relay.rewind(true, 1);
  relay.selectPresenter(2, 3);
  EXPECT_EQ(lines(capture, Log::WRN, "Skip presenter("),
            (std::vector<std::string>{"Skip presenter(3) selection because of rewinding",
                                      "Skip presenter(3) selection because of gallery view layout",
                                      "Skip presenter(3) selection because of rewinding"}));
  EXPECT_TRUE(relay.selections().empty());
}

TEST(PresentersRelay, ViewLayoutChanges) {
  TestRelay relay(100);
  relay.populate(1, 4);
  EXPECT_NE(dynamic_cast<gn::ViE::SidebarLayout*>(&relay.layout()), nullptr);
  const auto sidebarStreams = relay.last().streams;

  qrv_test::ScopedCapture capture;
  EXPECT_TRUE(relay.updateSettings(1, 0, 25, false, false));
  EXPECT_NE(dynamic_cast<gn::ViE::GalleryLayout*>(&relay.layout()), nullptr);
  EXPECT_TRUE(capture->contains("Set Gallery view layout"));
  // Who was on screen leads the stack; the main session joins the tiles.
  EXPECT_EQ(relay.stackText(), "[1][2][3][4]");
  EXPECT_EQ(relay.appliedViews.back(), 1);
  EXPECT_EQ(relay.last().viewLayout, 1);
  EXPECT_EQ(relay.last().primarySessionId, 0u);

  // An unknown view keeps the current layout object.
  relay.updateSettings(2, 0, 25, false, false);
  EXPECT_TRUE(capture->contains("Set UNKNOWN view layout"));
  EXPECT_EQ(relay.viewLayout(), 2);
  EXPECT_NE(dynamic_cast<gn::ViE::GalleryLayout*>(&relay.layout()), nullptr);

  relay.updateSettings(0, 0, 6, false, false);
  EXPECT_NE(dynamic_cast<gn::ViE::SidebarLayout*>(&relay.layout()), nullptr);
  EXPECT_EQ(relay.last().streams, sidebarStreams);
  EXPECT_EQ(relay.presentersCount(), 3u);  // the primary presenter is not in the sidebar's stack
  EXPECT_EQ(relay.snapshot(-1, 1), std::vector<uint32_t>{4});
}

}  // namespace
