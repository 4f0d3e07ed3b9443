// The model's timers on the test clock: UITimer's runs, restarts, periods
// and single shots, and the contact priority manager's counting and its
// notices. Time moves only when a test advances it; "nothing fired" is
// checked by a sentinel timer due at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/CntUserPriorityManager.h"
#include "ucc/ui/UIClock.h"
#include "ucc/ui/UITimer.h"

namespace clocked_test {

using namespace ucc_ui_test;
using UCC::UI::UIClock;

// Counts its expiries and answers each with keep, which decides whether a periodic timer goes on.
// The counter is atomic because the test's thread reads it while the chat loop may be raising it.
class CountingTimer : public UCC::UI::UITimer {
 public:
  CountingTimer(UCC::UI::NetClient* client, bool once, bool keep) : UITimer(client, 0), keep(keep) { m_once = once; }
  bool onTimer() override {
    ++fires;
    return keep;
  }
  std::atomic<int> fires{0};
  bool keep;
};

// The returned pointer takes over the reference the object is born with, so an idle timer has a
// count of 1; the close test builds on that.
RefObj::Ptr makeTimer(TwoLoops& loops, bool once, bool keep) {
  return RefObj::Ptr::adopt(new CountingTimer(loops.net(), once, keep));
}

int firesOf(const RefObj::Ptr& timer) { return timer.as<CountingTimer>()->fires.load(); }

class Clocked : public ::testing::Test {
 protected:
  void SetUp() override { UIClock::setManual(true); }
  // As the timers belong to the loops' client, the loops go before the clock leaves manual mode.
  void TearDown() override {
    loops.reset();
    UIClock::setManual(false);
  }

  // Advances the clock by ms and returns once every wait due by then has
  // run and its work on the chat loop is done.
  void advance(uint32_t ms) {
    RefObj::Ptr sentinel = makeTimer(*loops, true, true);
    // The sentinel has to be armed before the clock moves, hence the settle. Armed after the step,
    // it would count from the new time and not fire.
    loops->loop.call([&] { sentinel.as<CountingTimer>()->start(ms); });
    loops->settle();
    UIClock::advance(ms);
    ASSERT_TRUE(eventually([&] { return firesOf(sentinel) == 1; }));
    loops->settle();
  }
  // Settles so that the wait is already on the clock when the test next advances it.
  void start(const RefObj::Ptr& timer, uint32_t ms) {
    loops->loop.call([&] { timer.as<CountingTimer>()->start(ms); });
    loops->settle();
  }

