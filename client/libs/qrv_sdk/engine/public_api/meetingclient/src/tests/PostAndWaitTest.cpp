#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "meetingclient/Types.h"
#include "meetingclient/src/PostAndWait.h"

namespace post_and_wait_test {

// A loop on a thread of its own, as the SDK worker.
struct Worker {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
  ~Worker() {
    work.reset();
    io.stop();
    thread.join();
  }
};

TEST(PostAndWaitTest, RunsOnTheLoopAndAnswersTheValue) {
  Worker worker;
  auto caller = std::this_thread::get_id();
  auto [value, done] = tb::postAndWait<int>(
      &worker.io, [&] { return std::this_thread::get_id() != caller ? 42 : -1; }, 3600);
  EXPECT_TRUE(done);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(tb::postAndWait<void>(&worker.io, [] {}, 3600));
  auto list = tb::postAndWait<std::vector<unsigned>>(&worker.io, [] { return std::vector<unsigned>{1, 2}; }, 3600);
  EXPECT_EQ(list.first, (std::vector<unsigned>{1, 2}));
}

TEST(PostAndWaitTest, OnTheLoopItselfTheCallableRunsInline) {
  Worker worker;
  std::pair<int, bool> inner{0, false};
  // Posting from a handler of the same loop would wait for itself.
  auto outer = tb::postAndWait<bool>(
      &worker.io,
      [&] {
        inner = tb::postAndWait<int>(&worker.io, [] { return 7; }, 3600);
        return true;
      },
      3600);
  EXPECT_TRUE(outer.second);
  EXPECT_EQ(inner, (std::pair<int, bool>{7, true}));
}

TEST(PostAndWaitTest, NoLoopATimeOutOrAThrowLeaveTheDefault) {
  bool ran = false;
  auto none = tb::postAndWait<tb::types::CallId>(nullptr, [&] {
    ran = true;
    return tb::types::CallId{3};
  }, 3600);
  EXPECT_FALSE(none.second);
  EXPECT_EQ(none.first.value, -1);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(tb::postAndWait<void>(nullptr, [] {}, 3600));

  Worker worker;
  auto thrown = tb::postAndWait<int>(&worker.io, []() -> int { throw std::runtime_error("x"); }, 3600);
  EXPECT_EQ(thrown, (std::pair<int, bool>{0, false}));

  // A busy loop and a 1 s limit: the caller gets the default; the late job
  // stores into a state nobody reads.
  std::atomic<bool> release{false};
  std::atomic<bool> lateRan{false};
  boost::asio::post(worker.io, [&] {
    while (!release) std::this_thread::yield();
  });
  auto late = tb::postAndWait<bool>(&worker.io, [&] {
    lateRan = true;
    return true;
  }, 1);
  EXPECT_EQ(late, (std::pair<bool, bool>{false, false}));
  release = true;
  EXPECT_TRUE(tb::postAndWait<bool>(&worker.io, [] { return true; }, 3600).second);  // after the late job
  EXPECT_TRUE(lateRan);
}

}  // namespace post_and_wait_test
