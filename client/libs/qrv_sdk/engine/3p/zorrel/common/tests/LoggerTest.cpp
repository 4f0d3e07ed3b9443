/*
 * Checks the text layout of a log line, the folding of repeated lines, the choice of levels for
 * each sink, and the logger's start and shutdown. Most of the in-process tests attach a
 * ScopedCapture, print through the LOG_ macros or Logger::print, and compare what the capture
 * received. They share the process's one Logger instance, so a test that leaves a repeat pending
 * or sets its own folding clock has to tidy up before the next one. Tests that need an untouched
 * logger run their body in a death-test child and report the result by exit code.
 */
#include "common/Logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <future>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "qrv_test/LogCapture.h"
#include "common/AsyncLog.h"
#include "common/Exception.h"
#include "common/LogFormat.h"
#include "common/LogHandler.h"
#include "common/Processor.h"

#include <boost/asio/post.hpp>

using qrv_test::ScopedCapture;

namespace logger_test {

// Formats one line into a string through formatLine, which takes the message length explicitly.
// The result includes the closing newline, so the tests compare the whole line.
std::string line(const Log::LineTime& t, const char* name, uint64_t id, uint32_t level,
                 const char* file, int lineNo, const std::string& msg) {
  std::ostringstream out;
  Log::formatLine(out, t, name, id, level, file, lineNo, msg.data(), msg.size());
  return out.str();
}

// The parts after the year have one digit and the milliseconds two, so the expected texts also
// prove the zero padding: month 3 comes out as 03 and 89 as .089.
const Log::LineTime kTime{2021, 3, 4, 5, 6, 7, 89};

TEST(LogLineFormat, MatchesTheProgramFormat) {
  struct Case {
    const char* label;
    const char* name;
    uint64_t id;
    uint32_t level;
    const char* file;
    int line;
    const char* expected;
  };
  const Case cases[] = {
      {"ui thread", "MAIN", 7, Log::INF, "src\\audio\\audiocontroller.cxx", 72,
       "[2021-03-04 05:06:07.089] [    MAIN] [INF] [audiocontrol:72] m\n"},
      {"unnamed thread shows hex id", nullptr, 0x1a2b, Log::WRN, "Logger.cxx", 5,
       "[2021-03-04 05:06:07.089] [    1a2b] [WRN] [Logger.cxx   :5] m\n"},
      {"thread id 0", nullptr, 0, Log::PNC, "a.cpp", 1,
       "[2021-03-04 05:06:07.089] [{Not-any-thread}] [PNC] [a.cpp        :1] m\n"},
      {"long name written whole", "ANALYTICS", 1, Log::DBG, "x.h", 12345,
       "[2021-03-04 05:06:07.089] [ANALYTICS] [DBG] [x.h      :12345] m\n"},
      {"15-char name, two-digit line", "T", 1, Log::FLT, "abcdefghijklmno", 42,
       "[2021-03-04 05:06:07.089] [       T] [FLT] [abcdefghijkl:42] m\n"},
      {"forward slashes", "T", 1, Log::EVT, "client/src/ui/Host.cpp", 9,
       "[2021-03-04 05:06:07.089] [       T] [EVT] [Host.cpp     :9] m\n"},
      {"line 0 puts the colon last", "T", 1, Log::IO3, "Host.cpp", 0,
       "[2021-03-04 05:06:07.089] [       T] [IO3] [Host.cpp      :] m\n"},
      {"unknown level in decimal", "T", 1, 0x3, "f", 1,
       "[2021-03-04 05:06:07.089] [       T] [3] [f            :1] m\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line(kTime, c.name, c.id, c.level, c.file, c.line, "m"), c.expected) << c.label;
}

TEST(LogLineFormat, EveryLevelHasItsTag) {
  const std::pair<uint32_t, const char*> tags[] = {
      {Log::PNC, "PNC"}, {Log::FLT, "FLT"}, {Log::WRN, "WRN"}, {Log::INF, "INF"},
      {Log::EVT, "EVT"}, {Log::DBG, "DBG"}, {Log::MA1, "MA1"}, {Log::IO1, "IO1"},
      {Log::DG2, "DG2"}, {Log::MA2, "MA2"}, {Log::IO2, "IO2"}, {Log::DG3, "DG3"},
      {Log::MA3, "MA3"}, {Log::IO3, "IO3"}};
  // The brackets on both sides tie the tag to the level field, so a tag written in another place
  // or with padding would fail.
  for (auto [level, tag] : tags)
    EXPECT_NE(line(kTime, "T", 1, level, "f", 1, "m").find(std::string("] [") + tag + "] ["),
              std::string::npos)
        << tag;
}

TEST(Logger, LinesFromWorkersAndThreadsCarryTheirThreadField) {
  ScopedCapture capture;
  // These lines carry the real time, so only the shape of the stamp is matched.
  const std::string timeRe = R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[)";
  // Matches the location field by its width of 15 alone, so the test does not depend on the line
  // numbers of this source.
  const std::string locReNoPad = R"(\] \[INF\] \[.{15}\] )";

  ASIO::Processor worker("SDKIO");
  worker.start();
  worker.waitStarted();
  std::promise<void> done;
  // The handler runs on the worker's own thread, so the line must carry the name SDKIO, padded
  // with three spaces to 8 characters.
  boost::asio::post(worker.m_ioService, [&] {
    LOG_INF("from the worker");
    done.set_value();
  });
  // The handler refers to done on this stack, so it must have run before the test goes on to stop
  // the worker.
  done.get_future().wait();
  worker.stop(true);

  char tidText[32] = {};
  std::thread([&] {
    // An unnamed thread shows its kernel id in hex, padded to 8 like a name. The text is written
    // on that thread and read only after the join.
    std::snprintf(tidText, sizeof tidText, "%8llx", static_cast<unsigned long long>(gettid()));
    LOG_INF("from a plain thread");
  }).join();

  std::string workerLine, plainLine;
  // The worker logs lines of its own too, so the two wanted ones are picked by message and not by
  // position.
  for (auto& e : capture->entries()) {
    if (e.message == "from the worker") workerLine = e.formatted;
    if (e.message == "from a plain thread") plainLine = e.formatted;
  }
  EXPECT_TRUE(std::regex_search(workerLine,
                                std::regex(timeRe + "   SDKIO" + locReNoPad + "from the worker\n$")))
      << workerLine;
  EXPECT_TRUE(std::regex_search(
      plainLine, std::regex(timeRe + tidText + locReNoPad + "from a plain thread\n$")))
      << plainLine;
  // The worker names itself before its first hook, so its start line is named too.
  bool startNamed = false;
  for (auto& e : capture->entries())
    if (e.message == "Processor::run ..." && e.formatted.find("[   SDKIO]") != std::string::npos)
      startNamed = true;
  EXPECT_TRUE(startNamed);
}

TEST(Logger, RepeatsFoldIntoCountedReports) {
  struct Case {
    int repeats;
    std::vector<std::string> expected;
  };
  // The first print writes the line and the repeats are only counted. A report goes out at each
  // 100th repeat, and one for the remainder when another message arrives: 250 repeats give reports
  // at 100, 200 and 250. At exactly 100 nothing is left over, so "B" brings no second report.
  const Case cases[] = {
      {0, {"A", "B"}},
      {1, {"A", "The previous message repeated 1 times", "B"}},
      {99, {"A", "The previous message repeated 99 times", "B"}},
      {100, {"A", "The previous message repeated 100 times", "B"}},
      {250,
       {"A", "The previous message repeated 100 times", "The previous message repeated 200 times",
        "The previous message repeated 250 times", "B"}},
  };
  for (const Case& c : cases) {
    ScopedCapture capture;
    Log::Logger* logger = Log::Logger::instance();
    const std::string a = "A", b = "B";
    logger->print(Log::WRN, "first.cpp", 1, a.data(), a.size());
    for (int i = 0; i < c.repeats; ++i) logger->print(Log::WRN, "first.cpp", 1, a.data(), a.size());
    logger->print(Log::INF, "next.cpp", 2, b.data(), b.size());
    auto entries = capture->entries();
    ASSERT_EQ(capture->messages(), c.expected) << c.repeats << " repeats";
    // Reports go out at the repeated message's level; the one made by the next
    // message carries that message's location.
    for (size_t i = 1; i + 1 < entries.size(); ++i) EXPECT_EQ(entries[i].level, Log::WRN);
    // Only a remainder is reported by "B" and carries next.cpp. With 0 repeats the entry before
    // "B" is "A" itself, and with 100 the report was already out.
    if (c.repeats % 100 != 0) {
      EXPECT_EQ(entries[entries.size() - 2].file, "next.cpp");
      EXPECT_EQ(entries[entries.size() - 2].line, 2);
    }
    // Leave nothing pending for the next case.
    logger->print(Log::INF, "x", 0, "end", 3);
  }
}

// The time the logger sees during the folding test. It moves only when a step advances it, so a
// minute of fold time passes without waiting.
int64_t g_foldNow = 0;
int64_t foldClock() { return g_foldNow; }

// Faults and warnings that come back between other lines (a retry loop, two
// sockets failing in turn) are written three times, then only counted; the
// count is written when the fold time has passed, when the line leaves the
// table of recent lines, or when a sink is added.
TEST(Logger, RecentFaultsFoldAcrossOtherLines) {
  struct Step {
    uint32_t level;
    std::string text;
    // Added to the clock before the step's line is printed.
    int64_t advanceMs = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  auto repeat = [](int times, const std::vector<Step>& round) {
    std::vector<Step> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), round.begin(), round.end());
    return out;
  };
  auto texts = [](int times, const std::vector<std::string>& round) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), round.begin(), round.end());
    return out;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The fault and the warning are written in rounds one to three and only counted in four and
  // five. The INF line is not folded, so "retry" comes out in all five rounds.
  std::vector<Step> loop = repeat(5, {{Log::FLT, "refused", 500}, {Log::WRN, "next address"}, {Log::INF, "retry"}});
  // Rounds four and five are counted. The sixth fault comes 60000 ms after the fifth, when the
  // fold time has passed, so the report of 3 covers those two and the sixth itself. The seventh
  // adds no line before the comparison.
  std::vector<Step> later = repeat(5, {{Log::FLT, "lost", 1000}, {Log::INF, "x"}});
  later.push_back({Log::FLT, "lost", 60000});
  later.push_back({Log::FLT, "lost", 1000});
  // The fourth round of F0 and F1 is counted but not written, which leaves a count of 1 pending
  // for both.
  std::vector<Step> many = repeat(4, {{Log::FLT, "F0"}, {Log::FLT, "F1"}});
  std::vector<std::string> manyExpected = texts(3, {"F0", "F1"});
  // F0 to F15 fill the table's 16 places. F16 then pushes out F0 and F17 pushes out F1, and the
  // pending count of the line that leaves is written just before the new line.
  for (int i = 2; i <= 17; ++i) {
    many.push_back({Log::FLT, "F" + std::to_string(i)});
    if (i == 16) manyExpected.push_back("The message \"F0\" repeated 1 times");
    if (i == 17) manyExpected.push_back("The message \"F1\" repeated 1 times");
    manyExpected.push_back("F" + std::to_string(i));
  }
  // In the level case the text is counted apart for each level, so all nine lines are written;
  // with one shared count, folding would already start in the second round. In the consecutive
  // case the last "w" is only its second written copy, below the limit of three, so it appears in
  // full.
  const Case cases[] = {
      {"a retry loop", loop, join(texts(3, {"refused", "next address", "retry"}), {"retry", "retry"})},
      {"after the fold time", later, join(texts(3, {"lost", "x"}), {"x", "x", "The message \"lost\" repeated 3 times"})},
      {"consecutive repeats keep their own report",
       {{Log::WRN, "w"}, {Log::WRN, "w"}, {Log::INF, "x"}, {Log::WRN, "w"}},
       {"w", "The previous message repeated 1 times", "x", "w"}},
      {"another level is another line",
       repeat(3, {{Log::FLT, "same"}, {Log::WRN, "same"}, {Log::INF, "same"}}),
       texts(3, {"same", "same", "same"})},
      {"more lines than the table holds", many, manyExpected},
  };
  Log::Logger* logger = Log::Logger::instance();
  logger->setFolding(60000, foldClock);
  for (const Case& c : cases) {
    g_foldNow = 1000000;
    // Adding this sink also ends the counts of earlier lines, so a case does not inherit the
    // recent lines of the one before it.
    ScopedCapture capture;
    for (const Step& step : c.steps) {
      g_foldNow += step.advanceMs;
      logger->print(step.level, "f.cpp", 1, step.text.data(), step.text.size());
    }
    EXPECT_EQ(capture->messages(), c.expected) << c.name;
    // Consecutive repeats still pending go out before the next case.
    logger->print(Log::INF, "x", 0, "end", 3);
  }
  // A sink added meanwhile sees a line again; the counts before it go to the
  // sinks there were.
  ScopedCapture before;
  // Three rounds are written and the fourth is counted, so both texts have a count of 1 pending
  // when the second sink arrives.
  for (int i = 0; i < 4; ++i) {
    logger->print(Log::FLT, "f.cpp", 1, "again", 5);
    logger->print(Log::FLT, "f.cpp", 1, "other", 5);
  }
  {
    ScopedCapture after;
    logger->print(Log::FLT, "f.cpp", 1, "again", 5);
    // The new sink gets the line in full and neither of the two counts, since it did not see the
    // lines they refer to.
    EXPECT_EQ(after->messages(), std::vector<std::string>{"again"});
  }
  EXPECT_EQ(before->messages(), join(texts(3, {"again", "other"}), {"The message \"again\" repeated 1 times",
                                                                   "The message \"other\" repeated 1 times", "again"}));
  // The logger outlives this test, so folding is set again without the test's clock.
  logger->setFolding(60000);
}

