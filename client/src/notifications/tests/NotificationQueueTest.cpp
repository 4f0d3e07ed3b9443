#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../application/async/tests/FakeClockFixture.h"
#include "notifications/NotificationCenter.h"
#include "notifications/NotificationController.h"
#include "notifications/NotificationQueue.h"
#include "teamchat/ChatSummary.h"

namespace {

using Notifications::Notification;

// Records what it is asked to show, with the fake time.
class RecordingCenter : public Notifications::NotificationCenter {
 public:
  explicit RecordingCenter(std::function<async::TickMs()> elapsed) : elapsed_(std::move(elapsed)) {}
  void showNotification(const std::shared_ptr<Notification>& n) override {
    shown.push_back({*n, elapsed_()});
  }
  struct Shown {
    Notification n;
    async::TickMs at;
  };
  std::vector<Shown> shown;

 private:
  std::function<async::TickMs()> elapsed_;
};

class NotificationQueueTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    controller.setNeighbours({[this] { return open; }, [this] { return &center; }});
    controller.start();
  }
  void TearDown() override {
    controller.stop();
    FakeClockTest::TearDown();
  }

  static Notification note(std::string text, std::string title = "T") {
    Notification n;
    n.title = std::move(title);
    n.text = std::move(text);
    return n;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : center.shown) out.push_back(s.n.text);
    return out;
  }

  bool open = true;
  RecordingCenter center{[] { return elapsed(); }};
  Notifications::NotificationController controller;
};

TEST_F(NotificationQueueTest, OnePostShowsOnTheNextPassWithTheDefaultTitle) {
  controller.add(note("hello", ""));
  runFor(130);
  ASSERT_EQ(center.shown.size(), 1u);
  EXPECT_LE(center.shown[0].at, 130u);
  EXPECT_EQ(center.shown[0].n.title, "Quorvane");
  ASSERT_TRUE(center.current);
  EXPECT_EQ(center.current->text, "hello");
  runFor(10000);
  EXPECT_EQ(center.shown.size(), 1u);
  EXPECT_EQ(controller.queue()->entries(), 0u);
}

TEST_F(NotificationQueueTest, QuickPostsWaitForTheQuietTimeThenComeOldestFirstOnePerLaterPass) {
  controller.post(note("a"));
  controller.post(note("b"));
  controller.post(note("c"));
  runFor(4900);
  EXPECT_TRUE(center.shown.empty());
  runFor(10000);
  ASSERT_EQ(texts(), (std::vector<std::string>{"a", "b", "c"}));
  // Passes run every 2,500 ms on a task list that passes every 120 ms.
  EXPECT_GE(center.shown[0].at, 5000u);
  EXPECT_LT(center.shown[0].at, 5000u + 2500u + 250u);
  for (size_t i = 1; i < 3; ++i) {
    const auto gap = center.shown[i].at - center.shown[i - 1].at;
    EXPECT_GE(gap, 2500u);
    EXPECT_LT(gap, 2500u + 250u);
  }
}

TEST_F(NotificationQueueTest, ABurstingSourceDoesNotHoldUpAnother) {
  controller.post(note("held 1"));
  controller.post(note("held 2"));
  auto chat = std::make_shared<Chat::ChatSummary>();
  chat->setPending({"Chat", "news", true, {}});
  controller.addSource(chat);
  runFor(2700);
  EXPECT_EQ(texts(), (std::vector<std::string>{"news"}));
  runFor(8000);
  EXPECT_EQ(texts(), (std::vector<std::string>{"news", "held 1", "held 2"}));
}

TEST_F(NotificationQueueTest, AChatSummaryUpdatedFiveTimesShowsOnceWithTheLatestSummary) {
  auto summary = std::make_shared<Chat::ChatSummary>();
  std::array<uint8_t, 16> id{};
  id[15] = 7;
  // A burst: five updates arrive before the task list's next pass.
  for (int i = 1; i <= 5; ++i) {
    summary->setPending({"Chat", "message " + std::to_string(i), false, id});
    controller.addSource(summary);
    advance(20);
  }
  runFor(15000);
  ASSERT_EQ(center.shown.size(), 1u);
  const Notification& n = center.shown[0].n;
  EXPECT_EQ(n.kind, Notifications::kindChat);
  EXPECT_EQ(n.text, "message 5");
  EXPECT_FALSE(n.sound);
  EXPECT_EQ(n.chatId, id);
  EXPECT_GE(center.shown[0].at, 80u + 5000u);
  EXPECT_EQ(controller.queue()->entries(), 0u);
  EXPECT_FALSE(summary->hasPending());
}

