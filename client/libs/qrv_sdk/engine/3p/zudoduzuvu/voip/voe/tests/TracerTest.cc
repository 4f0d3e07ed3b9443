/*
 * Sends engine log messages of four severities through the tracer and checks which of them reach
 * the process log, at which log level and with what text. The tracer is one shared instance whose
 * level is also shared, so the tests that change the level put it back to 3 at the end. A level
 * counts from the next attach, so the order is set, attach, log, detach. One test calls the sink's
 * entry points directly, and the last runs in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voe/WebRtcSetup.h"
#include "voe/Tracer.h"

namespace {

using gn::VoE::Tracer;

struct Line {
  uint32_t level;
  std::string message;
};

// Attaches the process's sink at `level`, logs one engine message of each
// severity, detaches, and returns the "[WEBRTC] " lines that arrived.
std::vector<Line> traceAt(int32_t level) {
  qrv_test::ScopedCapture log;
  Tracer::setLevel(level);
  Tracer::attach(&Tracer::instance());
  RTC_LOG(LS_VERBOSE) << "engine verbose";
  RTC_LOG(LS_INFO) << "engine info";
  RTC_LOG(LS_WARNING) << "engine warning";
  RTC_LOG(LS_ERROR) << "engine error";
  Tracer::detach(&Tracer::instance());
  // Must not arrive: it would be one line too many for the caller's count.
  RTC_LOG(LS_ERROR) << "after detach";
  std::vector<Line> lines;
  for (const auto& e : log->entries())
    if (e.message.rfind("[WEBRTC] ", 0) == 0) lines.push_back({e.level, e.message});
  return lines;
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size check comes first because the unsigned subtraction would wrap for a tail longer than
  // the string.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Tracer, LevelsPickWhatArrivesAndAtWhichLogLevel) {
  // Holds only while no earlier test in the process has left another level set.
  EXPECT_EQ(Tracer::level(), 3);  // the initial level

  struct Expect {
    uint32_t level;
    const char* text;
  };
  struct Case {
    int32_t traceLevel;
    std::vector<Expect> lines;
  };
  // The level is not a plain threshold: 2 adds warnings to the errors of 3 and 0 lets all four
  // through, yet 1, between them, yields nothing.
  const Case cases[] = {
      {3, {{Log::FLT, "engine error"}}},
      {2, {{Log::WRN, "engine warning"}, {Log::FLT, "engine error"}}},
      {0,
       {{Log::EVT, "engine verbose"},
        {Log::EVT, "engine info"},
        {Log::WRN, "engine warning"},
        {Log::FLT, "engine error"}}},
      {1, {}},
      {4, {}},
      {-7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traceLevel);
    std::vector<Line> got = traceAt(c.traceLevel);
    // The loop below indexes both vectors by one counter, so unequal sizes have to end the test
    // here.
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].level, c.lines[i].level);
      // The text ends where the engine's message ends: no line feed, no tag.
      EXPECT_TRUE(endsWith(got[i].message, c.lines[i].text)) << got[i].message;
      EXPECT_EQ(got[i].message.find('\n'), std::string::npos);
      EXPECT_EQ(got[i].message.find("libjingle"), std::string::npos);
    }
  }
  Tracer::setLevel(3);
}

TEST(Tracer, LevelTakesEffectAtTheNextAttach) {
  qrv_test::ScopedCapture log;
  Tracer::setLevel(3);
  Tracer::attach(&Tracer::instance());
  // Set while attached at 3, so the warning below is still dropped; the second attach picks the 2
  // up.
  Tracer::setLevel(2);
  RTC_LOG(LS_WARNING) << "still filtered";
  Tracer::detach(&Tracer::instance());
  Tracer::attach(&Tracer::instance());
  RTC_LOG(LS_WARNING) << "now through";
  Tracer::detach(&Tracer::instance());
  Tracer::setLevel(3);

  std::vector<std::string> lines;
  for (const auto& m : log->messages())
    if (m.rfind("[WEBRTC] ", 0) == 0) lines.push_back(m);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(endsWith(lines[0], "now through"));
}

TEST(Tracer, EntryPointsDropTheTagAndTheLineEnd) {
  qrv_test::ScopedCapture log;
  Tracer& sink = Tracer::instance();
  // No attach is needed, and the level does not filter here: the info message arrives although 3
  // lets only errors through an attached sink.
  sink.OnLogMessage(std::string("tagged\n"), rtc::LS_WARNING, "Tag");
  sink.OnLogMessage(std::string("plain\n"));
  sink.OnLogMessage(std::string("info\n"), rtc::LS_INFO);
  // An empty message still makes an entry, the bare prefix.
  sink.OnLogMessage(std::string(""), rtc::LS_ERROR);

  auto entries = log->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].level, Log::WRN);
  EXPECT_EQ(entries[0].message, "[WEBRTC] tagged");
  EXPECT_EQ(entries[1].level, Log::EVT);
  EXPECT_EQ(entries[1].message, "[WEBRTC] plain");
  EXPECT_EQ(entries[2].level, Log::EVT);
  EXPECT_EQ(entries[2].message, "[WEBRTC] info");
  EXPECT_EQ(entries[3].level, Log::FLT);
  EXPECT_EQ(entries[3].message, "[WEBRTC] ");
}

// In a fresh process: the engine's set-up and its messages before the sink
// is attached write nothing to standard error.
TEST(TracerDeathTest, EngineIsSilentOnStandardErrorUntilAttached) {
  // This style runs the test binary anew for the child, so nothing the earlier tests attached or
  // set up carries over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gn::VoE::initWebRtc();
        RTC_LOG(LS_ERROR) << "unattached";
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
