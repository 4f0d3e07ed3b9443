// The host's statistics window's data: one poll of the conference's
// statistics controller (the SDK's records of the three send layers and the
// 25 incoming slots, screen sharing and capture turned into display texts)
// and the script object's getState building the window's state from them,
// the 28 rows in all; beside snprintf writing the same texts from the same
// records into fixed buffers and RapidJSON's Writer building the document
// with the same keys, in the same run. The records are filled (every
// figure non-zero, with values across the units) so that every text is
// written. Goal: ours / yardstick at most 1.0.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchRatios.h"
#include "FakeVideoFeature.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "meeting/statistic/StatisticController.h"
#include "meetingclient/MeetingClient.h"
#include "om/meeting/Statistic.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace {

// Sizes the controller, the fake records and the yardstick's loops alike. records() indexes
// s.receive up to this count, so it must not exceed the entries that gn::ViE::Statistics holds.
// With the three send layers it gives 3 + 25 = 28 rows.
constexpr size_t kSlots = 25;
constexpr double kGoal = 1.0;

gn::ViE::Statistics records() {
  // Each send layer shifts the first figures right by its index, so layer 0 has 1280 and 720,
  // layer 1 has 640 and 360, layer 2 has 320 and 180. The braces fill the fields by position, so a
  // reordered struct would silently move the figures.
  gn::ViE::Statistics s;
  for (uint32_t i = 0; i < 3; ++i) {
    gn::ViE::SendLayerStats& l = s.send[i];
    l = {1'500'000u >> i, 123'456'789u >> i, 98'765u >> i, 45'678u >> i, 321u >> i, 1280u >> i, 720u >> i, 30, 29,
         12 + i, 4'321 + i, 3 + i, 17 + i, 9 + i, 1'234 + i, 999 + i, true};
  }
  for (uint32_t k = 0; k < kSlots; ++k) {
    gn::ViE::ReceiveStreamStats& r = s.receive[k];
    // Adding k gives each slot its own figures, so the rows do not all carry the same texts. The
    // last value, k % 2, marks every second slot.
    r = {800'000 + 1'000 * k, 55'555'555 + k, 44'444 + k, 12'345 + k, 67 + k, 640, 360, 30, 29, 1'200 + k,
         36'000 + k,          5 + k,          88 + k,      7 + k,      1'001 + k, 333 + k, k % 2};
  }
  s.capture = {1920, 1080, 1280, 720, 30, 29, 28};
  return s;
}

// The records are built once, as the member's initializer, and handed out by value, so each call
// costs a copy of the whole struct. The yardstick makes the same call within its timed loop.
class BenchVideoFeature : public qrv_test::FakeVideoFeature {
 public:
  gn::ViE::Statistics getVideoStatistics() override { return stats; }
  tb::ScreenSharingStats getScreenSharingStats() override { return {9'876'543, 8'765'432, 2'500'000, 1'200'000}; }
  gn::ViE::Statistics stats = records();
};

class BenchSession : public tb::meeting::MeetingSession {
 public:
  bool hasSession() override { return true; }
  // Points into this object, so the pointer is valid only while the session lives. The static
  // shared_ptr in session() keeps it until the program ends.
  tb::meeting::MeetingVideoFeature* videoFeature() override { return &feature; }
  BenchVideoFeature feature;
};

class BenchConference : public Meeting::IConference {
 public:
  // An empty pointer: the conference has no pending invite to offer.
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return {}; }
  std::shared_ptr<Meeting::StatisticController> statisticController() const override { return statistic; }
  // One controller lives as long as the conference, so the texts a poll() leaves here are still
  // there for a later getState().
  std::shared_ptr<Meeting::StatisticController> statistic = std::make_shared<Meeting::StatisticController>(kSlots);
};

// Created on first use and then shared by the sources that ours installs and by the yardstick, so
// both sides read the same records.
std::shared_ptr<BenchSession>& session() {
  static auto s = std::make_shared<BenchSession>();
  return s;
}
std::shared_ptr<BenchConference>& conference() {
  static auto c = std::make_shared<BenchConference>();
  return c;
}

