#include "voe/RtpQualityRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RecordDeleter {
  void operator()(RtpQualityRecord* r) const { rtpQualityFree(r); }
};
using Record = std::unique_ptr<RtpQualityRecord, RecordDeleter>;

std::array<uint8_t, 12> packet(uint16_t seq, uint32_t ts, uint32_t ssrc, uint8_t first = 0x80) {
  return {first, 0, uint8_t(seq >> 8), uint8_t(seq), uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8),
          uint8_t(ts), uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
}

Record makeRecord(int interval = 0) {
  Record r(rtpQualityCreate());
  rtpQualitySetKey(r.get(), "abc-1000", 2500, 100);  // tick 100 is 1002.0 s
  rtpQualitySetText(&r->cp, "Client");
  rtpQualitySetText(&r->dir, "in");
  rtpQualitySetText(&r->fmt, "opus");
  r->interval = interval;
  return r;
}

std::string format(const RtpQualityRecord* r) {
  char buffer[2048];
  rtpQualityFormat(r, buffer, sizeof buffer);
  return buffer;
}

// Feeds `count` packets, 20 ms and 160 timestamp units apart; returns how
// many of them reported a closed period.
int feed(RtpQualityRecord* r, uint32_t& tick, uint16_t& seq, uint32_t& ts, uint32_t ssrc, int count) {
  int reports = 0;
  for (int i = 0; i < count; ++i) {
    auto p = packet(seq++, ts, ssrc);
    int closed = -1;
    rtpQualityOnPacket(r, tick, p.data(), p.size(), &closed);
    reports += closed;
    tick += 20;
    ts += 160;
  }
  return reports;
}

TEST(RtpQualityRecord, PacketsThatAreNotRtpChangeNothing) {
  auto r = makeRecord();
  auto good = packet(1, 0, 7);
  rtpQualityOnPacket(r.get(), 100, good.data(), good.size(), nullptr);
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"11 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"version 1", [] { auto p = packet(2, 0, 9, 0x40); return std::vector<uint8_t>(p.begin(), p.end()); }()},
      {"version 3", [] { auto p = packet(2, 0, 9, 0xC0); return std::vector<uint8_t>(p.begin(), p.end()); }()},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    int closed = -1;
    rtpQualityOnPacket(r.get(), 200, c.bytes.data(), c.bytes.size(), &closed);
    EXPECT_EQ(closed, 0) << c.label;
    EXPECT_EQ(r->packetCount, 1u) << c.label;
    EXPECT_EQ(r->ssrc, 7u) << c.label;
    EXPECT_EQ(r->lastTick, 100u) << c.label;
  }
}

TEST(RtpQualityRecord, PeriodEndsOnSourceChangeOrTimestampJump) {
  struct Case {
    const char* label;
    int before;           // packets of the first period
    uint32_t nextSsrc;
    uint32_t tsStep;      // added to the next timestamp beyond the regular 160
    uint32_t firstTs;
    int reports;          // closes reported by the changing packet
    uint32_t countAfter;  // packet count once the changing packet is in
  } cases[] = {
      {"ssrc change after 10 packets: no report", 10, 8, 0, 1000, 0, 1},
      {"ssrc change after 11 packets: reported", 11, 8, 0, 1000, 1, 1},
      {"timestamp step 524287 keeps the period", 11, 7, 524287 - 160, 1000, 0, 12},
      {"timestamp step 524288 starts over", 11, 7, 524288 - 160, 1000, 1, 1},
      {"timestamp wrapping to near 0 starts over", 11, 7, 400, 0xFFFFFFFFu - 11 * 160 - 100, 1, 1},
  };
  for (const auto& c : cases) {
    auto r = makeRecord();
    uint32_t tick = 100;
    uint16_t seq = 1;
    uint32_t ts = c.firstTs;
    EXPECT_EQ(feed(r.get(), tick, seq, ts, 7, c.before), 0) << c.label;
    ts += c.tsStep;
    EXPECT_EQ(feed(r.get(), tick, seq, ts, c.nextSsrc, 1), c.reports) << c.label;
    EXPECT_EQ(r->packetCount, c.countAfter) << c.label;
    EXPECT_EQ(r->reportNumber, uint32_t(c.reports)) << c.label;
    if (c.reports) {
      EXPECT_EQ(r->rxCount, uint32_t(c.before)) << c.label;
      EXPECT_EQ(r->closedSsrc, 7u) << c.label;
    }
  }
}