  std::unique_ptr<TwoLoops> loops = std::make_unique<TwoLoops>();
};

// A timer with a zero delay reports that it is running although no wait will ever expire for it.
TEST_F(Clocked, StartWithZeroRunsButNeverFires) {
  RefObj::Ptr timer = makeTimer(*loops, false, true);
  start(timer, 0);
  advance(100000);
  EXPECT_EQ(firesOf(timer), 0);
  loops->loop.call([&] { EXPECT_TRUE(timer.as<CountingTimer>()->running()); });
}

// The first start is due at 1000 ms. The restart at 500 moves that to 1500, so nothing fires at
// 1499 and one expiry comes a millisecond later. The cancelled wait shows up as a single timer
// error line.
TEST_F(Clocked, RestartCancelsThePendingWaitOnceAndCountsFromTheRestart) {
  RefObj::Ptr timer = makeTimer(*loops, false, true);
  start(timer, 1000);
  advance(500);
  qrv_test::ScopedCapture log;
  start(timer, 1000);
  advance(999);
  EXPECT_EQ(firesOf(timer), 0) << "the first start's expiry is gone";
  advance(1);
  EXPECT_EQ(firesOf(timer), 1);
  size_t errors = 0;
  for (const std::string& m : log->messages())
    errors += m.rfind("UCC::UI timer error: ", 0) == 0;
  EXPECT_EQ(errors, 1u);
}

// The hook returns false at the first expiry, which ends the timer: it no longer runs, and two
// further periods bring nothing.
TEST_F(Clocked, PeriodicTimerEndsWhenItsHookSaysSo) {
  RefObj::Ptr timer = makeTimer(*loops, false, false);
  start(timer, 100);
  advance(100);
  EXPECT_EQ(firesOf(timer), 1);
  loops->loop.call([&] { EXPECT_FALSE(timer.as<CountingTimer>()->running()); });
  advance(100);
  advance(100);
  EXPECT_EQ(firesOf(timer), 1);
}

// The hook asks to go on, so it is stop() that ends this timer. The wait for 200 ms follows from
// the first expiry and must not fire once the timer is stopped.
TEST_F(Clocked, StopWinsOverAnExpiryAlreadyQueued) {
  RefObj::Ptr timer = makeTimer(*loops, false, true);
  start(timer, 100);
  advance(100);
  EXPECT_EQ(firesOf(timer), 1);
  loops->loop.call([&] { timer.as<CountingTimer>()->stop(); });
  advance(100);
  advance(100);
  EXPECT_EQ(firesOf(timer), 1);
}

TEST_F(Clocked, SingleShotFiresOncePerStart) {
  RefObj::Ptr timer = makeTimer(*loops, true, true);
  start(timer, 100);
  advance(100);
  advance(1000);
  EXPECT_EQ(firesOf(timer), 1);
  // A spent single shot still reports that it is running, because its hook returned true;
  // running() therefore does not mean that a wait is pending. A new start arms it again.
  loops->loop.call([&] { EXPECT_TRUE(timer.as<CountingTimer>()->running()); });
  start(timer, 100);
  advance(100);
  EXPECT_EQ(firesOf(timer), 2);
}

// The wait already pending keeps its 30000 ms. The new period counts from that expiry, so the next
// ones come at 75000 and 120000 ms.
TEST_F(Clocked, NewPeriodTakesEffectAfterThePendingWait) {
  RefObj::Ptr timer = makeTimer(*loops, false, true);
  start(timer, 30000);
  loops->loop.call([&] { timer.as<CountingTimer>()->setPeriod(45000); });
  advance(30000);
  EXPECT_EQ(firesOf(timer), 1);
  advance(44999);
  EXPECT_EQ(firesOf(timer), 1);
  advance(1);
  EXPECT_EQ(firesOf(timer), 2);
  advance(45000);
  EXPECT_EQ(firesOf(timer), 3);
}

TEST_F(Clocked, NoTimerFiresAfterTheClose) {
  RefObj::Ptr timer = makeTimer(*loops, false, true);
  start(timer, 100);
  ASSERT_EQ(timer.get()->refCount(), 2) << "the test's and the pending wait's";
  loops->loop.call([&] { loops->client->close(); });
  // Moves the clock directly, not through advance(): the sentinel there is a timer of the same
  // closed client and would not fire, so the helper would fail. The falling reference count serves
  // as the signal instead.
  UIClock::advance(100);
  // The expired wait lets its reference go without arming again.
  ASSERT_TRUE(eventually([&] { return timer.get()->refCount() == 1; }));
  loops->settle();
  EXPECT_EQ(firesOf(timer), 0);
}

// Counts the notices on the chat loop.
class CountingListener : public UCC::UI::PriorityListener {
 public:
  using PriorityListener::PriorityListener;
  void onPrioritiesChanged() override { ++notices; }
  std::atomic<int> notices{0};
};

// The calendar that dates messages and calls is fixed here and separate from the timer clock, so
// advancing the clock makes no interaction older.
constexpr uint32_t kNow = 2000000000;
constexpr uint32_t kDay = 86400;

class Priorities : public Clocked {
 protected:
  // The base set-up comes first to make the clock manual; the calendar is then fixed before any
  // interaction is added, as ages are measured against it.
  void SetUp() override {
    Clocked::SetUp();
    manager()->setCalendar([] { return kNow; });
  }
  UCC::UI::CntUserPriorityManager* manager() { return loops->net()->userPriorities(); }
  // Messages are added on the worker, while call() below adds from the test's own thread.
  void message(uint64_t uid, uint32_t ts) {
    loops->onWorker([&] { manager()->addMessage(uid, ts); });
  }
  void call(uint64_t uid, uint32_t ts) {
    manager()->addCall(uid, ts);
    loops->settle();
  }
};

TEST_F(Priorities, MessagesWithinTwoHoursCountOnce) {
  // A counted message is worth 2. A gap of 7200 s still folds the second into the first, and 7201
  // s makes it count, giving 4. Each gap gets a fresh uid so that earlier cases do not add up.
  const std::pair<uint32_t, uint64_t> cases[] = {{7200, 2}, {7201, 4}, {0, 2}};
  uint64_t uid = 100;
  for (const auto& [gap, priority] : cases) {
    message(uid, kNow - 8000);
    message(uid, kNow - 8000 + gap);
    EXPECT_EQ(manager()->priorityOf(uid), priority) << gap;
    ++uid;
  }
  // Either direction counts as close.
  message(200, kNow);
  message(200, kNow - 100);
  EXPECT_EQ(manager()->priorityOf(200), 2u);
}

// The limit is 14 days, or 1209600 s: a call of exactly that age keeps its 5 points, and a message
// one second older gets none. A time in the future is not refused.
TEST_F(Priorities, OldInteractionsAreIgnoredAndFutureOnesCounted) {
  call(1, kNow - 15 * kDay);
  call(2, kNow + kDay);
  call(3, kNow - 1209600);
  message(4, kNow - 1209601);
  EXPECT_EQ(manager()->priorityOf(1), 0u);
  EXPECT_EQ(manager()->priorityOf(2), 5u);
  EXPECT_EQ(manager()->priorityOf(3), 5u) << "exactly 14 days still counts";
  EXPECT_EQ(manager()->priorityOf(4), 0u);
}

TEST_F(Priorities, CallsAndMessagesAddUpAndDump) {
  for (int i = 0; i < 3; ++i)
    call(42, kNow - 10);
  message(42, kNow);
  message(7, kNow);
  // Three calls at 5 each and one message at 2 make 17. The calls share one time and still count
  // separately, unlike messages.
  EXPECT_EQ(manager()->priorityOf(42), 17u);
  std::string dump;
  manager()->dump(dump);
  EXPECT_EQ(dump,
            "Entry 7 priority 2, calls: 0, messages: 1\r\n"
            "Entry 42 priority 17, calls: 3, messages: 1\r\n");
}

TEST_F(Priorities, FirstNoticeAfterFiveSecondsThenBatches) {
  RefObj::Ptr listener = RefObj::Ptr::adopt(new CountingListener(loops->net(), 0));
  auto* l = listener.as<CountingListener>();
  manager()->addListener(l);
  message(1, kNow);
  advance(4999);
  EXPECT_EQ(l->notices.load(), 0);
  // Arrives a millisecond before the notice is due and does not push it back: the notice still
  // comes at 5000 ms and covers both changes.
  message(2, kNow);
  advance(1);
  EXPECT_EQ(l->notices.load(), 1) << "one notice covers every change before it";

  // After the first notice the wait is 750 ms, and the message and the call fall into one batch.
  message(3, kNow);
  call(4, kNow);
  advance(749);
  EXPECT_EQ(l->notices.load(), 1);
  advance(1);
  EXPECT_EQ(l->notices.load(), 2);

  // A detached listener hears nothing more; a removed one neither.
  l->detach();
  // The detached listener is still registered with the manager here, so this change tests
  // detaching alone.
  message(5, kNow);
  advance(750);
  EXPECT_EQ(l->notices.load(), 2);
  manager()->removeListener(l);
  // What remains is the test's own reference, so the manager has let go of the listener.
  EXPECT_EQ(listener.get()->refCount(), 1);
}

}  // namespace clocked_test
