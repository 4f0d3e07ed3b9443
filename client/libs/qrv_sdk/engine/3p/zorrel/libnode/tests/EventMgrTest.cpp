/*
 * Checks how events reach a listener and how detaching ends that, including detaches that overlap
 * a running event. The listener records each event as text and calls its hook from inside the
 * event, which the tests use to throw, to block or to detach. Promises fix the order between
 * threads; a wait of 200 ms that times out shows that detach is still blocked, and the 10 s limits
 * turn a deadlock into a failed check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NodeTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "libnode/EventMgr.h"

using node_test::RecordingListener;
using namespace std::chrono_literals;

namespace event_mgr_test {

// Raises the event on a thread of its own; the future is ready once the
// raise has returned.
std::future<void> raiseOnOwnThread(std::function<void()> raise) {
  // The async policy forces a separate thread; the default one may defer the call until the future
  // is read, and then nothing would overlap. Keep the returned future, as its destructor waits for
  // the call to finish.
  return std::async(std::launch::async, std::move(raise));
}

TEST(EventMgr, AThrowingListenerIsLoggedAndTheNextEventArrives) {
  qrv_test::ScopedCapture log;
  DP::EventMgr events;
  RecordingListener listener;
  listener.hook = [](const std::string& event) {
    if (event == "joined 1") throw std::runtime_error("listener failed");
  };
  events.setListener(&listener);
  events.onCnfJoined(1);
  events.onCnfDeclined("room", "UNKNOWN");
  EXPECT_EQ(listener.events(), (std::vector<std::string>{"joined 1", "declined room/UNKNOWN"}));
  EXPECT_TRUE(log->contains("Exception in DP event listener: listener failed"));
  listener.hook = nullptr;
  events.detach();
}

TEST(EventMgr, EventsAfterDetachAreDroppedAndDestroyComesOnce) {
  DP::EventMgr events;
  RecordingListener listener;
  events.setListener(&listener);
  events.onStrmStarted(1, 2);
  events.detach();
  // The second call finds no listener, so "destroyed" is recorded once.
  events.detach();
  events.onStrmStarted(1, 3);  // no listener: dropped
  EXPECT_EQ(listener.events(), (std::vector<std::string>{"strm-started 1 2", "destroyed"}));
}

TEST(EventMgr, DetachWaitsForAnEventRunningOnAnotherThread) {
  DP::EventMgr events;
  RecordingListener listener;
  std::promise<void> entered, letGo;
  std::shared_future<void> released = letGo.get_future().share();
  listener.hook = [&](const std::string& event) {
    // The hook runs for "destroyed" as well, and a second set_value on the same promise would
    // throw.
    if (event != "joined 1") return;
    entered.set_value();
    released.wait();
  };
  events.setListener(&listener);
  auto running = raiseOnOwnThread([&] { events.onCnfJoined(1); });
  // Without this wait detach could run before the event starts, and the event would be dropped
  // instead of waited for.
  entered.get_future().wait();

  auto detaching = std::async(std::launch::async, [&] { events.detach(); });
  EXPECT_EQ(detaching.wait_for(200ms), std::future_status::timeout) << "detach returned during the event";
  EXPECT_EQ(listener.count("destroyed"), 0u);
  letGo.set_value();
  ASSERT_EQ(detaching.wait_for(10s), std::future_status::ready);
  running.get();
  // The destroy comes after the event has returned, once.
  EXPECT_EQ(listener.events(), (std::vector<std::string>{"joined 1", "destroyed"}));
}

TEST(EventMgr, DetachInsideItsOwnEventReturnsAndDestroysAfterTheEvent) {
  DP::EventMgr events;
  RecordingListener listener;
  std::thread::id eventThread, destroyThread;
  std::vector<std::string> seenInsideEvent;
  listener.hook = [&](const std::string& event) {
    if (event == "state 4") {
      eventThread = std::this_thread::get_id();
      events.detach();
      // Copied after detach has returned but with the event still running: "destroyed" must not be
      // in it yet, since the destroy is put off until the event ends.
      seenInsideEvent = listener.events();
      events.onCnfKicked(9);  // detached: not delivered
    } else if (event == "destroyed") {
      destroyThread = std::this_thread::get_id();
    }
  };
  events.setListener(&listener);
  auto running = raiseOnOwnThread([&] { events.onSrvConnectionChanged(4); });
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "detach waited for its own event";
  EXPECT_EQ(seenInsideEvent, std::vector<std::string>{"state 4"});
  EXPECT_EQ(listener.events(), (std::vector<std::string>{"state 4", "destroyed"}));
  // The deferred destroy runs on the thread that raised the event, once the listener has returned.
  EXPECT_EQ(destroyThread, eventThread);
  // A second detach has nothing left to destroy.
  events.detach();
  EXPECT_EQ(listener.count("destroyed"), 1u);
}

TEST(EventMgr, DetachInsideAnEventStillWaitsForOtherThreads) {
  DP::EventMgr events;
  RecordingListener listener;
  std::promise<void> otherEntered, letOtherGo;
  std::shared_future<void> otherReleased = letOtherGo.get_future().share();
  listener.hook = [&](const std::string& event) {
    if (event == "joined 2") {
      otherEntered.set_value();
      otherReleased.wait();
    } else if (event == "state 4") {
      events.detach();
    }
  };
  events.setListener(&listener);
  auto other = raiseOnOwnThread([&] { events.onCnfJoined(2); });
  // The other event has to be inside the listener before the detaching one starts, otherwise there
  // would be nothing to wait for.
  otherEntered.get_future().wait();
  auto own = raiseOnOwnThread([&] { events.onSrvConnectionChanged(4); });
  // Being inside its own event excuses detach from waiting for that event, but not for "joined 2"
  // on the other thread.
  EXPECT_EQ(own.wait_for(200ms), std::future_status::timeout) << "detach did not wait for the other thread";
  letOtherGo.set_value();
  ASSERT_EQ(own.wait_for(10s), std::future_status::ready);
  other.get();
  EXPECT_EQ(listener.events(), (std::vector<std::string>{"joined 2", "state 4", "destroyed"}));
}

}  // namespace event_mgr_test
