// The chat client's commands of the debug console, over a loopback console
// connection, against a network client of the two-loops harness: selection,
// every command's answer, the answers that come from the worker and the
// chat loop, and the chat-id forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "TwoLoops.h"
#include "common/AppDebugListener.h"
#include "common/EventLoop.h"
#include "common/tests/ConsoleClient.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/UCCDbgPlugin.h"

namespace debug_console_test {

using ucc_ui_test::TwoLoops;
using UCC::UCCDbgPlugin;

class DebugConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZV_IS_DEVELOP", "YES", 1);
    // The SDK's instance when an earlier start of this process made it,
    // else one of the test's own in its place.
    if (!UCCDbgPlugin::s_instance) {
      own = std::make_unique<UCCDbgPlugin>();
      UCCDbgPlugin::s_instance = own.get();
    }
    loops = std::make_unique<TwoLoops>();
    loops->logIn(4242);
    loops->loop.call([&] { loops->net()->setMyUID(4242); });
    thread = std::thread([this] { loop.doLoop(); });
    std::promise<std::unique_ptr<Protocols::AppDebugListener>> opened;
    loop.post([&] { opened.set_value(Protocols::AppDebugListener::open(loop)); });
    listener = opened.get_future().get();
    ASSERT_TRUE(listener);
    console = std::make_unique<qrv_test::ConsoleClient>(listener->port());
    ASSERT_EQ(console->readUntil("cmd> "), "cmd> ");
  }
  void TearDown() override {
    // The selection holds the client: it goes before the harness.
    run("ucc_select 0");
    console.reset();
    // The session goes once the loop has read the closed end.
    ASSERT_TRUE(ucc_ui_test::eventually([] { return Protocols::AppDebug::sessionCount() == 0; }));
    std::promise<void> closed;
    loop.post([&] {
      listener.reset();
      closed.set_value();
    });
    closed.get_future().wait();
    loop.stop();
    thread.join();
    loops.reset();
    if (own) {
      UCCDbgPlugin::s_instance = nullptr;
      own.reset();
    }
    ::unsetenv("ZV_IS_DEVELOP");
  }
  // The answer to the line, without the prompt that ends it.
  std::string run(const std::string& line) {
    console->send(line + "\r\n");
    std::string answer = console->readUntil("cmd> ");
    EXPECT_GE(answer.size(), 5u) << line << ": no prompt";
    return answer.size() >= 5 ? answer.substr(0, answer.size() - 5) : answer;
  }
  uint32_t id() const { return loops->net()->id(); }

  std::unique_ptr<UCCDbgPlugin> own;
  std::unique_ptr<TwoLoops> loops;
  ASIO::EventLoop loop{true};
  std::unique_ptr<Protocols::AppDebugListener> listener;
  std::unique_ptr<qrv_test::ConsoleClient> console;
  std::thread thread;
};