TEST(Logger, SameTextAtAnotherLevelIsNotARepeat) {
  ScopedCapture capture;
  Log::Logger* logger = Log::Logger::instance();
  logger->print(Log::WRN, "f", 1, "same", 4);
  logger->print(Log::INF, "f", 1, "same", 4);
  // The same first four bytes with one more behind them: the length belongs to the comparison, so
  // this is a new message.
  logger->print(Log::INF, "f", 1, "same!", 5);
  EXPECT_EQ(capture->messages(), (std::vector<std::string>{"same", "same", "same!"}));
}

TEST(Logger, LevelOutsideTheMaskBuildsNoText) {
  ScopedCapture capture(Log::PNC | Log::INF);
  // Counts the calls of text(), which shows whether a log call evaluated its arguments.
  int formatted = 0;
  auto text = [&] {
    ++formatted;
    return "built";
  };
  // The macro checks the mask before it evaluates its arguments, so text() does not run here. The
  // count of 1 checked below comes from the member printf alone.
  LOG_DBG("%s", text());
  Log::Logger::instance()->printf(Log::DBG, __FILE__, __LINE__, "%s", text());
  EXPECT_EQ(formatted, 1);  // the member printf's argument is evaluated by the caller
  formatted = 0;
  LOG_DBG("%s", text());
  EXPECT_EQ(formatted, 0);
  LOG_INF("%s", text());
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(capture->messages(), std::vector<std::string>{"built"});
}

