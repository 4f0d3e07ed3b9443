#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/MessageQueue.h"
#include "ipc/MessageQueueListener.h"

namespace message_queue_test {

class Collector : public IPC::MessageQueueListener {
 public:
  void onMessage(const std::string& text, const IPC::Answer&) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(text);
    cv_.notify_all();
  }
  std::vector<std::string> waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
};

std::string uniqueName(const char* what) {
  return std::string("qrv-mq-test-") + what + "-" + std::to_string(::getpid());
}

// Destroys the queue on a thread of its own and reports whether that
// finished within a generous limit, so a receiver that never wakes fails the
// test instead of hanging it.
bool destroyedWithin(std::unique_ptr<IPC::MessageQueue> queue, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([queue = std::move(queue), done]() mutable {
    queue.reset();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

// The receiver blocks until a text arrives instead of waking once per receive
// time-out; a receive time-out of an hour shows that nothing waits for it:
// texts still arrive, and a stop still wakes the receiver.
struct BlockingCase {
  const char* name;
  std::vector<std::string> texts;
};

void PrintTo(const BlockingCase& c, std::ostream* out) { *out << c.name; }

class BlockingReceiverTest : public ::testing::TestWithParam<BlockingCase> {};

TEST_P(BlockingReceiverTest, DeliversTextsAndStopsWithoutWaitingForTheTimeout) {
  const BlockingCase& c = GetParam();
  IPC::MessageQueueLimits limits;
  limits.receiveTimeout = std::chrono::hours(1);
  limits.sendTimeout = std::chrono::milliseconds(1000);
  auto queue = std::make_unique<IPC::MessageQueue>(uniqueName(c.name), limits);
  Collector collector;
  queue->setListener(&collector);
  queue->startReceiving();
  ASSERT_TRUE(queue->receiving());

  IPC::MessageQueue sender(queue->name(), limits);
  for (const std::string& text : c.texts) EXPECT_TRUE(sender.send(text)) << text;
  EXPECT_EQ(collector.waitFor(c.texts.size()), c.texts);

  EXPECT_TRUE(destroyedWithin(std::move(queue), std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BlockingReceiverTest,
    ::testing::Values(BlockingCase{"idle", {}}, BlockingCase{"one", {"--join=1"}},
                      // More texts than the queue holds at once, and an empty one,
                      // which is a text like any other while the receiver runs.
                      BlockingCase{"many", {"a", "", "b", "c", "d", "e", "f", "g", "h", "i", "j"}}),
    [](const ::testing::TestParamInfo<BlockingCase>& info) { return std::string(info.param.name); });

}  // namespace message_queue_test