TEST(RtpQualityRecord, IntervalClosesAtFirstPacketAfterPrecedingOneReachedIt) {
  auto r = makeRecord(60);
  uint32_t tick = 100;
  uint16_t seq = 1;
  uint32_t ts = 0;
  // Packet k arrives at 100 + 20k; the one after the packet 60,000 ms past
  // the first (k = 3000) closes the period.
  EXPECT_EQ(feed(r.get(), tick, seq, ts, 7, 3001), 0);
  EXPECT_EQ(feed(r.get(), tick, seq, ts, 7, 1), 1);
  EXPECT_EQ(r->rxCount, 3001u);
  EXPECT_EQ(r->rxLost, 0u);
  EXPECT_EQ(r->packetCount, 1u);  // the closing packet opens the next period
  EXPECT_EQ(r->firstTick, 100u + 3001 * 20);
}

TEST(RtpQualityRecord, LossAndTheReportText) {
  struct Case {
    const char* label;
    std::vector<uint16_t> seqs;
    const char* rx;  // the report's rx_count .. rx_plost members
  } cases[] = {
      {"no packet", {}, "\"rx_count\":\"0\", \"rx_lost\":\"1\", \"rx_plost\":\"1.0000\""},
      {"297 of 300", [] { std::vector<uint16_t> v; for (uint16_t s = 0; s < 300; ++s) if (s != 5 && s != 100 && s != 200) v.push_back(s); return v; }(),
       "\"rx_count\":\"297\", \"rx_lost\":\"3\", \"rx_plost\":\"0.0100\""},
      {"last sequence 65535 ahead: expected 0", {10, 9}, "\"rx_count\":\"2\", \"rx_lost\":\"0\", \"rx_plost\":\"0.0000\""},
  };
  for (const auto& c : cases) {
    auto r = makeRecord();
    uint32_t tick = 107;  // 1002.007 s
    uint32_t ts = 0;
    for (uint16_t s : c.seqs) {
      auto p = packet(s, ts, 7);
      rtpQualityOnPacket(r.get(), tick, p.data(), p.size(), nullptr);
      tick += 20;
      ts += 160;
    }
    rtpQualityClose(r.get(), 2100);
    const std::string text = format(r.get());
    EXPECT_NE(text.find(c.rx), std::string::npos) << c.label << ": " << text;
    EXPECT_NE(text.find("\"seqnum\":\"1\""), std::string::npos) << c.label;
    if (c.seqs.empty()) {
      EXPECT_NE(text.find("\"start\":\"0.0\""), std::string::npos) << text;
    }
  }
}

TEST(RtpQualityRecord, ReportTextIsExact) {
  auto r = makeRecord();
  r->clockRate = 8000;
  // Times in eighths of a second keep the doubles exact: steady packets
  // 125 ms apart, then one 125 ms late (D = 0.125 s once).
  const uint32_t ticks[] = {100, 225, 475};
  uint32_t ts = 0;
  uint16_t seq = 1;
  for (uint32_t tick : ticks) {
    auto p = packet(seq++, ts, 7);
    rtpQualityOnPacket(r.get(), tick, p.data(), p.size(), nullptr);
    ts += 1000;
  }
  rtpQualityClose(r.get(), 3107);
  EXPECT_EQ(format(r.get()),
            "{\"key\":\"abc\", \"cp\":\"Client\", \"dir\":\"in\", \"eqp\":\"\", \"from\":\"\", \"to\":\"\", "
            "\"fmt\":\"opus\", \"seqnum\":\"1\", \"start\":\"1002.0\", \"stop\":\"1005.7000\", "
            "\"rx_count\":\"3\", \"rx_lost\":\"0\", \"rx_plost\":\"0.0000\", \"rx_jitter\":\"7.8125\", "
            "\"rx_jitter_max\":\"125.0000\", \"rx_jitter_avg\":\"62.5000\"}");
}

TEST(RtpQualityRecord, KeyTextAndEscaping) {
  Record r(rtpQualityCreate());
  rtpQualitySetKey(r.get(), "plain", 4999, 5);
  EXPECT_STREQ(r->key, "plain");
  EXPECT_EQ(r->baseSeconds, 4);
  rtpQualitySetKey(r.get(), "k- -20x", 3000, 5);
  EXPECT_STREQ(r->key, "k");
  EXPECT_EQ(r->baseSeconds, -17);

  char out[256];
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      {"300 plain characters", std::string(300, 'a'), std::string(255, 'a')},
      {"quotes", "a\"b", "a\\\"b"},
      {"quote that does not fit whole", std::string(254, 'a') + "\"", std::string(254, 'a')},
  };
  for (const auto& c : cases) {
    rtpQualityEscape(c.in.c_str(), out);
    EXPECT_EQ(out, c.out) << c.label;
  }
  rtpQualityEscape(nullptr, out);
  EXPECT_STREQ(out, "");
}

}  // namespace
