/*
 * Checks the order and reach of custom events that are either posted for later or sent during the
 * call. Recorders act as open windows and write to one shared log, so a single comparison shows
 * who got what and when. Posted events wait in the fixture's fifo until a test drains it.
 * Receivers are registered by pointer and live on the stack, so each has to be removed before its
 * test returns.
 */
#include "ui/engine/Events.h"

#include <gtest/gtest.h>

#include "ui/engine/Utf.h"

namespace uie {
namespace {

// A window stand-in that logs what it receives as "tag:name=data".
struct Recorder : EventReceiver {
  Recorder(std::string t, std::vector<std::string>& l) : tag(std::move(t)), log(l) {}
  bool onCustomEvent(const BehaviorEvent& e) override {
    EXPECT_EQ(e.cmd, kCustomEvent);
    EXPECT_EQ(e.target, nullptr);
    log.push_back(tag + ":" + utf16ToUtf8(e.name) + "=" + e.data.toUtf8());
    // Runs after the entry is logged, so a hook can close windows or fire further events without
    // disturbing the record of this one.
    if (onReceive) onReceive(e);
    return handles;
  }
  std::string tag;
  std::vector<std::string>& log;
  bool handles = false;
  std::function<void(const BehaviorEvent&)> onReceive;
};

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override { setPoster(fifo.poster()); }
  // Runs what is still queued, then withdraws the poster, because the fifo behind it is destroyed
  // with the fixture.
  void TearDown() override {
    fifo.drain();
    setPoster(nullptr);
  }
  TaskFifo fifo;
  std::vector<std::string> log;
};

TEST_F(EventsTest, PostedEventsArriveAfterTheCallInPostingOrderAtEveryWindow) {
  Recorder a("a", log), b("b", log);
  addEventReceiver(&a);
  addEventReceiver(&b);
  EXPECT_TRUE(fireEvent(makeCustomEvent("screen-change", Value()), true));
  EXPECT_TRUE(fireEvent(makeCustomEvent("room-change", Value(7)), true));
  EXPECT_TRUE(log.empty());  // nothing during the native call
  // Two tasks, not four: a posted event is queued once and visits both windows when its task runs.
  EXPECT_EQ(fifo.drain(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a:screen-change=", "b:screen-change=",
                                           "a:room-change=7", "b:room-change=7"}));
  removeEventReceiver(&a);
  removeEventReceiver(&b);
}

TEST_F(EventsTest, SentEventsHaveReachedEveryWindowWhenTheCallReturns) {
  Recorder a("a", log), b("b", log);
  addEventReceiver(&a);
  addEventReceiver(&b);
  fireEvent(makeCustomEvent("early", Value()), true);
  // False means that no window handled the event, not that it failed to arrive. Below, b alone
  // handling it is enough for true.
  EXPECT_FALSE(fireEvent(makeCustomEvent("meeting-end", Value()), false));
  EXPECT_EQ(log, (std::vector<std::string>{"a:meeting-end=", "b:meeting-end="}));
  b.handles = true;
  EXPECT_TRUE(fireEvent(makeCustomEvent("x", Value()), false));
  fifo.drain();
  EXPECT_EQ(log.back(), "b:early=");  // the posted one still comes after
  removeEventReceiver(&a);
  removeEventReceiver(&b);
}

TEST_F(EventsTest, PostedEventsGoToTheWindowsOpenAtDelivery) {
  Recorder a("a", log), b("b", log);
  addEventReceiver(&a);
  fireEvent(makeCustomEvent("one", Value()), true);
  removeEventReceiver(&a);  // closed before delivery: gets nothing
  addEventReceiver(&b);     // opened before delivery: gets it
  fifo.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"b:one="}));
  removeEventReceiver(&b);
}

TEST_F(EventsTest, AWindowClosedByAnEarlierHandlerMissesTheEvent) {
  Recorder a("a", log), b("b", log);
  // Removes b in the middle of a delivery, so the delivery has to respect the change and not work
  // through the list it began with.
  a.onReceive = [&](const BehaviorEvent&) { removeEventReceiver(&b); };
  addEventReceiver(&a);
  addEventReceiver(&b);
  fireEvent(makeCustomEvent("close-b", Value()), false);
  EXPECT_EQ(log, (std::vector<std::string>{"a:close-b="}));
  removeEventReceiver(&a);
}

TEST_F(EventsTest, EventsPostedWhileDeliveringComeAfterwardsAndNothingIsLostWithoutPoster) {
  Recorder a("a", log);
  a.onReceive = [&](const BehaviorEvent& e) {
    // When "first" is delivered, "third" is already queued, so "second" lands behind it. The same
    // drain still runs it.
    if (e.name == u"first") fireEvent(makeCustomEvent("second", Value()), true);
  };
  addEventReceiver(&a);
  fireEvent(makeCustomEvent("first", Value()), true);
  fireEvent(makeCustomEvent("third", Value()), true);
  fifo.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"a:first=", "a:third=", "a:second="}));
  setPoster(nullptr);
  // With no poster there is nowhere to queue the event, and false tells the caller so.
  EXPECT_FALSE(fireEvent(makeCustomEvent("dropped", Value()), true));
  removeEventReceiver(&a);
}

}  // namespace
}  // namespace uie