// Times a poll and the state built after it as one unit. The poll has to come first, so that
// getState() finds the texts of the same round. The sources are installed here and again in the
// other benchmarks that use them, so each can be run alone through a filter.
void ours(benchmark::State& state) {
  Meeting::setMeetingSessionSource([] { return std::shared_ptr<tb::meeting::MeetingSession>(session()); });
  Meeting::setConferenceSource([] { return std::shared_ptr<Meeting::IConference>(conference()); });
  uie::AssetHolder<OM::Statistic> object(new OM::Statistic);
  for (auto _ : state) {
    conference()->statistic->poll();
    uie::Value value = object->getState();
    // Keeps the compiler from dropping the result. The value dies at the end of the loop body, so
    // its destruction is timed as well.
    benchmark::DoNotOptimize(value);
  }
  // Checked once outside the timed loop. Every figure in the records is non-zero, so an empty
  // jitter text in the last slot means that the poll did not fill all the rows, and the run is
  // reported as an error instead of as a fast result.
  const uie::Value value = object->getState();
  if (value.getOr("statsIn").isUndefined() || conference()->statistic->incoming[kSlots - 1].jitter.empty())
    state.SkipWithError("the state lacks the incoming rows");
}

// Ours in its two halves, to tell where its time goes.
void oursPoll(benchmark::State& state) {
  // Only the session source is installed, because the loop reaches the controller directly through
  // conference().
  Meeting::setMeetingSessionSource([] { return std::shared_ptr<tb::meeting::MeetingSession>(session()); });
  for (auto _ : state)
    conference()->statistic->poll();
}
void oursGetState(benchmark::State& state) {
  Meeting::setMeetingSessionSource([] { return std::shared_ptr<tb::meeting::MeetingSession>(session()); });
  Meeting::setConferenceSource([] { return std::shared_ptr<Meeting::IConference>(conference()); });
  // One poll before the loop fills the texts. Each iteration then builds the state from the same
  // texts, and the poll stays out of this figure.
  conference()->statistic->poll();
  uie::AssetHolder<OM::Statistic> object(new OM::Statistic);
  for (auto _ : state) {
    uie::Value value = object->getState();
    benchmark::DoNotOptimize(value);
  }
}

// The yardstick's texts: the same scaling, written with snprintf.
int scaled(char* out, size_t size, double value, double base, const char* const units[5]) {
  // Divides while the value is strictly above the base, so 1024 bytes stay "1024B". The cap of
  // four divisions keeps the index inside the five units, however large the value. It expects a
  // value that is not negative.
  int divisions = 0;
  while (value > base && divisions < 4) {
    value /= base;
    ++divisions;
  }
  // Rounds half up to two decimals. 123'456'789 bytes become 117.7376 after two divisions, then
  // 11774 / 100 = 117.74, printed as "117.7MB". The cast needs value * 100 to fit in 32 bits,
  // which holds for any value that stopped at or below the base.
  value = static_cast<int32_t>(value * 100 + 0.5) / 100.0;
  // A value that is whole after the rounding loses its decimals: 1'001 gives 1.001, then 1.00,
  // then "1K". 1'040 stays 1.04 and prints as "1.0K".
  return std::snprintf(out, size, value == double(int64_t(value)) ? "%.0f%s" : "%.1f%s", value, units[divisions]);
}
// The unit tables are indexed by the number of divisions made, so the first entry is the unscaled
// unit.
const char* const kCount[5] = {"", "K", "M", "G", "T"};
const char* const kBytes[5] = {"B", "KB", "MB", "GB", "TB"};
const char* const kBitrate[5] = {"b/s", "Kb/s", "Mb/s", "Gb/s", "Tb/s"};

// The texts are found by index alone: text[i] belongs to kRowKeys[i]. The members start
// uninitialised, which works because fillRow writes every entry, if only with a terminator.
struct Row {
  char text[15][32];
  bool black;
};
const char* const kRowKeys[15] = {"bitrate",   "txBytes",    "txPackets",    "rtxBytes",       "rtxPackets",
                                  "resolution", "framesDecoded", "fps",       "keyFrames",      "deltaFrames",
                                  "fractionLost", "cumulativeLost", "jitter", "nackPackets",    "nackRequests"};