TEST(Logger, LongMessagesAreWrittenWhole) {
  ScopedCapture capture;
  std::string big(5000, 'x');
  // The bar behind the 5000 characters shows that the end of the text arrived and was not cut off.
  LOG_INF("%s|", big.c_str());
  EXPECT_EQ(capture->messages(), std::vector<std::string>{big + "|"});
}

TEST(Logger, SinksGetOnlyTheirLevels) {
  ScopedCapture errors(Log::PNC | Log::FLT);
  ScopedCapture info(Log::INF);
  LOG_FLT("fault");
  LOG_INF("info");
  LOG_WRN("warning");
  EXPECT_EQ(errors->messages(), std::vector<std::string>{"fault"});
  EXPECT_EQ(info->messages(), std::vector<std::string>{"info"});
  // The logger's mask is the union of its sinks' masks. Neither sink takes WRN, so that bit must
  // be clear, and the warning above reaches neither of them.
  EXPECT_EQ(Log::Logger::instance()->mask() & (Log::PNC | Log::FLT | Log::INF | Log::WRN),
            Log::PNC | Log::FLT | Log::INF);
}

// A fresh logger can only be observed in a process of its own.
class FreshLogger : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program anew for the child instead of only forking, so
  // the logger that earlier tests created in this process does not exist there.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FreshLogger, WithoutSinksErrorLevelsGoToStandardOutput) {
  // The child captures its own standard output and judges it there, since only the exit code
  // counts in the parent: 0 if the default mask and the text are right, otherwise 1. INF is
  // outside the default mask, so "info" must not appear.
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStdout();
        Log::Logger* logger = Log::Logger::instance();
        const bool defaultMask = logger->mask() == (Log::PNC | Log::FLT | Log::WRN);
        LOG_PNC("panic");
        LOG_INF("info");
        LOG_WRN("warn");
        std::cout.flush();
        std::string out = ::testing::internal::GetCapturedStdout();
        const bool ok = defaultMask && out.find("] [PNC] [") != std::string::npos &&
                        out.find("] panic\n") != std::string::npos &&
                        out.find("] warn\n") != std::string::npos &&
                        out.find("info") == std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshLogger, ConcurrentFirstCallsYieldOneLogger) {
  // Exit code 1 means that a thread got null or another logger than the first thread, and 2 that
  // published() disagrees with instance().
  EXPECT_EXIT(
      {
        std::atomic<bool> go{false};
        Log::Logger* seen[8] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
          threads.emplace_back([&, i] {
            // The threads spin until all eight have been created, so that their first calls to
            // instance() overlap as closely as possible.
            while (!go) {
            }
            // Each thread writes only its own slot, and the slots are read after the joins, so the
            // array needs no lock.
            seen[i] = Log::Logger::instance();
          });
        go = true;
        for (auto& t : threads) t.join();
        for (Log::Logger* p : seen)
          if (p != seen[0] || p == nullptr) std::_Exit(1);
        std::_Exit(Log::published() == seen[0] ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshLogger, FirstSinkMaskReplacesTheDefault) {
  // A sink with mask 0 must bring the logger's mask to 0. If the default levels were kept beside
  // it, the panic line would still pass. The second sink then makes the mask 0 | INF, which is
  // INF. The exit code tells which step failed.
  EXPECT_EXIT(
      {
        Log::Logger* logger = Log::Logger::instance();
        auto* silent = new qrv_test::CaptureSink(0);
        logger->addHandler(silent);
        if (logger->mask() != 0) std::_Exit(2);
        LOG_PNC("dropped");
        if (!silent->entries().empty()) std::_Exit(3);
        auto* info = new qrv_test::CaptureSink(Log::INF);
        logger->addHandler(info);
        if (logger->mask() != Log::INF) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Lines written by static objects' destructors at exit, after the named
// main thread's own objects have gone, still reach the sinks (under the
// thread's id instead of its name).
TEST_F(FreshLogger, LinesFromDestructorsAtExitAreWritten) {
  // The child of a threadsafe death test runs the test again: one name for both.
  const std::string path = ::testing::TempDir() + "qrv_logger_lines_at_exit.log";
  // Removes what an earlier run left behind. The child does this too before it opens the file, and
  // the parent reads the file only after the child has ended.
  std::remove(path.c_str());
  // The child leaves through std::exit, since std::_Exit would skip the destructors of static
  // objects. The main thread's thread_local objects are destroyed before the static ones, so the
  // thread's name is gone by the time the last line is written.
  EXPECT_EXIT(
      {
        Log::Logger* logger = Log::Logger::instance();
        auto* file = new Log::FileHandler("", true);
        file->openFile(path, Log::INF, true);
        logger->addHandler(file);
        logger->setThreadName("main-ui");
        LOG_INF("named");
        static struct LogsAtExit {
          ~LogsAtExit() { LOG_INF("from a destructor at exit"); }
        } logsAtExit;
        (void)logsAtExit;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name has 7 characters, so one space pads it to 8. The check below leaves out the thread
  // field, because the late line carries an id there.
  EXPECT_NE(text.find("[ main-ui] [INF] ["), std::string::npos) << text;
  EXPECT_NE(text.find("] from a destructor at exit\n"), std::string::npos) << text;
  std::remove(path.c_str());
}

TEST_F(FreshLogger, ShutdownLeavesLateCallersHarmless) {
  // Four threads keep logging before, during and after the shutdown. The logger object must
  // outlive it, because a caller may still hold the old pointer, as the late print does. Exit code
  // 2 means that a logger could still be found; a crash fails the test as well.
  EXPECT_EXIT(
      {
        Log::Logger* logger = Log::Logger::instance();
        auto* sink = new qrv_test::CaptureSink(0xFFFFFFFF);
        logger->addHandler(sink);
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
          threads.emplace_back([&, i] {
            while (!stop) LOG_INF("busy %d", i);
          });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Log::Logger::shutdown();
        // Callers that read the pointer before the shutdown find a closed
        // logger; everything after it finds none.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        for (auto& t : threads) t.join();
        if (Log::Logger::instance() != nullptr || Log::published() != nullptr) std::_Exit(2);
        logger->print(Log::INF, "f", 1, "late", 4);
        LOG_PNC("after");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace logger_test
