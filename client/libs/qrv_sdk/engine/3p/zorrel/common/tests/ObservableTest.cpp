// The observer set: the order of calls, changes of the set from inside a
// notification, empty callables, exceptions and notifications from two
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/function.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Observable.h"

namespace {

struct Listener {
  int id = 0;
};

class Publisher : public gn::Observable<Listener> {};

// Four listeners whose addresses ascend with their ids.
struct Fixture {
  Fixture() {
    for (int i = 0; i < 4; ++i) ls[i].id = i;
  }
  Listener ls[4];
  Publisher pub;
  std::vector<int> calls;
};

TEST(Observable, CallsInAscendingAddressOrderOnceEach) {
  Fixture f;
  // The listeners are added out of order and number 2 twice, so the result 0, 1, 2, 3 shows both
  // the sorting by address and that a listener is held once.
  for (int i : {2, 0, 3, 1, 2}) f.pub.addObserver(&f.ls[i]);
  f.pub.notify([&](Listener* l) { f.calls.push_back(l->id); });
  EXPECT_EQ(f.calls, (std::vector<int>{0, 1, 2, 3}));

  // Added twice, removed once: gone.
  f.pub.removeObserver(&f.ls[2]);
  EXPECT_FALSE(f.pub.hasObserver(&f.ls[2]));
  f.calls.clear();
  f.pub.notify([&](Listener* l) { f.calls.push_back(l->id); });
  EXPECT_EQ(f.calls, (std::vector<int>{0, 1, 3}));
}

TEST(Observable, ChangesFromInsideANotification) {
  struct Case {
    const char* name;
    int actor;    // the listener that changes the set when it is called
    bool add;     // adds (else removes) the target
    int target;
    std::vector<int> expected;
  };
  // The walk always goes on to the next higher address in the set as it is at that moment. A
  // listener added above the current one is therefore still reached, while one added below has
  // been passed.
  const Case cases[] = {
      {"added above the current one is called", 1, true, 3, {0, 1, 2, 3}},
      {"added below the current one is not", 2, true, 0, {1, 2}},
      {"removed above is not called", 1, false, 2, {0, 1}},
      {"removing itself goes on with the next", 1, false, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The set starts as 0, 1, 2. Only when the case adds number 0 does that one stay out at first:
    // number 1 is then added here and again below, which has no effect.
    f.pub.addObserver(&f.ls[c.add ? (c.target == 0 ? 1 : 0) : 0]);
    for (int i = 1; i < 3; ++i) f.pub.addObserver(&f.ls[i]);
    f.pub.notify([&](Listener* l) {
      f.calls.push_back(l->id);
      if (l->id != c.actor) return;
      if (c.add) f.pub.addObserver(&f.ls[c.target]);
      else f.pub.removeObserver(&f.ls[c.target]);
    });
    EXPECT_EQ(f.calls, c.expected);
  }
}

TEST(Observable, ANestedNotifyRunsWholeBeforeTheOuterGoesOn) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.pub.addObserver(&f.ls[i]);
  std::vector<std::string> seen;
  bool nested = false;
  f.pub.notify([&](Listener* l) {
    seen.push_back("outer " + std::to_string(l->id));
    if (l->id == 0 && !nested) {
      nested = true;
      // This call comes while the outer walk holds the set's lock, so the lock must let its own
      // thread in again.
      f.pub.notify([&](Listener* inner) { seen.push_back("inner " + std::to_string(inner->id)); });
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"outer 0", "inner 0", "inner 1", "inner 2", "outer 1", "outer 2"}));
}

TEST(Observable, EmptyCallablesAndThrowingListeners) {
  Fixture f;
  // Nobody to call: an empty callable is fine.
  EXPECT_NO_THROW(f.pub.notify(std::function<void(Listener*)>()));
  EXPECT_NO_THROW(f.pub.notify(boost::function<void(Listener*)>()));
  f.pub.addObserver(&f.ls[0]);
  // Both kinds of empty callable must give boost's exception, even the std one, which would throw
  // std::bad_function_call if called directly.
  EXPECT_THROW(f.pub.notify(std::function<void(Listener*)>()), boost::bad_function_call);
  EXPECT_THROW(f.pub.notify(boost::function<void(Listener*)>()), boost::bad_function_call);

  // A listener's exception stops the walk and releases the lock.
  f.pub.addObserver(&f.ls[1]);
  f.pub.addObserver(&f.ls[2]);
  EXPECT_THROW(f.pub.notify([&](Listener* l) {
    f.calls.push_back(l->id);
    if (l->id == 1) throw std::runtime_error("listener failed");
  }),
               std::runtime_error);
  EXPECT_EQ(f.calls, (std::vector<int>{0, 1}));
  // The removal runs on another thread because the lock lets its holder in again. If the exception
  // had left the lock held, the join would hang.
  std::thread other([&] { f.pub.removeObserver(&f.ls[2]); });
  other.join();
  EXPECT_EQ(f.pub.observerCount(), 2u);
}

TEST(Observable, ASecondThreadWaitsForARunningNotify) {
  Fixture f;
  f.pub.addObserver(&f.ls[0]);
  std::atomic<bool> inside{false}, release{false};
  std::vector<std::string> order;  // written under the set's lock only
  std::thread first([&] {
    // The first walk stays inside its callback, with the lock held, until release is set.
    f.pub.notify([&](Listener*) {
      order.push_back("first begins");
      inside = true;
      while (!release) std::this_thread::yield();
      order.push_back("first ends");
    });
  });
  while (!inside) std::this_thread::yield();
  // Set before the second notify, so it only shows that the thread is running. Whether that thread
  // already waits at the lock or gets there later, its entry must come after "first ends".
  std::atomic<bool> secondStarted{false};
  std::thread second([&] {
    secondStarted = true;
    f.pub.notify([&](Listener*) { order.push_back("second"); });
  });
  while (!secondStarted) std::this_thread::yield();
  release = true;
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second"}));
}

}  // namespace
