// Drives the process-wide task list on a fake clock, the way the message loop
// steps it: one step every 10 ms of fake time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "async/Async.h"

// The latest fake time any test of this process reached, whichever fixture
// ran it: the process-wide task list remembers its last pass, so a test that
// started its clock earlier would see no pass until it caught up.
inline async::TickMs& fakeClockHighWater() {
  static async::TickMs high = 0;
  return high;
}

class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    async::setClock([] { return fake_; });
    // Later than any pass of an earlier test, so this step runs a pass over
    // the (empty) list and every test starts right after a pass.
    fake_ = fakeClockHighWater() + 100000;
    list().step();
    start_ = fake_;
  }

  void TearDown() override {
    fakeClockHighWater() = std::max(fakeClockHighWater(), fake_);
    // Back before the next pass: the drain releases what is left without
    // stepping it, so no callable runs after its test's locals are gone.
    fake_ = 0;
    list().drain();
    async::setClock(nullptr);
  }

  static async::task_list& list() { return async::task_list::global(); }

  // Milliseconds since the pass that ended SetUp.
  static async::TickMs elapsed() { return fake_ - start_; }

  void runFor(async::TickMs ms) {
    for (const async::TickMs end = fake_ + ms; fake_ < end;) {
      fake_ += 10;
      list().step();
    }
  }

  void advance(async::TickMs ms) { fake_ += ms; }

  // A callable that records its name and the elapsed time when it runs.
  auto note(std::string what) {
    return [this, what = std::move(what)] { events.emplace_back(what, elapsed()); };
  }

  using Events = std::vector<std::pair<std::string, async::TickMs>>;
  Events events;

 private:
  static inline async::TickMs fake_ = 0;
  static inline async::TickMs start_ = 0;
};
