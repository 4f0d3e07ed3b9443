// Child processes under the launcher: what the observer hears, how lines are
// cut, the exit, termination and refusals. The children are small shell
// scripts in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Processor.h"
#include "platform/process/Process.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own worker and script folder; the process id in the folder's name keeps two
// runs of the test program apart.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("qrv_process_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    worker.start();
    worker.waitStarted();
  }
  void TearDown() override {
    worker.stop(true);
    fs::remove_all(folder);
  }

  // The temporary stream is flushed and closed at the end of its statement, so the script is
  // complete before it is made executable and launched.
  System::Command script(const std::string& name, const std::string& body) {
    fs::path file = folder / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
    return {folder, name, {}};
  }

  // Records the observer's signals and waits for them.
  struct Events {
    // Guards all the fields below, which the observer's signals change while the test waits.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::string output;
    int readErrors = 0;
    int failures = 0;
    int exits = 0;
    // Outside the 0 to 255 of a shell's exit status, so an exit code that was never reported
    // cannot pass for a real one.
    int exitCode = -2;

    // Must run before launch(), or early signals go unheard. The lambdas keep a bare pointer to
    // this object, so the tests declare it ahead of the observer and the process and it is
    // destroyed after them.
    void attach(System::Process::Observer& o) {
      o.lineReceived.connect([this](const std::string& l) { note([&] { lines.push_back(l); }); });
      o.onOutput.connect([this](const std::string& t) { note([&] { output += t; }); });
      o.onReadError.connect([this](const boost::system::error_code&) { note([&] { ++readErrors; }); });
      o.failed.connect([this](const boost::system::error_code&) { note([&] { ++failures; }); });
      o.onExit.connect([this](int code, const boost::system::error_code&) { note([&] { exitCode = code; }); });
      o.exited.connect([this] { note([&] { ++exits; }); });
    }
    // Changes the record under the lock and then wakes the waiter, so waitFor() cannot miss a
    // change between its test and its sleep.
    template <class F>
    void note(F f) {
      std::lock_guard<std::mutex> g(lock);
      f();
      changed.notify_all();
    }
    // Runs the condition with the lock held, so it may read the fields but must not call note(),
    // which would deadlock. A signal that never comes gives false after 20 seconds instead of a
    // hang.
    template <class P>
    bool waitFor(P done) {
      std::unique_lock<std::mutex> g(lock);
      return changed.wait_for(g, std::chrono::seconds(20), done);
    }
  };

  fs::path folder;
  ASIO::Processor worker{"PROCTEST"};
};

TEST_F(ProcessTest, OutputOfBothStreamsArrivesAsWholeLinesThenTheExit) {
  // The pause splits one line over two writes: "first li" and "ne\r\n" must come out as "first
  // line", without the carriage return. "tail" has no line end and is still expected as a line.
  auto command = script("talk.sh", "printf 'first li'; sleep 0.05; printf 'ne\\r\\nsecond\\n' ; echo err >&2; printf tail; exit 7");
  Events events;
  auto observer = System::Process::Observer::create(command, worker);
  events.attach(*observer);
  System::Process process;
  ASSERT_TRUE(process.launch(command, observer));
  // Each stream's end counts as one read error, so two of them mean that both pipes are drained;
  // the exit alone would not show that the last output has arrived.
  ASSERT_TRUE(events.waitFor([&] { return events.exits == 1 && events.readErrors == 2; }));
  std::vector<std::string> lines = events.lines;
  // The two pipes have no order between them, so "err" may land anywhere among the other lines.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"err", "first line", "second", "tail"}));
  EXPECT_EQ(events.failures, 0) << "the child closing its pipes is no failure";
  EXPECT_EQ(events.exitCode, 7);
  int code = 0;
  EXPECT_TRUE(process.wait(code));
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(process.isRunning());
}

