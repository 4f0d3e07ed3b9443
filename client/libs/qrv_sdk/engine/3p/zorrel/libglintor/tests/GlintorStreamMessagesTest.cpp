// How a viewer stream reads the messages of a presenter's stream, and how a
// host stream reads its viewers' reliable data, malformed ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GlintorTestSupport.h"
#include "qrv_test/LogCapture.h"

namespace glintor_stream_messages_test {
using namespace glintor_test;

std::vector<uint8_t> words(std::initializer_list<uint32_t> values, const std::string& tail = "") {
  std::vector<uint8_t> out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}
std::vector<uint8_t> text(const std::string& t, std::initializer_list<uint32_t> after = {}) {
  std::vector<uint8_t> out(t.begin(), t.end());
  auto w = words(after);
  out.insert(out.end(), w.begin(), w.end());
  return out;
}

// A stream off any conference: its client never connects, its loop never runs.
struct Fixture {
  Fixture() : client(new TestClient(loop, 22, "beta", events)), viewer(new Viewer(client, events)) {}
  ~Fixture() {
    delete viewer;
    client->release();
  }
  ASIO::EventLoop loop;
  Events events;
  TestClient* client;
  Viewer* viewer;
};

TEST(StreamMessages, AViewerReadsEachKindAndDropsWhatIsTooShort) {
  struct Case {
    const char* label;
    uint16_t kind;
    std::vector<uint8_t> payload;
    std::string event;    // what reaches the stream's operations, or ""
    std::string logLine;  // a line that must be logged, or ""
  };
  auto drawInfo = words({2, 5, 6, 33, 44});
  auto drawInfoShort = drawInfo;
  drawInfoShort.pop_back();
  const Case cases[] = {
      {"app data loses tag 1", 4, words({1}, "hello"), "app hello", ""},
      {"other tags stay", 4, words({7}, "ab"), std::string("app \x07\0\0\0ab", 10), ""},
      {"shorter than a tag: whole", 4, {'a', 'b', 'c'}, "app abc", ""},
      {"draw info of 20 bytes", 4, drawInfo, "draw-info 5 6 33 44", ""},
      {"draw info of 19 bytes", 4, drawInfoShort, "", "Glintor:: too small bytes 19 for draw info response"},
      {"cursor of 20 bytes", 5, std::vector<uint8_t>(20, 1), "cursor 20", ""},
      {"painter id", 6, words({77, 0x80000000u}), "painter-id 77", ""},
      {"painter id without a value", 6, words({0x80000000u}), "", ""},
      {"a property keeps its id", 6, text("xyz", {5}), "property 5 xyz", ""},
      {"an empty property", 6, words({9}), "property 9 ", ""},
      {"keyed shorter than its key", 6, {1, 2, 3}, "", "SSE:: drop packet type 6"},
      {"an unknown kind", 3, {1, 2, 3, 4}, "", "SSE:: drop packet type 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fixture f;
    qrv_test::ScopedCapture log;
    f.viewer->processMessage(c.kind, c.payload.data(), static_cast<uint32_t>(c.payload.size()));
    const auto lines = f.events.lines();
    if (!c.event.empty())
      EXPECT_EQ(lines, std::vector<std::string>{c.event});
    else
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log->contains(c.logLine));
    }
  }
}

TEST(StreamMessages, OnlyTheViewerNamedInADrawStateTakesIt) {
  Fixture f;
  qrv_test::ScopedCapture log;
  const auto mine = words({3, 9, 0x80000000u | 22});
  const auto other = words({3, 9, 0x80000000u | 23});
  const auto shortState = words({3, 0x80000000u | 22});
  f.viewer->processMessage(6, other.data(), 12);
  f.viewer->processMessage(6, shortState.data(), 8);
  EXPECT_TRUE(log->contains("Glintor:: Ignore WB commits for 23 (expected 22)"));
  f.viewer->processMessage(6, mine.data(), 12);
  EXPECT_TRUE(log->contains("Glintor:: WB commit 3.9 received (uid: 22)"));
  EXPECT_TRUE(f.events.lines().empty()) << "draw states are not properties";
}

TEST(StreamMessages, AHostAnswersDrawRequestsOfEightBytesAndSurvivesBadItems) {
  Fixture f;
  qrv_test::ScopedCapture log;
  Board* board = new Board(f.client, "22", 5, f.events);
  const auto request = words({10, 20});
  EXPECT_FALSE(board->processRDataMessage(Glintor::kRDataDrawInfo, 33, request.data(), 7));
  EXPECT_TRUE(log->contains("Glintor:: too small bytes for draw info request packet: 7"));
  EXPECT_FALSE(board->processRDataMessage(Glintor::kRDataDrawInfo, 33, request.data(), 8));
  EXPECT_TRUE(log->contains("Glintor:: draw info received as 22 distance 1000000")) << "nothing drawn: the host";
  const uint8_t garbage[] = {2, 0, 1, 0, 1, 0, 0, 0, 9};
  EXPECT_TRUE(board->processRDataMessage(Glintor::kRDataItems, 33, garbage, sizeof garbage));
  EXPECT_FALSE(board->processRDataMessage(7, 33, garbage, sizeof garbage));
  EXPECT_TRUE(log->contains("Glintor:: Ignore RData type 7"));
  delete board;
}

}  // namespace glintor_stream_messages_test
