/*
 * Exercises the debug commands that list log sinks and change their masks. Most tests call execute
 * directly, through run or on a plugin of their own, and compare the reply text with the state of
 * a ScopedCapture sink and of the logger. The command dispatch test goes through onCommand and
 * help instead, with a reply sender that stores what would go to the stream. The logger, the
 * plugin list and the reply sender are shared by the whole process, so a test has to undo what it
 * changes there.
 */
#include "common/LogDbgPlugin.h"

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "common/AppDebug.h"
#include "common/Buffer.h"
#include "common/Exception.h"
#include "common/StrBuffer.h"

using Args = Protocols::AppDebug::Args;

namespace log_dbg_plugin_test {

std::string run(const char* command, const Args& args) {
  Log::DbgPlugin plugin;
  Utils::StrBuffer reply;
  EXPECT_TRUE(plugin.execute(command, args, reply));
  return reply.text();
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

TEST(LogDbgPlugin, ListsSinksAndTotalMask) {
  qrv_test::ScopedCapture capture(Log::INF | Log::PNC);
  Log::Logger::instance();
  std::string out = run("log_list", {});
  // INF | PNC has the value 9, printed as eight hex digits; the id is the one the logger's list
  // shows for this capture.
  std::string mine = "Log handler " + std::to_string(capture->id()) + " mask 00000009 [CAPTURE]\r\n";
  EXPECT_NE(out.find(mine), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("Total mask " + hex8(Log::Logger::instance()->mask()) + "\r\n")) << out;
}

TEST(LogDbgPlugin, SetMaskReadsDecimalIdAndHexMask) {
  struct Case {
    const char* mask;
    uint32_t expected;
  };
  // The mask is read as hex digits up to the first other character: "FFzz" gives 0xFF, while
  // "0x1f" stops at the x and gives 0.
  const Case cases[] = {{"1f", 0x1F}, {"0x1f", 0}, {"FFzz", 0xFF}};
  for (const Case& c : cases) {
    qrv_test::ScopedCapture capture(Log::PNC);
    std::string id = std::to_string(capture->id());
    // Has to be read before the command runs, since the reply quotes both the old and the new
    // total.
    const uint32_t before = Log::Logger::instance()->mask();
    std::string out = run("log_setmask", {Utils::StrRef(id), Utils::StrRef(c.mask)});
    EXPECT_EQ(capture->mask(), c.expected) << c.mask;
    const uint32_t after = Log::Logger::instance()->mask();
    EXPECT_EQ(out, "Total mask changed from " + hex8(before) + " to " + hex8(after) + "\r\n");
    // Other sinks may add bits of their own to the total, so only the bits of this mask are
    // required.
    EXPECT_EQ(after & c.expected, c.expected);
  }
}

TEST(LogDbgPlugin, UnknownIdStillAnswersAndMissingArgumentsThrow) {
  qrv_test::ScopedCapture capture(Log::PNC);
  EXPECT_EQ(run("log_setmask", {"999999", "ff"}).rfind("Total mask changed from ", 0), 0u);

  Log::DbgPlugin plugin;
  Utils::StrBuffer reply;
  // The id is element 0 and the mask element 1, so the error tells which of them is missing.
  const std::pair<Args, const char*> bad[] = {
      {{}, "Requested vector element 0 but size is 0"},
      {{"2"}, "Requested vector element 1 but size is 1"}};
  for (const auto& [args, text] : bad) {
    try {
      plugin.execute("log_setmask", args, reply);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST(LogDbgPlugin, OtherWordsGoToTheNextPluginAndRepliesReachTheStream) {
  Log::Logger::instance();
  // Static, so that the sender lambda can reach it without a capture.
  static std::string sent;
  Protocols::AppDebug::setReplySender([](ASIO::IOStream&, Utils::IBuffer* buffer) {
    sent.assign(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    // The sender has to release the buffer it is given, and only after copying the bytes out.
    buffer->release();
  });
  // The sender never touches the stream; any address stands in for one.
  alignas(16) char standIn[64];
  auto& stream = *reinterpret_cast<ASIO::IOStream*>(standIn);
  Log::DbgPlugin plugin;
  // A command must match as a whole and in lower case; a refused word must also send nothing.
  for (const char* word : {"log_lis", "log_list2", "LOG_LIST", "help"})
    EXPECT_FALSE(plugin.onCommand(stream, word, {})) << word;
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(plugin.onCommand(stream, "log_list", {}));
  EXPECT_NE(sent.find("Total mask "), std::string::npos);
  plugin.help(stream);
  EXPECT_EQ(sent,
            "  log_list - show log handlers\r\n  log_setmask <id> <mask> - set mask for specific "
            "log handler\r\n");
  Protocols::AppDebug::setReplySender(nullptr);
}

TEST(LogDbgPlugin, LoggerRegistersItsPlugin) {
  Log::Logger::instance();
  auto& list = Protocols::AppDebug::plugins();
  // The list is shared, so its lock is held for the whole walk.
  std::lock_guard<std::mutex> guard(list.lock);
  bool found = false;
  for (auto* p : list.items) found |= dynamic_cast<Log::DbgPlugin*>(p) != nullptr;
  EXPECT_TRUE(found);
}

}  // namespace log_dbg_plugin_test
