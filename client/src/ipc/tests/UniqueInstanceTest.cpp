#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ipc/UniqueInstance.h"
#include "ipc/UniqueInstanceListener.h"
#include "ipc/UniqueObject.h"

namespace unique_instance_test {

namespace fs = std::filesystem;

// Keeps the texts; answers each with `answer` unless it is empty.
class Collector : public IPC::UniqueInstanceListener {
 public:
  explicit Collector(std::string answer = {}) : answer_(std::move(answer)) {}
  void onInstanceMessage(const std::string& text, const IPC::Answer& answer) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(text);
    answered_.push_back(static_cast<bool>(answer));
    if (answer && !answer_.empty()) answer(answer_);
    cv_.notify_all();
  }
  // Whether each text came with a way to answer it.
  std::vector<bool> answerable() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  std::vector<std::string> waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return texts_.size() >= count; });
    return texts_;
  }

 private:
  const std::string answer_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  std::vector<bool> answered_;
};

// A channel that also counts the texts its queue has handed over, so a test
// can wait until they have all been taken in.
class CountingInstance : public IPC::UniqueInstance {
 public:
  void onMessage(const std::string& text, const IPC::Answer& answer) override {
    UniqueInstance::onMessage(text, answer);
    std::lock_guard lock(mutex_);
    ++arrived_;
    cv_.notify_all();
  }
  bool waitForArrivals(size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t arrived_ = 0;
};

// A private folder per test, so that lock files and queue names never meet.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrv-ipc-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    options_.folder = folder_;
    options_.limits.receiveTimeout = std::chrono::milliseconds(100);
    options_.limits.sendTimeout = std::chrono::milliseconds(300);
    options_.restartWait = std::chrono::milliseconds(3000);
  }
  void TearDown() override { fs::remove_all(folder_); }

  template <class Instance = IPC::UniqueInstance>
  std::unique_ptr<Instance> channel() {
    auto c = std::make_unique<Instance>();
    c->setChannelOptions(options_);
    c->startListening(kName);
    return c;
  }

  // The sending side, as a later instance runs it.
  bool send(const std::string& text) {
    IPC::MessageQueue queue(IPC::queueName(kName, folder_), options_.limits);
    return queue.send(text);
  }

  static constexpr const char* kName = "QRV_test";
  fs::path folder_;
  IPC::ChannelOptions options_;
};

TEST_F(ChannelTest, OnlyOneOwnerAndTheLockGoesWithItsProcess) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IPC::UniqueObjectLinux owner(kName, folder_);
    const char byte = owner.isOwner() ? '1' : '0';
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, '1');

  IPC::UniqueObjectLinux second(kName, folder_, std::chrono::milliseconds(200));
  EXPECT_FALSE(second.isOwner());
  // The wait gives up while the owner lives, and still answers true.
  EXPECT_TRUE(second.waitForPrevious());
  EXPECT_FALSE(second.isOwner());

  // A killed owner runs no clean-up; the kernel drops its lock.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  IPC::UniqueObjectLinux third(kName, folder_, std::chrono::milliseconds(3000));
  EXPECT_TRUE(third.waitForPrevious());
  EXPECT_TRUE(third.isOwner());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(ChannelTest, TextsSentBeforeTheListenerArriveInOrderOnceItIsSet) {
  auto primary = channel<CountingInstance>();
  auto secondary = channel();  // not the owner: it does not receive
  const std::string longest(65535, 'x');
  // Delivered before any listener exists: kept, not dropped.
  const std::vector<std::string> sent = {"/usr/bin/Quorvane a b", "", "/usr/bin/Quorvane --join 1", longest};
  for (const auto& text : sent) ASSERT_TRUE(send(text));
  ASSERT_TRUE(primary->waitForArrivals(sent.size()));  // every text taken in, none passed on yet
  Collector collector;
  primary->setListener(&collector);
  EXPECT_EQ(collector.waitFor(0), sent);  // handed over by setListener itself
  ASSERT_TRUE(send("after"));
  EXPECT_EQ(collector.waitFor(sent.size() + 1).back(), "after");
  // The queue's thread counts a text after handing it over: the instance
  // goes only once it has, or the count would touch a destroyed member.
  ASSERT_TRUE(primary->waitForArrivals(sent.size() + 1));
  primary->setListener(nullptr);
}