// A zero figure becomes an empty text, not "0". The sixteen numbers share one type and go by
// position, so the compiler will not notice two swapped arguments. Width and height join into one
// text, which leaves fifteen.
void fillRow(Row& row, uint32_t bitrate, uint32_t bytes, uint32_t packets, uint32_t rtxBytes, uint32_t rtxPackets,
             uint32_t width, uint32_t height, uint32_t frames, uint32_t fps, uint32_t keys, uint32_t deltas,
             uint32_t fraction, uint32_t lost, uint32_t jitter, uint32_t nacks, uint32_t requests, bool black) {
  auto count = [](char* out, uint32_t v) { v ? scaled(out, 32, v, 1000, kCount) : (out[0] = 0); };
  // An integer division by 1024 with a fixed unit, unlike the totals, which go through scaled()
  // with base 1000. 1'500'000 gives "1464Kb/s", and a non-zero rate below 1024 gives "0Kb/s".
  bitrate ? std::snprintf(row.text[0], 32, "%uKb/s", bitrate / 1024) : (row.text[0][0] = 0);
  bytes ? scaled(row.text[1], 32, bytes, 1024, kBytes) : (row.text[1][0] = 0);
  count(row.text[2], packets);
  rtxBytes ? scaled(row.text[3], 32, rtxBytes, 1024, kBytes) : (row.text[3][0] = 0);
  count(row.text[4], rtxPackets);
  // Either side being zero empties the whole text.
  width&& height ? std::snprintf(row.text[5], 32, "%ux%u", width, height) : (row.text[5][0] = 0);
  count(row.text[6], frames);
  count(row.text[7], fps);
  count(row.text[8], keys);
  count(row.text[9], deltas);
  count(row.text[10], fraction);
  count(row.text[11], lost);
  // Jitter is written in full without a unit: 1234 stays "1234", where count() would give "1.2K".
  jitter ? std::snprintf(row.text[12], 32, "%u", jitter) : (row.text[12][0] = 0);
  count(row.text[13], nacks);
  count(row.text[14], requests);
  row.black = black;
}

// Writes one row as an object, with the fifteen texts under their keys in index order and the flag
// last as a real boolean. An empty text still gets its key, so the rows all have the same shape.
void writeRow(rapidjson::Writer<rapidjson::StringBuffer>& w, const Row& row) {
  w.StartObject();
  for (int i = 0; i < 15; ++i) {
    w.Key(kRowKeys[i]);
    w.String(row.text[i]);
  }
  w.Key("blackStream");
  w.Bool(row.black);
  w.EndObject();
}

