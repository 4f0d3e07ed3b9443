// The session's video engine slot: a proxy taken out of it stays alive for
// the visit still inside, visits that come while it is being exchanged
// answer the neutral value, and later ones see the new proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "meetingclient/src/VideoEngineProxy.h"
#include "meetingclient/src/VideoEngineSlot.h"

namespace video_engine_slot_test {

using tb::VideoEngineProxy;

bool slotTestWaitFor(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(VideoEngineSlotTest, AnExchangeWaitsForTheVisitInsideWhileNewVisitsAnswerNeutral) {
  tb::VideoEngineSlot slot;
  EXPECT_EQ(slot.withProxy(-1, [](VideoEngineProxy&) { return 1; }), -1);
  auto second = std::make_shared<VideoEngineProxy>(nullptr);
  std::weak_ptr<VideoEngineProxy> first;
  {
    auto proxy = std::make_shared<VideoEngineProxy>(nullptr);
    first = proxy;
    EXPECT_EQ(slot.exchange(std::move(proxy)), nullptr);
  }
  // 0 neutral, 1 the first proxy, 2 the second.
  auto seen = [&] {
    return slot.withProxy(0, [&](VideoEngineProxy& p) { return &p == second.get() ? 2 : 1; });
  };
  EXPECT_EQ(seen(), 1);

  std::promise<void> entered;
  std::promise<void> leave;
  std::atomic<bool> aliveInside{false};
  std::thread visitor([&] {
    slot.withProxy([&](VideoEngineProxy& p) {
      entered.set_value();
      leave.get_future().wait();
      // Touches the proxy after the exchange began (ASan would catch it freed).
      aliveInside = !first.expired() && !p.isVideoCapturingRequested();
    });
  });
  entered.get_future().wait();

  // The writer lets the old proxy go at once, as the session does.
  std::atomic<bool> exchanged{false};
  std::thread writer([&] {
    slot.exchange(second);
    exchanged = true;
  });
  // Closed: a new visit is refused while the first is still inside, so the
  // exchange cannot have finished.
  ASSERT_TRUE(slotTestWaitFor([&] { return seen() == 0; }));
  EXPECT_FALSE(exchanged);
  EXPECT_FALSE(first.expired());

  leave.set_value();
  visitor.join();
  writer.join();
  EXPECT_TRUE(aliveInside);
  EXPECT_TRUE(exchanged);
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(seen(), 2);
  EXPECT_EQ(slot.get(), second);
  EXPECT_EQ(slot.exchange(nullptr), second);
  EXPECT_EQ(seen(), 0);
}

// What the meeting client does to let its VoIP client go: the work waits
// for the visit inside, visits meanwhile answer neutral, and the slot opens
// again with its proxy, also after the work threw.
TEST(VideoEngineSlotTest, WorkDoneWithTheSlotClosedWaitsForTheVisitInsideAndLeavesTheProxy) {
  tb::VideoEngineSlot slot;
  auto proxy = std::make_shared<VideoEngineProxy>(nullptr);
  slot.exchange(proxy);
  auto seen = [&] { return slot.withProxy(0, [](VideoEngineProxy&) { return 1; }); };

  std::promise<void> entered;
  std::promise<void> leave;
  std::atomic<bool> visitorLeft{false};
  std::thread visitor([&] {
    slot.withProxy([&](VideoEngineProxy&) {
      entered.set_value();
      leave.get_future().wait();
      visitorLeft = true;
    });
  });
  entered.get_future().wait();
  std::atomic<bool> workSawVisitorInside{true};
  std::atomic<bool> workDone{false};
  std::thread owner([&] {
    slot.whileClosed([&] {
      workSawVisitorInside = !visitorLeft;
      workDone = true;
    });
  });
  ASSERT_TRUE(slotTestWaitFor([&] { return seen() == 0; }));
  EXPECT_FALSE(workDone);
  leave.set_value();
  visitor.join();
  owner.join();
  EXPECT_TRUE(workDone);
  EXPECT_FALSE(workSawVisitorInside);
  EXPECT_EQ(seen(), 1);

  EXPECT_THROW(slot.whileClosed([] { throw std::runtime_error("work failed"); }), std::runtime_error);
  EXPECT_EQ(seen(), 1);
  EXPECT_EQ(slot.get(), proxy);
}

}  // namespace video_engine_slot_test
