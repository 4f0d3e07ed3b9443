#include "common/AppDebug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <thread>

#include <boost/asio.hpp>

#include "ConsoleClient.h"
#include "qrv_test/LogCapture.h"
#include "common/AppDebugListener.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/IOStream.h"

using tcp = boost::asio::ip::tcp;

namespace app_debug_test {

using qrv_test::ConsoleClient;

// Answers "later" from another thread and fails on "fail".
class AsyncPlugin : public Protocols::AppDebug::IPlugin {
 public:
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command,
                 const Protocols::AppDebug::Args& args) override {
    if (command == "fail") throw Exception("plugin failed");
    if (!(command == "later")) return false;
    Protocols::CmdlProtocol::setBusy(stream);
    std::string answer = "done " + (args.empty() ? std::string() : args[0].str()) + "\r\n";
    std::thread([s = stream.shared_from_this(), answer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Protocols::CmdlProtocol::postResult(s, answer);
    }).detach();
    return true;
  }
  void help(ASIO::IOStream& stream) override { ASIO::sendCString(stream, "  later - answers later\r\n"); }
};

const char kMemStat[] =
    "  ASIO::TCPAcceptor in use: \\d+\r\n"
    "  ASIO::Connections in use: \\d+\r\n"
    "  Utils::IBuffers   in use: \\d+\r\n"
    "  Utils::Buffers used size: \\d+\r\n"
    "  AppDebug sessions in use: 1\r\n";

class AppDebugTest : public ::testing::Test {
 protected:
  // Runs f on the console's loop and waits for its result.
  template <class F>
  auto onLoop(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    loop.post([&task] { task(); });
    return result.get();
  }
  void SetUp() override {
    setenv("ZV_IS_DEVELOP", "YES", 1);
    m_thread = std::thread([this] { loop.doLoop(); });
    listener = onLoop([this] { return Protocols::AppDebugListener::open(loop); });
    ASSERT_TRUE(listener);
  }
  void TearDown() override {
    // The test's clients are closed by now; their sessions go once the loop
    // has read those ends. A session still open when the loop stops would
    // stay counted for every later test: wait for them (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Protocols::AppDebug::sessionCount() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Protocols::AppDebug::sessionCount(), 0) << "a session outlived its client";
    onLoop([this] {
      listener.reset();
      return 0;
    });
    loop.stop();
    m_thread.join();
    unsetenv("ZV_IS_DEVELOP");
  }
  std::unique_ptr<ConsoleClient> connect() {
    auto c = std::make_unique<ConsoleClient>(listener->port());
    EXPECT_EQ(c->readUntil("cmd> "), "cmd> ");
    return c;
  }
  std::string run(ConsoleClient& c, const std::string& line, const std::string& end = "cmd> ") {
    c.send(line + "\r\n");
    return c.readUntil(end);
  }
  // The session of an earlier test may still be on its way out on a busy
  // machine: waits (bounded) until "memstat" counts this client alone.
  bool memstatSettles(ConsoleClient& c) {
    const std::regex memstat(std::string(kMemStat) + "cmd> ");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::regex_match(run(c, "memstat"), memstat)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::IO1};
  ASIO::EventLoop loop{true};
  std::unique_ptr<Protocols::AppDebugListener> listener;

 private:
  std::thread m_thread;
};

TEST(AppDebugListenerTest, OpensOnlyInDeveloperMode) {
  ASIO::EventLoop loop;
  for (const char* value : {"", "NO", "yes", "YES "}) {
    setenv("ZV_IS_DEVELOP", value, 1);
    EXPECT_FALSE(Protocols::AppDebugListener::open(loop)) << '"' << value << '"';
  }
  unsetenv("ZV_IS_DEVELOP");
  EXPECT_FALSE(Protocols::AppDebugListener::open(loop));
}

TEST_F(AppDebugTest, ListensOnLoopbackInItsPortRange) {
  EXPECT_EQ(listener->address(), "127.0.0.1");
  EXPECT_GE(listener->port(), 3912);
  EXPECT_LE(listener->port(), 3921);
}

TEST_F(AppDebugTest, AnswersTheBuiltInCommands) {
  auto c = connect();
  // "<cmd> " inside the help text is no prompt: read to the last plug-in line.
  const std::string help = run(*c, "help", "log handler\r\ncmd> ");
  EXPECT_EQ(help.substr(0, help.find("  log_list")),
            "Supported commands: \r\n"
            "  memstat - memory/objects usage info\r\n"
            "  repeat <sec> <cmd> - repeat command <cmd> each <sec> seconds\r\n"
            "  selftest - run a selftest\r\n"
            "  stop - stop current repeat command\r\n"
            "  set_api_mode - switch connection to API mode\r\n"
            "  help - show this message.\r\n"
            "  quit - close connection.\r\n");
  EXPECT_NE(help.find("  log_list - show log handlers\r\n  log_setmask <id> <mask> - set mask for "
                      "specific log handler\r\n"),
            std::string::npos);
  EXPECT_TRUE(memstatSettles(*c));
  EXPECT_EQ(run(*c, ""), "cmd> ");
  EXPECT_EQ(run(*c, "bogus 1 2"), "ERROR: Unknown command 'bogus'. Try 'help'\r\ncmd> ");
  EXPECT_EQ(run(*c, "selftest"), "SUCCESS\r\ncmd> ");
  EXPECT_EQ(run(*c, "stop"), "ERROR: repeat command not found.\r\ncmd> ");
}