TEST_F(NotificationQueueTest, WhatIsTakenWhileShowingIsNotAllowedIsDroppedNotKept) {
  open = false;
  controller.post(note("lost"));
  runFor(200);
  open = true;
  runFor(10000);
  EXPECT_TRUE(center.shown.empty());
  controller.post(note("later"));
  runFor(200);
  EXPECT_EQ(texts(), (std::vector<std::string>{"later"}));
}

TEST_F(NotificationQueueTest, AfterStopScheduledPassesDoNothingAndPostsAreDropped) {
  auto queue = controller.queue();
  controller.post(note("pending"));
  controller.stop();
  EXPECT_TRUE(queue->stopped());
  controller.post(note("after stop"));  // logged and dropped
  runFor(10000);
  EXPECT_TRUE(center.shown.empty());
  // Only the pass already scheduled held the queue.
  queue.reset();
}

TEST_F(NotificationQueueTest, AFirstRegistrationIsServedAtOnceEvenRightAfterBoot) {
  // The clock of a machine up for one second: below the quiet time.
  auto previous = async::setClock([] { return async::TickMs{1000}; });
  auto queue = std::make_shared<Notifications::NotificationQueue>(
      Notifications::Display{nullptr, [this] { return &center; }});
  auto source = std::make_shared<Notifications::PlainSource>();
  source->push(std::make_shared<Notification>(note("boot")));
  queue->addSource(source);
  queue->process(Notifications::NotificationQueue::PostNow);
  async::setClock(previous);
  EXPECT_EQ(texts(), (std::vector<std::string>{"boot"}));
}

TEST(NotificationRule, NothingShowsOnTheProgressScreenOrWhileJoiningOrLeaving) {
  struct Case {
    int screen, meetingState;
    bool shows;
  };
  const Case cases[] = {
      {0, 0, true}, {2, 2, true}, {4, 0, true}, {7, 0, false},
      {7, 2, false}, {0, 1, false}, {2, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Notifications::mayShowNotifications(c.screen, c.meetingState), c.shows)
        << "screen " << c.screen << " meeting state " << c.meetingState;
}

// Records what a click asks for.
class RecordingTarget : public Notifications::ClickTarget {
 public:
  void showMainWindow() override { calls.push_back("main"); }
  void showAttendeeList() override { calls.push_back("attendees"); }
  void openChat(const std::array<uint8_t, 16>& id) override { calls.push_back("chat " + std::to_string(id[0])); }
  void showSettings(int panel) override { calls.push_back("settings " + std::to_string(panel)); }
  std::vector<std::string> calls;
};

TEST(NotificationCenter, AClickBringsUpTheMainWindowAndActsOnTheCurrentKind) {
  struct Case {
    int kind;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {0, {"main"}},
      {1, {"main", "attendees"}},
      {2, {"main", "chat 9"}},
      {3, {"main", "settings 10"}},
      {4, {"main", "settings 2"}},
      {77, {"main"}},
  };
  for (const auto& c : cases) {
    RecordingCenter center{[] { return async::TickMs{0}; }};
    RecordingTarget target;
    center.setClickTarget(&target);
    center.current = std::make_shared<Notification>();
    center.current->kind = c.kind;
    center.current->chatId[0] = 9;
    center.onBalloonClicked();
    EXPECT_EQ(target.calls, c.calls) << "kind " << c.kind;
  }
  // No notification shown yet: only the window.
  RecordingCenter center{[] { return async::TickMs{0}; }};
  RecordingTarget target;
  center.setClickTarget(&target);
  center.onBalloonClicked();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"main"}));
}

}  // namespace