TEST_F(ChannelTest, UndeliverableTextsAreReportedToTheSender) {
  qrv_test::ScopedCapture log;
  // No primary yet: there is no queue to open.
  EXPECT_FALSE(send("nobody listens"));

  auto primary = channel();
  options_.limits.maxMessages = 1;
  primary.reset();
  auto small = std::make_unique<IPC::UniqueInstance>();
  small->setChannelOptions(options_);
  small->startListening(kName);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Too long for the queue.
  EXPECT_FALSE(send(std::string(65536, 'y')));

  // A listener that does not take its texts: the queue fills up and the
  // sender gives up after its time limit.
  class Stuck : public IPC::UniqueInstanceListener {
   public:
    void onInstanceMessage(const std::string&, const IPC::Answer&) override {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return released; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
  } stuck;
  small->setListener(&stuck);
  EXPECT_TRUE(send("taken, then stuck"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(send("waits in the queue"));
  EXPECT_FALSE(send("no room"));
  {
    std::lock_guard lock(stuck.m);
    stuck.released = true;
  }
  stuck.cv.notify_all();
  small->setListener(nullptr);

  int openFailures = 0;
  for (const auto& m : log->messages())
    if (m.rfind("[MessageQueue] Couldn't open message queue ", 0) == 0) ++openFailures;
  EXPECT_EQ(openFailures, 2);
  EXPECT_TRUE(log->contains("[MessageQueue] Couldn't send message: no room"));
}

// A later instance forwards its text and learns the receiver's answer; one
// that gets none, or whose text cannot be kept, learns that as well.
TEST_F(ChannelTest, ForwardedTextsAreAnswered) {
  auto primary = channel();
  auto later = channel();  // not the owner: it forwards

  // Before the primary's listener is set the texts are kept; a text beyond
  // what is kept (it arrives after them: one queue, in order) is answered at
  // once.
  for (size_t i = 0; i < IPC::UniqueInstance::kMaxPending; ++i) ASSERT_TRUE(send("kept " + std::to_string(i)));
  EXPECT_EQ(later->forward("one too many"), std::optional<std::string>(IPC::UniqueInstance::kAnswerFull));

  Collector collector(IPC::UniqueInstance::kAnswerTaken);
  primary->setListener(&collector);
  EXPECT_EQ(later->forward("--join 1"), std::optional<std::string>(IPC::UniqueInstance::kAnswerTaken));
  std::vector<bool> answerable = collector.answerable();
  ASSERT_FALSE(answerable.empty());
  EXPECT_TRUE(answerable.back());
  EXPECT_FALSE(answerable.front()) << "a plain send waits for no answer";
  EXPECT_EQ(collector.waitFor(0).back(), "--join 1") << "the answer queue's name is not part of the text";

  // A receiver that does not answer: the sender stops waiting.
  Collector silent;
  primary->setListener(&silent);
  options_.answerWait = std::chrono::milliseconds(300);
  later->setChannelOptions(options_);
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(later->forward("unanswered").has_value());
  EXPECT_EQ(silent.waitFor(1), std::vector<std::string>{"unanswered"});

  // An answer queue named in a text must be this channel's own kind: any
  // other name is not opened.
  ASSERT_TRUE(send(std::string("forged", 6) + '\0' + "/etc/other_queue"));
  EXPECT_EQ(silent.waitFor(2).back(), "forged");
  EXPECT_FALSE(silent.answerable().back());
  primary->setListener(nullptr);
  primary.reset();
  EXPECT_TRUE(log->contains("[MessageQueue] a text names no answer queue of " + IPC::queueName(kName, folder_) +
                            "; it gets no answer"));
}

// Once the owner has begun to stop, its worker answers every text
// "closing" (the program's loop may not run any more), the texts it kept
// for a listener too; a sender whose receiver ends without an answer learns
// that at once instead of waiting out its time.
TEST_F(ChannelTest, TextsDuringAStopAreAnsweredClosingAndAnEndedReceiverIsNoticed) {
  options_.answerWait = std::chrono::seconds(60);
  auto primary = channel<CountingInstance>();
  auto later = channel();
  std::optional<std::string> keptAnswer;
  std::thread keptSender([&] { keptAnswer = later->forward("kept before a listener"); });
  ASSERT_TRUE(primary->waitForArrivals(1));
  primary->setClosing(true);
  keptSender.join();
  EXPECT_EQ(keptAnswer, std::optional<std::string>(IPC::UniqueInstance::kAnswerClosing));
  EXPECT_EQ(later->forward("during the stop"), std::optional<std::string>(IPC::UniqueInstance::kAnswerClosing));
  ASSERT_TRUE(primary->waitForArrivals(2));

  // The stop called off: texts reach the listener again.
  primary->setClosing(false);
  Collector silent;
  primary->setListener(&silent);
  std::optional<std::string> unanswered;
  std::thread sender([&] { unanswered = later->forward("never answered"); });
  EXPECT_EQ(silent.waitFor(1), std::vector<std::string>{"never answered"});
  ASSERT_TRUE(primary->waitForArrivals(3));
  primary->setListener(nullptr);
  primary.reset();
  sender.join();
  EXPECT_EQ(unanswered, std::optional<std::string>(IPC::UniqueInstance::kAnswerGone));
}

// An owner that holds its lock without its queue (just started, or about to
// let go): a start beside it waits for the owner rather than reporting the
// missing queue as a failure, and learns that the owner ended.
TEST_F(ChannelTest, AStartBesideAnOwnerWithoutItsQueueWaitsForTheOwner) {
  qrv_test::ScopedCapture log;
  auto owner = std::make_unique<IPC::UniqueObjectLinux>(kName, folder_);
  ASSERT_TRUE(owner->isOwner());
  auto later = channel();
  std::optional<std::string> answer;
  std::thread sender([&] { answer = later->forward("--join 1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  owner.reset();
  sender.join();
  EXPECT_EQ(answer, std::optional<std::string>(IPC::UniqueInstance::kAnswerGone));
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("Couldn't open message queue"), std::string::npos) << m;
}

// An owner lets go of its queue just before its lock, so a start may find
// the queue there and gone by the time it sends: it then waits for the owner
// like any start beside an owner without its queue, and every start learns
// an answer (taken, or that the owner ended), never nothing.
TEST_F(ChannelTest, AStartWhoseQueueGoesAsItSendsLearnsThatTheOwnerEnded) {
  options_.answerWait = std::chrono::seconds(10);
  size_t raced = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    qrv_test::ScopedCapture log;
    Collector taker(IPC::UniqueInstance::kAnswerTaken);
    auto primary = channel();
    primary->setListener(&taker);
    auto later = channel();
    std::vector<std::optional<std::string>> answers;
    std::thread sender([&] {
      for (;;) {
        answers.push_back(later->forward("--join 1"));
        if (answers.back() != std::optional<std::string>(IPC::UniqueInstance::kAnswerTaken)) return;
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 10)));
    primary.reset();
    sender.join();
    EXPECT_EQ(answers.back(), std::optional<std::string>(IPC::UniqueInstance::kAnswerGone));
    for (const auto& m : log->messages())
      if (m.find("Couldn't open message queue") != std::string::npos) ++raced;
  }
  std::printf("[queue gone as it was sent] %zu of 60 rounds\n", raced);
}

// A start that finds the lock free stands back when the owner before it was
// still stopping as the start began: that owner said "ended" after it.
// Other states (an owner that died running or during its stop), a start
// after the end, a restart (which waits for the old owner on purpose) and
// whatever else the file holds let it become the owner.
TEST_F(ChannelTest, AStartThatBeganDuringTheOwnersStopDoesNotTakeItsPlace) {
  const int64_t startedAt = IPC::bootClockNow();
  {
    auto primary = channel();
    primary->setClosing(true);
  }
  const int64_t ended = IPC::bootClockNow();
  const fs::path lock = folder_ / (std::string(kName) + ".lock");
  auto said = [&lock] {
    std::ifstream in(lock);
    std::string state;
    in >> state;
    return state;
  };
  EXPECT_EQ(said(), "ended");
  constexpr int64_t kSecond = 1'000'000'000;
  struct Row {
    const char* label;
    std::string file;  // empty: as the owner above left it
    int64_t startedAt;
    bool refuse;
    bool refused;
  };
  const Row rows[] = {
      {"began during the stop", "", startedAt, true, true},
      {"another start of that moment", "", startedAt, true, true},
      {"a restart", "", startedAt, false, false},
      {"began after the end", "", ended + 1, true, false},
      {"died while closing, just now", "closing " + std::to_string(ended) + "\n", ended + kSecond, true, false},
      {"began before an owner that died while closing", "closing " + std::to_string(ended) + "\n", startedAt, true,
       false},
      {"died while running", "running " + std::to_string(ended) + "\n", startedAt, true, false},
      {"no number", "ended soon\n", startedAt, true, false},
      {"a number too long", "ended 99999999999999999999999\n", startedAt, true, false},
      {"a number just too large", "ended 9999999999999999999\n", startedAt, true, false},
      {"a negative number", "ended -5\n", startedAt, true, false},
      {"closing at the largest time", "closing 9223372036854775800\n", startedAt, true, false},
      {"empty", "\n", startedAt, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (!row.file.empty()) {
      std::ofstream out(lock, std::ios::trunc);
      out << row.file;
    }
    const std::string before = said();
    options_.refuseStartsDuringAStop = row.refuse;
    options_.startedAt = row.startedAt;
    {
      auto next = channel();
      EXPECT_EQ(next->startedDuringAStop(), row.refused);
      IPC::UniqueObjectLinux other(kName, folder_);
      EXPECT_EQ(other.isOwner(), row.refused) << "a start that stands back lets go of the lock at once";
      if (row.refused) {
        EXPECT_EQ(said(), before) << "and leaves the file as it was";
      } else {
        EXPECT_EQ(said(), "running");
      }
    }
    if (!row.refused && row.file.empty()) {
      // The owner of this row ended without a stop: what the next rows
      // read is the first owner's end again.
      std::ofstream out(lock, std::ios::trunc);
      out << "ended " << ended << "\n";
    }
  }
}

TEST_F(ChannelTest, AQueueOthersCanReadIsNotUsed) {
  namespace bip = boost::interprocess;
  const std::string name = IPC::queueName(kName, folder_);
  bip::message_queue::remove(name.c_str());
  bip::message_queue planted(bip::create_only, name.c_str(), 1, 64, bip::permissions(0666));
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(send("--pwd secret"));
  EXPECT_EQ(planted.get_num_msg(), 0u);
  bip::message_queue::remove(name.c_str());
}

TEST_F(ChannelTest, LoggedTextsGoThroughTheFilter) {
  qrv_test::ScopedCapture log;
  auto primary = channel();
  primary->setChannelLogFilter([](const std::string& text) {
    return text == "/p --pwd secret" ? std::string("/p --pwd ***") : text;
  });
  Collector collector;
  primary->setListener(&collector);
  IPC::MessageQueue sender(IPC::queueName(kName, folder_), options_.limits);
  sender.setLogFilter([](const std::string&) { return std::string("/p --pwd ***"); });
  ASSERT_TRUE(sender.send("/p --pwd secret"));
  EXPECT_EQ(collector.waitFor(1).front(), "/p --pwd secret");
  primary->setListener(nullptr);
  primary.reset();  // joins the worker, so its log line is written
  for (const auto& m : log->messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
  EXPECT_TRUE(log->contains("[MessageQueue] message received: /p --pwd ***"));
  EXPECT_TRUE(log->contains("[MessageQueue] The message has been sent: /p --pwd ***"));
}

// Binds a Unix socket at path; true when the system took the path.
bool bindsAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(path.c_str());
  return bound;
}

// The longest runtime folder the check lets through still takes the page
// sandbox's longest socket name below it; one character more is refused, and
// the refusal names the folder and the limit.
TEST(RuntimeFolder, TheLongestFolderLetThroughStillHoldsTheSockets) {
  char pattern[] = "/tmp/qrv-rt-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path base = pattern;
  const std::string sockets = "webkitgtk/bus-proxy-XXXXXX";
  ASSERT_EQ(sockets.size(), IPC::kLongestRuntimeSocketName);
  ASSERT_EQ(std::string("qrv-app-updater-service-io").size(), IPC::kLongestRuntimeSocketName);

  const size_t limit = IPC::kLongestRuntimeFolder;
  const std::string longest = base.string() + "/" + std::string(limit - base.string().size() - 1, 'a');
  ASSERT_EQ(longest.size(), limit);
  fs::create_directories(fs::path(longest) / "webkitgtk");
  EXPECT_TRUE(bindsAt(longest + "/" + sockets));
  const std::string tooLong = longest + "b";
  fs::create_directories(fs::path(tooLong) / "webkitgtk");
  EXPECT_FALSE(bindsAt(tooLong + "/" + sockets));

  struct Case {
    std::string folder;
    bool fits;
  };
  for (const Case& c : std::vector<Case>{{longest, true},
                                         {longest + "/", true},
                                         {longest + "//", true},
                                         {tooLong, false},
                                         {"/run/user/0", true},
                                         {"/", true},
                                         {"", true}}) {
    EXPECT_EQ(IPC::runtimeFolderProblem(c.folder).empty(), c.fits) << c.folder;
  }
  const std::string problem = IPC::runtimeFolderProblem(tooLong);
  EXPECT_NE(problem.find(tooLong + " is " + std::to_string(limit + 1) + " characters long"), std::string::npos)
      << problem;
  EXPECT_NE(problem.find("(at most " + std::to_string(limit) + ")"), std::string::npos) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos);
  fs::remove_all(base);
}

}  // namespace unique_instance_test