TEST_F(AppDebugTest, ReachesTheLoggerPlugin) {
  auto c = connect();
  const std::string list = run(*c, "log_list");
  EXPECT_NE(list.find("Log handler " + std::to_string(log->id()) + " mask "), std::string::npos) << list;
  EXPECT_NE(list.find("Total mask "), std::string::npos);
  const std::string set = run(*c, "log_setmask  " + std::to_string(log->id()) + "  7");
  EXPECT_EQ(set.rfind("Total mask changed from ", 0), 0u) << set;
  EXPECT_EQ(log->mask(), 7u);
  EXPECT_EQ(run(*c, "log_setmask"), "ERROR: Requested vector element 0 but size is 0\r\ncmd> ");
}

TEST_F(AppDebugTest, RepeatsACommandUntilStopped) {
  auto c = connect();
  const std::pair<const char*, const char*> bad[] = {
      {"repeat", "ERROR: too few arguments for 'repeat' command. Use: repeat <seconds> <command>\r\n"},
      {"repeat 1", "ERROR: too few arguments for 'repeat' command. Use: repeat <seconds> <command>\r\n"},
      {"repeat 0 memstat", "ERROR: Seconds must be more then zero.\r\n"},
      {"repeat -3 memstat", "ERROR: Seconds must be more then zero.\r\n"},
      {"repeat 1 repeat 1 memstat", "ERROR: You can't use 'repeat' into 'repeat'.\r\n"},
  };
  for (const auto& [line, answer] : bad) EXPECT_EQ(run(*c, line), std::string(answer) + "cmd> ") << line;

  const std::regex memstat(std::string(kMemStat) + "cmd> ");
  ASSERT_TRUE(memstatSettles(*c));
  EXPECT_TRUE(std::regex_match(run(*c, "repeat 1 memstat"), memstat)) << "runs once at once";
  const std::string again = c->readUntil("cmd> ");
  EXPECT_EQ(again.rfind("Repeat 'memstat' ...\r\n", 0), 0u) << again;
  EXPECT_TRUE(std::regex_match(again.substr(22), memstat)) << again;
  // On a slow machine another period may have ended before "stop" arrives.
  std::string stopped = run(*c, "stop");
  while (stopped.rfind("Repeat 'memstat' ...\r\n", 0) == 0) stopped = c->readUntil("cmd> ");
  EXPECT_EQ(stopped, "Repeat command stoped.\r\ncmd> ");
}

TEST_F(AppDebugTest, AnotherCommandCancelsTheRepeatAtItsNextPeriod) {
  auto c = connect();
  run(*c, "repeat 1 selftest");
  EXPECT_EQ(run(*c, "selftest"), "SUCCESS\r\ncmd> ");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(run(*c, "stop"), "ERROR: repeat command not found.\r\ncmd> ");
}

TEST_F(AppDebugTest, ApiModeEndsEveryCommandWithCompleted) {
  auto c = connect();
  EXPECT_EQ(run(*c, "set_api_mode", "COMMAND_COMPLETED\r\n"), "\r\nCOMMAND_COMPLETED\r\n");
  EXPECT_EQ(run(*c, "selftest", "COMMAND_COMPLETED\r\n"), "SUCCESS\r\nCOMMAND_COMPLETED\r\n");
  EXPECT_EQ(run(*c, "", "COMMAND_COMPLETED\r\n"), "COMMAND_COMPLETED\r\n");
  EXPECT_EQ(c->rest(), "") << "no cmd> prompt";
}

TEST_F(AppDebugTest, QuitSaysByeAndCloses) {
  auto c = connect();
  c->send("quit\r\n");
  EXPECT_TRUE(c->closedByPeer());
  EXPECT_EQ(c->rest(), "BYE!\r\n");
}

TEST_F(AppDebugTest, ALineAboveTheMaximumClosesTheConnection) {
  auto c = connect();
  c->send(std::string(4097, 'a') + "\r\n");
  EXPECT_TRUE(c->closedByPeer());
  EXPECT_EQ(c->rest(), "");
  bool logged = false;
  for (const auto& m : log->messages())
    logged |= m.find("TxtProtocol::onDataReceived() - command to large (max size is: 4096 bytes)") !=
              std::string::npos;
  EXPECT_TRUE(logged);

  // A line that fits (4,095 bytes and its line end) is taken.
  auto d = connect();
  EXPECT_EQ(run(*d, std::string(4095, 'b')).rfind("ERROR: Unknown command 'bbb", 0), 0u);
}

TEST_F(AppDebugTest, ALineEndSplitAcrossReadsCountsOnce) {
  auto c = connect();
  c->send("selftest\r");
  EXPECT_EQ(c->readUntil("cmd> "), "SUCCESS\r\ncmd> ");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c->send("\nselftest\n");
  EXPECT_EQ(c->readUntil("cmd> "), "SUCCESS\r\ncmd> ");
  c->send("\r\n");
  EXPECT_EQ(c->readUntil("cmd> "), "cmd> ") << "LF then CR counts once as well; the CR LF is one empty line";
  bool collapsed = false;
  for (const auto& m : log->messages()) collapsed |= m.find(" colapse splitted EOL") != std::string::npos;
  EXPECT_TRUE(collapsed);
}

TEST_F(AppDebugTest, AnAsyncPluginHoldsLaterLinesUntilItAnswers) {
  AsyncPlugin plugin;
  Protocols::AppDebug::addPlugin(&plugin);
  auto c = connect();
  EXPECT_NE(run(*c, "help", "answers later\r\ncmd> ").find("  later - answers later\r\n"),
            std::string::npos);
  c->send("later one\r\nselftest\r\nlater two\r\nselftest\r\n");
  EXPECT_EQ(c->readUntil("cmd> "), "done one\r\nSUCCESS\r\ndone two\r\nSUCCESS\r\ncmd> ");
  EXPECT_EQ(run(*c, "fail"), "ERROR: plugin failed\r\ncmd> ");
  Protocols::AppDebug::removePlugin(&plugin);
}

}  // namespace app_debug_test