TEST_F(ProcessTest, ASecondLaunchIsRefusedWhileTheChildRunsAndAcceptedAfter) {
  qrv_test::ScopedCapture log;
  // With exec the sleep takes over the shell's process, so the request to terminate reaches it
  // directly and no child of the shell is left behind.
  auto command = script("wait.sh", "read line; exec sleep 30");
  auto observer = System::Process::Observer::create(command, worker);
  System::Process process;
  process.killGrace = std::chrono::milliseconds(100);
  ASSERT_TRUE(process.launch(command, observer));
  EXPECT_TRUE(process.isRunning());
  auto again = System::Process::Observer::create(command, worker);
  EXPECT_FALSE(process.launch(command, again));
  std::string name = "[process][" + (folder / "wait.sh").string() + "]";
  EXPECT_TRUE(log->contains(name + " launch failed, process running already"));
  process.terminate();
  // Waiting comes before the next launch because launch() refuses as long as the first child runs.
  int code = 0;
  EXPECT_TRUE(process.wait(code));
  EXPECT_TRUE(log->contains(name + " request to terminate"));
  EXPECT_TRUE(log->contains(name + " completed"));
  EXPECT_TRUE(process.launch(command, again)) << "a finished child is replaced";
}

TEST_F(ProcessTest, AChildIgnoringTheRequestToEndIsKilledAfterTheGracePeriod) {
  // An ignored TERM is inherited by the sleep commands too. They are short, so one that outlives
  // the killed shell is gone after 0.05 seconds.
  auto command = script("stubborn.sh", "trap '' TERM; echo up; while :; do sleep 0.05; done");
  Events events;
  auto observer = System::Process::Observer::create(command, worker);
  events.attach(*observer);
  System::Process process;
  process.killGrace = std::chrono::milliseconds(200);
  ASSERT_TRUE(process.launch(command, observer));
  ASSERT_TRUE(events.waitFor([&] { return !events.lines.empty(); })) << "the trap is set before the line";
  process.terminate();
  int code = 0;
  EXPECT_TRUE(process.wait(code));
  // Death by a signal is reported the way a shell does it, 128 plus the signal's number: 128 + 9 =
  // 137.
  EXPECT_EQ(code, 128 + SIGKILL);
  EXPECT_TRUE(events.waitFor([&] { return events.exits == 1; }));
}

TEST_F(ProcessTest, WhatCannotStartIsRefusedAndLogged) {
  qrv_test::ScopedCapture log;
  System::Process process;
  int code = 0;
  EXPECT_FALSE(process.wait(code)) << "no child yet";
  // The quote and the ampersand in the name show the escaping of the logged command line: a quote
  // becomes &" and an ampersand becomes &&, inside enclosing quotes.
  System::Command missing{folder, "missing\"&name", {}};
  auto observer = System::Process::Observer::create(missing, worker);
  EXPECT_FALSE(process.launch(missing, observer));
  std::string path = (folder / "missing\"&name").string();
  std::string quoted = "\"" + folder.string() + "/missing&\"&&name\"";
  EXPECT_TRUE(log->contains("[process][" + path + "] launch " + quoted));
  bool exception = false;
  // rfind() from position 0 tests for a prefix; the text after it is left open.
  for (auto& m : log->messages()) exception |= m.rfind("[process][" + path + "] exception: ", 0) == 0;
  EXPECT_TRUE(exception);
  EXPECT_FALSE(process.isRunning());
}

TEST_F(ProcessTest, ArgumentsReachTheChildInOrder) {
  // The quoted "$@" keeps "two words" a single argument, and the brackets make its edges visible.
  auto command = script("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done");
  command.arguments = {"--shm_name=prod_x", "two words", "--create"};
  Events events;
  auto observer = System::Process::Observer::create(command, worker);
  events.attach(*observer);
  System::Process process;
  ASSERT_TRUE(process.launch(command, observer));
  ASSERT_TRUE(events.waitFor([&] { return events.exits == 1 && events.readErrors == 2; }));
  // No sorting here: all the lines come through standard output, so their order is the order of
  // the arguments.
  EXPECT_EQ(events.lines, (std::vector<std::string>{"[--shm_name=prod_x]", "[two words]", "[--create]"}));
}

}  // namespace
