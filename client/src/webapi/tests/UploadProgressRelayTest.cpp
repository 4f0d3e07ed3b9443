// The upload's progress relay: reports made on the SDK's worker reach the UI
// thread (the test's thread, whose GLib loop the test drives) with at most one
// waiting there at a time, the newest figures winning, never going back, the
// last ones before anything the worker posts after them.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/MessageWindow.h"
#include "webapi/Service.h"
#include "qrv_test/UiLoop.h"

namespace upload_progress_relay_test {

class UploadProgressRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto ui = std::this_thread::get_id();
    relay = WebAPI::uploadProgressRelay([this, ui](uint64_t sent, uint64_t total, tb::HTTPRequest::Ptr) {
      EXPECT_EQ(std::this_thread::get_id(), ui);
      seen.emplace_back(sent, total);
      events.push_back("progress");
    });
  }

  // Reports sent = from..to of total on a worker, then posts "result" from it.
  void reportOnWorker(uint64_t from, uint64_t to, uint64_t total) {
    std::thread worker([&] {
      for (uint64_t sent = from; sent <= to; ++sent) relay(sent, total, tb::HTTPRequest::Ptr());
      Application::runOnUIThread([this] { events.push_back("result"); });
    });
    worker.join();
  }

  // Runs what is queued on the UI thread.
  void drain() { qrv_test::drainLoop(qrv_test::contextOf(window)); }

  Application::MessageWindow window;
  std::function<void(uint64_t, uint64_t, const tb::HTTPRequest::Ptr&)> relay;
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  std::vector<std::string> events;
};

TEST_F(UploadProgressRelayTest, ReportsMadeWhileOneWaitsAreOneWithTheNewestFigures) {
  reportOnWorker(1, 2000, 2000);
  drain();
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{2000, 2000}}));
  EXPECT_EQ(events, (std::vector<std::string>{"progress", "result"}));

  // Once delivered, the next report is posted again.
  events.clear();
  reportOnWorker(2001, 2001, 4000);
  drain();
  EXPECT_EQ(seen.back(), (std::pair<uint64_t, uint64_t>{2001, 4000}));
  EXPECT_EQ(events, (std::vector<std::string>{"progress", "result"}));
}

TEST_F(UploadProgressRelayTest, FiguresSeenWhileTheUIRunsAlongsideOnlyGoForwardAndEndWithTheLast) {
  constexpr uint64_t kLast = 200000;
  bool done = false;
  std::thread worker([&] {
    for (uint64_t sent = 1; sent <= kLast; ++sent) relay(sent, kLast, tb::HTTPRequest::Ptr());
    Application::runOnUIThread([&] {
      events.push_back("result");
      done = true;
    });
  });
  qrv_test::blockLoopUntil(qrv_test::contextOf(window), [&] { return done; });
  worker.join();
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1].first, seen[i].first) << "at report " << i;
  EXPECT_EQ(seen.back().first, kLast);
  EXPECT_EQ(events.back(), "result");
  EXPECT_EQ(events[events.size() - 2], "progress");
}

}  // namespace upload_progress_relay_test
