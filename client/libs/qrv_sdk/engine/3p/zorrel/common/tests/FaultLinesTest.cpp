// The tests' reading of a program log's fault lines, on lines in the
// program's own format: which of them a list of expected lines lets
// through.
#include "qrv_test/FaultLines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/LogFormat.h"
#include "common/Logger.h"

namespace fault_lines_test {

// Goes through the logger's own formatLine with a fixed time and source position, so two calls
// with the same level and message give identical text that can be compared as a string.
std::string line(uint32_t level, const std::string& message, const char* file = "src/ucc/ui/AClient.cpp") {
  std::ostringstream out;
  Log::formatLine(out, Log::LineTime{2026, 12, 31, 16, 0, 0, 1}, "TEAM", 0, level, file, 705, message.data(),
                  message.size());
  return out.str();
}

// Each entry pairs a level with a printf-style format. In the third one the "(nil)" and the
// brackets are literal text, while %s and %u stand for what the program filled in.
const qrv_test::ExpectedFaults kList = {
    {"PNC", "UCC::UI client %p already ready"},
    {"FLT", "P2PProtocol::onStrmDecline - stream %u not found in conference %u '%s'"},
    {"FLT", "MTE::P2P decline P2P ping packet, bad %s ([%u, %u, %u, (nil)] vs [%u, %u, %u, %u])"},
};

TEST(FaultLines, OnlyWholeMessagesOfAnExpectedFormatAtItsLevelPass) {
  struct Case {
    uint32_t level;
    std::string message;
    bool reported;
  };
  // `reported` is true where the line must come back as unexpected. The last rows need no list
  // entry to decide: an ordinary warning passes, while an "Incomplete task" message is reported
  // even at INF level.
  const Case cases[] = {
      {Log::PNC, "UCC::UI client 0x61b000054780 already ready", false},
      {Log::PNC, "UCC::UI client (nil) already ready", false},
      {Log::FLT, "UCC::UI client 0x61b000054780 already ready", true},   // another level
      {Log::PNC, "UCC::UI client 0x61b000054780 already ready!", true},  // more than the format
      {Log::PNC, "UCC::UI client 61b000054780 already ready", true},     // no address
      {Log::PNC, "x UCC::UI client 0x1 already ready", true},            // not from its start
      {Log::FLT, "P2PProtocol::onStrmDecline - stream 7 not found in conference 12 'room one'", false},
      {Log::FLT, "P2PProtocol::onStrmDecline - stream x not found in conference 12 'r'", true},
      {Log::FLT, "MTE::P2P decline P2P ping packet, bad local ([1, 2, 3, (nil)] vs [1, 2, 3, 4])", false},
      {Log::FLT, "MTE::P2P decline P2P ping packet, bad local ([1, 2, 3, 9] vs [1, 2, 3, 4])", true},
      {Log::WRN, "anything at all", false},
      {Log::INF, "Incomplete task: Meeting::deferTask", true},
      {Log::FLT, "Incomplete tasks #1", true},
  };
  for (const Case& c : cases) {
    const std::string text = line(c.level, c.message);
    // The result is the offending line in full or an empty string, so nothing may be trimmed or
    // reworded.
    EXPECT_EQ(qrv_test::unexpectedFaultLines(text, {&kList}), c.reported ? text : "") << c.message;
  }
  EXPECT_EQ(qrv_test::unexpectedFaultLines(line(Log::PNC, "UCC::UI client 0x1 already ready")),
            line(Log::PNC, "UCC::UI client 0x1 already ready"))
      << "no list, nothing expected";
}

TEST(FaultLines, RepeatCountsFollowTheirMessage) {
  const std::string expected = line(Log::PNC, "UCC::UI client 0x1 already ready");
  const std::string other = line(Log::PNC, "UCC::UI resolver for channel 255 not found");
  // This form doesn't say which message was repeated, so it is judged by the line before it: it
  // vanishes after an expected line and is reported along with an unexpected one.
  const std::string repeated = line(Log::PNC, "The previous message repeated 3 times");
  EXPECT_EQ(qrv_test::unexpectedFaultLines(expected + repeated, {&kList}), "");
  EXPECT_EQ(qrv_test::unexpectedFaultLines(other + repeated, {&kList}), other + repeated);
  // A recent fault counted among other lines names its text.
  EXPECT_EQ(qrv_test::unexpectedFaultLines(
                line(Log::PNC, "The message \"UCC::UI client 0x1 already ready\" repeated 2 times"), {&kList}),
            "");
  // Here the message is quoted inside the line, so the line is judged by that text, with no
  // earlier line to lean on.
  const std::string foldedOther =
      line(Log::PNC, "The message \"UCC::UI resolver for channel 255 not found\" repeated 2 times");
  EXPECT_EQ(qrv_test::unexpectedFaultLines(foldedOther, {&kList}), foldedOther);
}

}  // namespace fault_lines_test
