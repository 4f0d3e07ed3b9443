/*
 * Tests the two kinds of log sink: FileHandler, whose lines can be read back as soon as the log
 * call returns, and AsyncHandler, whose lines arrive later on a writer thread. Sinks are added to
 * the process-wide logger, fed through the LOG macros and checked by their output. An added sink
 * stays with the logger after its test, so each such test ends by setting the sink's mask to 0
 * through the log_setmask command.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qrv_test/LogCapture.h"
#include "common/AsyncLog.h"
#include "common/Exception.h"
#include "common/LogFormat.h"
#include "common/LogHandler.h"
#include "common/Logger.h"
#include "qrv_test/Eventually.h"

namespace fs = std::filesystem;

namespace log_sink_test {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path tempDir() {
  // The process id keeps test processes that run at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("qrv_log_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

TEST(FileHandler, WritesLinesTruncatesOrAppendsAndReopens) {
  const fs::path path = tempDir() / "QRV.log";
  {
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the sink opens the file.
    std::ofstream(path) << "old content\n";
  }
  auto* sink = new Log::FileHandler("", true);
  EXPECT_EQ(sink->name(), "FILE: ");
  // The last argument chooses truncation: true drops the old content here, false further down
  // keeps what is there.
  sink->openFile(path.string(), Log::INF | Log::WRN, true);
  EXPECT_EQ(sink->mask(), Log::INF | Log::WRN);
  Log::Logger::instance()->addHandler(sink);
  LOG_INF("first line");
  LOG_DBG("not for this sink");
  std::string text = readFile(path);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find("] [INF] ["), std::string::npos);
  EXPECT_TRUE(text.ends_with("] first line\n")) << text;
  EXPECT_EQ(text.find("not for this sink"), std::string::npos);

  // Reopening (as a rotation does after renaming) appends to the same path.
  fs::rename(path, path.string() + ".1");
  // The open file follows the rename, so without this call new lines would still go to the ".1"
  // file.
  sink->open();
  LOG_WRN("after reopen");
  EXPECT_TRUE(readFile(path).ends_with("] after reopen\n"));
  EXPECT_TRUE(readFile(path.string() + ".1").ends_with("] first line\n"));

  Log::FileHandler appender("extra", true);
  EXPECT_EQ(appender.name(), "FILE: extra");
  appender.openFile(path.string(), Log::INF, false);
  // Called directly because this sink was never added to the logger; 8 is the length of
  // "appended".
  appender.write(Log::INF, "f.cpp", 3, "appended", 8);
  std::string both = readFile(path);
  EXPECT_NE(both.find("] after reopen\n"), std::string::npos);
  EXPECT_TRUE(both.ends_with("] appended\n"));

  // Silence the sink before its file goes away.
  Log::DbgPlugin plugin;
  Utils::StrBuffer reply;
  std::string id = std::to_string(sink->id());
  plugin.execute("log_setmask", {Utils::StrRef(id), Utils::StrRef("0")}, reply);
  fs::remove_all(path.parent_path());
}

TEST(FileHandler, UnopenableFileThrowsWithThePath) {
  Log::FileHandler sink;
  const std::string path = "/nonexistent-dir/x/QRV.log";
  try {
    sink.openFile(path, Log::INF, false);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can't open log file '/nonexistent-dir/x/QRV.log'");
  }
  // The path and the mask are kept even though opening failed.
  EXPECT_EQ(sink.path(), path);
  EXPECT_EQ(sink.mask(), Log::INF);
}

// Collects what the writer thread hands over, and on which thread.
class TextSink : public Log::AsyncHandler {
 public:
  // INF must be in the mask, because the test also looks for the INF line logged by the writer
  // thread itself.
  TextSink() : AsyncHandler("TEXT") { setMask(Log::INF | Log::WRN); }
  void writeText(const std::string& text) override {
    std::lock_guard<std::mutex> guard(lock);
    written += text;
    const char* name = Log::currentThreadName();
    // The names are run together, as in "ALOGALOG". An unnamed thread adds "?", which the test's
    // check for other letters then catches.
    threads += name ? name : "?";
  }
  void reopen() override {
    std::lock_guard<std::mutex> guard(lock);
    ++reopens;
  }
  std::string snapshot() {
    std::lock_guard<std::mutex> guard(lock);
    return written;
  }
  // Guards the three fields below, which the writer thread changes while the test reads them.
  std::mutex lock;
  std::string written;
  std::string threads;
  int reopens = 0;
};

template <class F>
bool eventually(F f) {
  return qrv_test::eventually(f, std::chrono::seconds(5), std::chrono::milliseconds(10));
}

TEST(AsyncHandler, WriterThreadDeliversLinesAndReopens) {
  auto* sink = new TextSink;
  Log::Logger::instance()->addHandler(sink);
  LOG_WRN("queued line");
  // The line crosses to another thread, so the test polls for it, for up to five seconds, instead
  // of checking once.
  EXPECT_TRUE(eventually([&] { return sink->snapshot().find("] queued line\n") != std::string::npos; }));
  sink->open();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> guard(sink->lock);
    return sink->reopens == 1;
  }));
  {
    std::lock_guard<std::mutex> guard(sink->lock);
    EXPECT_EQ(sink->threads.find_first_not_of("ALOG"), std::string::npos) << sink->threads;
    EXPECT_NE(sink->written.find("[    ALOG] [INF] ["), std::string::npos);  // "Started"
  }
  Log::DbgPlugin plugin;
  Utils::StrBuffer reply;
  std::string id = std::to_string(sink->id());
  plugin.execute("log_setmask", {Utils::StrRef(id), Utils::StrRef("0")}, reply);
}

}  // namespace log_sink_test