TEST_F(DebugConsoleTest, NothingIsSelectedUntilChosenAndAMissOrZeroClearsTheSelection) {
  const std::string client = "Client " + std::to_string(id());
  const std::string missing = std::to_string(id() + 1000);
  // The help holds "<cmd> " in the console's own lines: it is read up to the
  // answer of the line sent after it.
  console->send("help\r\nucc_end_of_help\r\n");
  EXPECT_NE(console->readUntil("Unknown command 'ucc_end_of_help'. Try 'help'\r\ncmd> ").find(UCCDbgPlugin::kHelp),
            std::string::npos);
  // Listed, but not selected by itself.
  EXPECT_TRUE(std::regex_search(run("ucc_list"), std::regex("(^|\n)Client #" + std::to_string(id()) + " 0x[0-9a-f]+\r\n")));
  EXPECT_EQ(run("ucc_info"), "ERROR: UCC client not selected\r\n");
  EXPECT_EQ(run("ucc_select"), "ERROR: Requested vector element 0 but size is 0\r\n");

  struct Step {
    std::string line, answer;
    bool selectedAfter;
  } steps[] = {
      {"ucc_select " + std::to_string(id()), client + " selected\r\n", true},
      {"ucc_select " + missing, "Client " + missing + " not found\r\n", false},
      {"ucc_select " + std::to_string(id()), client + " selected\r\n", true},
      {"ucc_select 0", "", false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(run(s.line), s.answer);
    EXPECT_EQ(run("ucc_force_ac_refresh"), s.selectedAfter ? "DONE\r\n" : "ERROR: UCC client not selected\r\n");
  }
  // A name of no command is left to the other plug-ins, and at last to the
  // console.
  EXPECT_EQ(run("ucc_nothing"), "ERROR: Unknown command 'ucc_nothing'. Try 'help'\r\n");
}

TEST_F(DebugConsoleTest, EveryCommandAnswersFromWhereItRuns) {
  ASSERT_EQ(run("ucc_select " + std::to_string(id())), "Client " + std::to_string(id()) + " selected\r\n");
  // The worker's part, then the chat loop's.
  const std::string info = run("ucc_info");
  EXPECT_NE(info.find("UCC::UI::NetClient["), std::string::npos) << info;
  EXPECT_NE(info.find("id #" + std::to_string(id())), std::string::npos) << info;
  EXPECT_GT(info.size(), info.find("connected:") + 16) << "the client root's part is missing: " << info;

  EXPECT_FALSE(run("ucc_resolver_info").empty());
  EXPECT_FALSE(run("ucc_persona_list").empty());
  const std::string persona = run("ucc_persona_info 0");
  EXPECT_NE(persona.find("\r\n  -----------------------------------------\r\n\r\n"), std::string::npos) << persona;
  const std::string chat = run("ucc_chat_info p:5:+12125550100");
  EXPECT_NE(chat.find("not found in UI client\r\n"), std::string::npos) << chat;
  EXPECT_NE(chat.find("@4242 "), std::string::npos) << "the chat's owner is the own user: " << chat;
  for (const char* quiet : {"ucc_resolver_user 77", "ucc_resolver_group 77", "ucc_chat_invalidate p:1:2@0",
                            "ucc_chat_invalidate nothing", "ucc_chat_test01"}) {
    SCOPED_TRACE(quiet);
    run(quiet);  // answers (the prompt comes back) whatever it has to say
  }
  EXPECT_EQ(run("ucc_resolver_user"), "ERROR: Requested vector element 0 but size is 0\r\n");

  // The priority list answers from the console's thread, even while the
  // worker is held.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  std::promise<void> entered;
  loops->worker.post([&entered, held] {
    entered.set_value();
    held.wait();
  });
  entered.get_future().wait();
  EXPECT_EQ(run("ucc_cup_info"), "Contacts Users Priority (0):\r\n");
  console->send("ucc_persona_list\r\n");  // waits for the worker
  release.set_value();
  EXPECT_FALSE(console->readUntil("cmd> ").empty());
}

TEST(DebugConsoleChatIds, EveryFormGivesItsIdAndOthersTheZeroId) {
  const uint64_t phone = UCC::phoneNumberToUID("12125550100");
  const auto privateOf = [](uint64_t a, uint64_t b) {
    return std::make_pair(std::min(a, b) & 0x0FFFFFFFFFFFFFFFull, std::max(a, b));
  };
  struct Case {
    const char* text;
    std::pair<uint64_t, uint64_t> id;
  } cases[] = {
      {"p:5:+12125550100", privateOf(5, phone)},
      {"p:+12125550100:5", privateOf(5, phone)},
      {"p::5::7", privateOf(5, 7)},
      {"p:7:5", privateOf(5, 7)},
      {"p:5", {0, 0}},
      {"G:1A2b:ff", {0x1A2B, 0xFF}},
      {"P:10x:", {0x10, 0}},
      {"00112233445566778899aabbccddeeff", {0x7766554433221100ull, 0xFFEEDDCCBBAA9988ull}},
      {"00112233-4455-6677-8899-aabbccddeeff", {0x7766554433221100ull, 0xFFEEDDCCBBAA9988ull}},
      {"00112233-4455-6677-8899_aabbccddeeff", {0, 0}},
      {"xyz", {0, 0}},
      {"", {0, 0}},
  };
  for (const auto& c : cases) {
    const UCC::UserChatID id = UCCDbgPlugin::parseChatId(c.text);
    EXPECT_EQ(std::make_pair(id.high, id.low), c.id) << c.text;
    EXPECT_EQ(id.owner, 0u) << c.text;
  }
}

}  // namespace debug_console_test
