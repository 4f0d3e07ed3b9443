// Request trackers: progress reports and answering messages reach the
// tracker filed under their cookie, final states drop it, and a tracker
// made with nothing to call is harmless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ucc/ui/RequestTracker.h"

namespace request_tracker_test {

using namespace UCC::UI;
using UCC::ProgressStatus;

// Feeds status reports and messages to a map of trackers and watches which callbacks run and which
// trackers remain. Each tracker is filed under the cookie of its request: process() delivers a
// status and drops the tracker on states 3 and 4, while dispatchMessage() says whether a tracker
// took the message. The map takes over trackers made with new, and the counting subclass shows
// when it lets them go.
ProgressStatus status(uint32_t state) {
  ProgressStatus s;
  s.state = state;
  return s;
}

TEST(RequestTrackers, IntermediateReportsKeepTheTrackerAndFinalOnesDropIt) {
  qrv_test::ScopedCapture log;
  // Each final state gets a fresh map, so both are shown to end the request by themselves.
  for (uint32_t final : {3u, 4u}) {
    RequestTrackersMap map;
    std::vector<uint32_t> seen;
    map.add(new F1RequestTracker(9, [&](const ProgressStatus& s) { seen.push_back(s.state); }));
    map.process(9, status(1));
    map.process(9, status(2));
    EXPECT_EQ(map.size(), 1u);
    map.process(9, status(final));
    EXPECT_EQ(map.size(), 0u);
    // The tracker is gone by now, so this report must not reach the callback; seen keeps a single
    // final entry.
    map.process(9, status(final));
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, final}));
    EXPECT_TRUE(log->contains("UCC::UI RequestTracker for cookie 9 not found"));
  }
}

TEST(RequestTrackers, MessagesGoToTrackersThatTakeThem) {
  RequestTrackersMap map;
  std::vector<std::string> taken;
  map.add(new F1RequestTracker(1, [](const ProgressStatus&) {}));
  map.add(new F2RequestTracker(
      2, [](const ProgressStatus&) {}, [&](const MessageInfo& m) { taken.push_back(m.text); }));
  MessageInfo info;
  info.text = "hit";
  EXPECT_FALSE(map.dispatchMessage(1, info)) << "a progress-only tracker leaves messages to the chat";
  EXPECT_TRUE(map.dispatchMessage(2, info));
  EXPECT_FALSE(map.dispatchMessage(3, info)) << "no tracker";
  EXPECT_EQ(taken, std::vector<std::string>{"hit"});
  EXPECT_EQ(map.size(), 2u) << "messages never end a request";
}

// Counts its destruction, to see references released.
struct CountingTracker : F1RequestTracker {
  // The lambda uses calls, which is not yet initialised when the base is built; that works because
  // the callback runs only on a later report.
  CountingTracker(uint32_t cookie, int* destroyed, int* cancelled)
      : F1RequestTracker(cookie, [this](const ProgressStatus&) { ++calls; }), destroyed(destroyed),
        cancelled(cancelled) {}
  ~CountingTracker() override { ++*destroyed; }
  void cancel() override { ++*cancelled; }
  int calls = 0;
  int* destroyed;
  int* cancelled;
};

TEST(RequestTrackers, ReplacingAndClearingReleaseWithoutCalling) {
  int destroyed = 0, cancelled = 0;
  RequestTrackersMap map;
  auto* first = new CountingTracker(5, &destroyed, &cancelled);
  map.add(first);
  qrv_test::ScopedCapture log;
  auto* second = new CountingTracker(5, &destroyed, &cancelled);
  map.add(second);
  EXPECT_EQ(destroyed, 1) << "the first tracker is released";
  EXPECT_TRUE(log->contains("UCC::UI Request Tracker for cookie 5 was replaced"));
  map.process(5, status(2));
  EXPECT_EQ(second->calls, 1);

  map.add(new CountingTracker(6, &destroyed, &cancelled));
  map.clear();
  // Only clear() cancels, and it does so for the second and third trackers. The replaced first one
  // was released without a cancel, so three are destroyed but two cancelled.
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(map.size(), 0u);
}

TEST(RequestTrackers, ACallbackMayClearTheMapWhileItRuns) {
  RequestTrackersMap map;
  int calls = 0;
  map.add(new F1RequestTracker(4, [&](const ProgressStatus&) {
    // The callback belongs to a tracker in the map it clears, so the tracker must stay alive until
    // the callback returns. State 3 then asks for a removal that finds nothing left.
    ++calls;
    map.clear();
  }));
  map.process(4, status(3));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(map.size(), 0u);
}

TEST(RequestTrackers, EmptyCallablesAreReportedAndNeverCalled) {
  qrv_test::ScopedCapture log;
  RequestTrackersMap map;
  map.add(new F1RequestTracker(7, nullptr));
  map.add(new F2RequestTracker(8, nullptr, nullptr));
  EXPECT_TRUE(log->contains("UCC::UI::RequestTracker for cookie 7 made with an empty progress callback"));
  EXPECT_TRUE(log->contains("UCC::UI::RequestTracker for cookie 8 made with an empty message callback"));
  map.process(7, status(2));
  // A tracker of this type claims the message even with no callback to run, so the result is still
  // true.
  EXPECT_TRUE(map.dispatchMessage(8, MessageInfo()));
  map.process(8, status(4));
  map.process(7, status(3));
  EXPECT_EQ(map.size(), 0u);
}

}  // namespace request_tracker_test