void yardstick(benchmark::State& state) {
  BenchSession& s = *session();
  // Lives outside the loop so that Clear() can keep its memory. After the first round the buffer
  // has grown to the document's size and need not grow again.
  rapidjson::StringBuffer buffer;
  for (auto _ : state) {
    const gn::ViE::Statistics vs = s.feature.getVideoStatistics();
    const tb::ScreenSharingStats ss = s.feature.getScreenSharingStats();
    Row out[3], in[kSlots];
    // The totals start from the screen sharing figures and then gather the layers. They are 64
    // bits wide, so summing the 32-bit figures cannot wrap.
    uint64_t outBitrate = ss.sentBitsPerSecond, outBytes = ss.sentBytes;
    for (int i = 0; i < 3; ++i) {
      const gn::ViE::SendLayerStats& l = vs.send[i];
      // encodeFps lands under the key framesDecoded and captureRate under fps. A send layer is
      // never marked black.
      fillRow(out[i], l.totalBitrate, l.transmittedBytes, l.transmittedPackets, l.retransmittedBytes,
              l.retransmittedPackets, l.width, l.height, l.encodeFps, l.captureRate, l.keyFrames, l.deltaFrames,
              l.fractionLost, l.packetsLost, l.jitter, l.nackPackets, l.uniqueNackRequests, false);
      outBitrate += l.totalBitrate;
      outBytes += l.transmittedBytes;
    }
    uint64_t inBitrate = ss.receivedBitsPerSecond, inBytes = ss.receivedBytes;
    for (size_t k = 0; k < kSlots; ++k) {
      const gn::ViE::ReceiveStreamStats& r = vs.receive[k];
      // Here incomingFps goes under framesDecoded and renderedFps under fps. Any non-zero bss sets
      // the black flag.
      fillRow(in[k], r.bitrate, r.bytesReceived, r.packetsReceived, r.bytesRetransmitted, r.packetsRetransmitted,
              r.width, r.height, r.incomingFps, r.renderedFps, r.keyFrames, r.deltaFrames, r.fractionLost,
              r.packetsLost, r.jitter, r.nackPackets, r.uniqueNackRequests, r.bss != 0);
      inBitrate += r.bitrate;
      inBytes += r.bytesReceived;
    }
    // Entries 0 to 3 belong to screen sharing, 4 to 7 are the totals and 8 to 12 the capture
    // figures. The two key lists below rely on this order.
    char texts[15][32];
    scaled(texts[0], 32, double(ss.receivedBytes), 1024, kBytes);
    scaled(texts[1], 32, double(ss.sentBytes), 1024, kBytes);
    scaled(texts[2], 32, double(ss.receivedBitsPerSecond), 1000, kBitrate);
    scaled(texts[3], 32, double(ss.sentBitsPerSecond), 1000, kBitrate);
    scaled(texts[4], 32, double(inBitrate), 1000, kBitrate);
    scaled(texts[5], 32, double(outBitrate), 1000, kBitrate);
    scaled(texts[6], 32, double(inBytes), 1024, kBytes);
    scaled(texts[7], 32, double(outBytes), 1024, kBytes);
    const gn::ViE::CaptureStats& c = vs.capture;
    // The capture texts have no test for zero, so an idle capture would give "0x0" and "0" rather
    // than an empty text.
    std::snprintf(texts[8], 32, "%dx%d", c.srcWidth, c.srcHeight);
    std::snprintf(texts[9], 32, "%dx%d", c.scaledWidth, c.scaledHeight);
    std::snprintf(texts[10], 32, "%d", c.src_rate);
    std::snprintf(texts[11], 32, "%d", c.pre_rate);
    std::snprintf(texts[12], 32, "%d", c.post_rate);

    buffer.Clear();
    // A Writer tracks the nesting of one document, so each round starts a fresh one on the cleared
    // buffer.
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("shown");
    w.Bool(false);
    // Same order as vs.send, whose heights in the records are 720, 360 and 180.
    const char* outKeys[3] = {"statsOut720", "statsOut360", "statsOut180"};
    for (int i = 0; i < 3; ++i) {
      w.Key(outKeys[i]);
      writeRow(w, out[i]);
    }
    w.Key("statsIn");
    w.StartArray();
    for (const Row& row : in)
      writeRow(w, row);
    w.EndArray();
    w.Key("statsSS");
    w.StartObject();
    const char* ssKeys[4] = {"inBytes", "outBytes", "inBitrate", "outBitrate"};
    for (int i = 0; i < 4; ++i) {
      w.Key(ssKeys[i]);
      w.String(texts[i]);
    }
    w.EndObject();
    // Matches texts[4] to texts[12] one for one, hence the offset of 4 in the loop.
    const char* keys[9] = {"totalInBitrate", "totalOutBitrate", "totalInBytes",   "totalOutBytes",  "sourceFrame",
                           "scaledFrame",    "sourceRate",      "preEncodedRate", "postEncodedRate"};
    for (int i = 0; i < 9; ++i) {
      w.Key(keys[i]);
      w.String(texts[4 + i]);
    }
    // These flags, like "shown" above, come from no record. They are written as constants to
    // complete the set of keys.
    w.Key("overuseEnabled");
    w.Bool(true);
    w.Key("simulateOveruse");
    w.Bool(false);
    w.Key("p2pEnabled");
    w.Bool(false);
    w.EndObject();
    benchmark::DoNotOptimize(buffer.GetString());
  }
}

// Five repetitions give the median that main() looks up by the function's name, so renaming a
// benchmark means changing main() too.
BENCHMARK(ours)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(yardstick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(oursPoll)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(oursGetState)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  const double a = reporter.median("ours");
  const double b = reporter.median("yardstick");
  // Both medians must be positive, which also keeps the ratio from dividing by zero. Dividing by
  // 1e3 turns them into microseconds. A missed goal is only printed: the exit code stays 0.
  if (a > 0 && b > 0)
    std::printf("\nA poll and getState of the 28 rows, median: ours %.2f us, snprintf + RapidJSON Writer %.2f us, "
                "%.2fx   goal at most %.1fx: %s\n",
                a / 1e3, b / 1e3, a / b, kGoal, a / b <= kGoal ? "met" : "not met");
  if (reporter.median("oursPoll") > 0 && reporter.median("oursGetState") > 0)
    std::printf("  of ours: the poll %.2f us, getState %.2f us\n", reporter.median("oursPoll") / 1e3,
                reporter.median("oursGetState") / 1e3);
  return 0;
}
