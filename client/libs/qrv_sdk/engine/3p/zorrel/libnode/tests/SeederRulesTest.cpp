#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "qrv_test/LogCapture.h"
#include "libnode/RunningStat.h"
#include "libnode/SeederRules.h"
#include "libnode/SeederStat.h"
#include "libnode/StrmNodeMap.h"

namespace seeder_rules_test {

TEST(SeederRules, BestSeederSkipsProxiesAndTheExcludedNode) {
  std::map<uint32_t, DP::SeederListEntry> list{{10, {5, false}}, {20, {3, false}}, {30, {3, false}}};
  EXPECT_EQ(DP::bestSeeder(list, 0), 20u);
  EXPECT_EQ(DP::bestSeeder(list, 20), 30u);
  list[5] = {0, true};
  EXPECT_EQ(DP::bestSeeder(list, 0), 20u) << "a system proxy never wins";
  EXPECT_EQ(DP::bestSeeder({}, 0), 0u);
  EXPECT_EQ(DP::bestSeeder({{7, {1, true}}}, 0), 0u);
}

DP::SeederCandidate peer(uint32_t id, uint32_t priority, uint32_t rttMin = 5) {
  DP::SeederCandidate c;
  c.nodeId = id;
  c.exists = c.connected = true;
  c.seedPriority = priority;
  c.level = 1;
  c.rttCount = 3;
  c.rttMin = rttMin;
  return c;
}

DP::SeederCandidate proxy(uint32_t id) {
  DP::SeederCandidate c = peer(id, 0, 500);
  c.sysProxy = true;
  c.rttCount = 0;
  return c;
}

TEST(SeederRules, ValidityOfACandidate) {
  DP::SeederContext ctx;
  ctx.n0 = 1;
  ctx.mySeedPriority = 4;
  ctx.nowSec = 100;
  struct Case {
    const char* what;
    DP::SeederCandidate candidate;
    bool hadSubscribers;
    bool valid;
  };
  auto with = [](DP::SeederCandidate c, auto change) {
    change(c);
    return c;
  };
  const Case cases[] = {
      {"peer at 20 ms", peer(7, 4, 20), false, true},
      {"peer at 21 ms", peer(7, 4, 21), false, false},
      {"peer without a round trip", with(peer(7, 4), [](auto& c) { c.rttCount = 0; }), false, false},
      {"proxy with a slow link", proxy(9), false, true},
      {"seed priority above mine", peer(7, 5), false, false},
      {"the publisher with any priority", peer(1, 50), false, true},
      {"not connected", with(peer(7, 4), [](auto& c) { c.connected = false; }), false, false},
      {"not receiving the stream", with(peer(7, 4), [](auto& c) { c.level = -1; }), false, false},
      {"declined until now", with(peer(7, 4), [](auto& c) { c.declineReason = 2, c.declineExpired = 100; }),
       false, false},
      {"decline expired", with(peer(7, 4), [](auto& c) { c.declineReason = 2, c.declineExpired = 99; }), false,
       true},
      {"peer while seeding others", peer(7, 4), true, false},
      {"proxy while seeding others", proxy(9), true, true},
      {"publisher while seeding others", peer(1, 4), true, true},
  };
  for (const Case& c : cases) {
    ctx.hadSubscribers = c.hadSubscribers;
    DP::SeederCandidate candidate = c.candidate;
    EXPECT_EQ(DP::isValidSeeder(ctx, candidate), c.valid) << c.what;
    if (c.valid) {
      EXPECT_EQ(candidate.declineReason, 0u) << c.what;
    }
  }
}

TEST(SeederRules, WhichCandidateReplacesTheCurrentSeeder) {
  qrv_test::ScopedCapture log;
  DP::SeederContext ctx;
  ctx.n0 = 1;
  ctx.mySeedPriority = 10;
  ctx.fullDebug = true;
  struct Case {
    DP::SeederCandidate current;
    DP::SeederCandidate candidate;
    bool better;
    const char* line;
  };
  DP::SeederCandidate gone = peer(8, 1);
  gone.connected = false;
  const Case cases[] = {
      {proxy(9), peer(7, 3), true, "  TRUE: Old is system proxy"},
      {peer(7, 3), proxy(9), false, "  FALSE: New is system proxy"},
      {peer(7, 3), peer(8, 3), false, "  CMP: (n.seedPriority < old.seedPriority) = 0"},
      {peer(7, 3), peer(8, 2), true, "  CMP: (n.seedPriority < old.seedPriority) = 1"},
      {peer(1, 3), peer(8, 5), true, "  TRUE: Old is N0 and new not SysProxy ..."},
      {peer(8, 5), peer(1, 3), false, "  FALSE: New is N0"},
      {gone, peer(7, 9), true, "  TRUE: Old seeder is invalid"},
      {peer(7, 3), gone, false, "FALSE: New seeder is invalid"},
      {peer(7, 3), peer(7, 3), true, "  TRUE: Same seeders"},
  };
  for (const Case& c : cases) {
    DP::SeederCandidate current = c.current, candidate = c.candidate;
    EXPECT_EQ(DP::isBetterSeeder(ctx, current, candidate), c.better) << c.line;
    EXPECT_TRUE(log->contains(c.line)) << c.line;
  }
}

TEST(SeederStat, StatTimerBuysBackBalanceByTheShareOfGoodTicks) {
  struct Case {
    uint32_t good, bad;
    uint32_t share;
  };
  const Case cases[] = {
      {3, 1, 50},   // 75 % clamped
      {1, 99, 5},   // 1 % raised
      {1, 9, 10},
      {0, 0, 5},    // no ticks: the floor, not a division by zero
      {0, 7, 5},
      {7, 0, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DP::SeederStat::goodShare(c.good, c.bad), c.share) << c.good << "/" << c.bad;
    DP::SeederStat stat;
    stat.balance = -2000;
    stat.goodTicks = c.good;
    stat.badTicks = c.bad;
    EXPECT_TRUE(stat.onStatTimer());
    EXPECT_EQ(stat.balance, -2000 + static_cast<int32_t>(c.share) * 10);
  }
  DP::SeederStat recovered;
  recovered.balance = -100;
  recovered.goodTicks = 3;
  recovered.badTicks = 1;
  EXPECT_FALSE(recovered.onStatTimer());
  EXPECT_EQ(recovered.balance, 1000);
  EXPECT_EQ(recovered.goodTicks + recovered.badTicks, 0u);
}

TEST(SeederStat, GoodAndBadStatistics) {
  DP::SeederStat stat;
  stat.onGoodStat(4500);
  EXPECT_EQ(stat.balance, 5000) << "capped";
  EXPECT_FALSE(stat.onBadStat(5000));
  EXPECT_EQ(stat.balance, 0);
  EXPECT_TRUE(stat.onBadStat(10));
  EXPECT_EQ(stat.balance, -1010) << "a fresh debt is made deeper";
  EXPECT_TRUE(stat.onBadStat(10));
  EXPECT_EQ(stat.balance, -1020) << "a deep one is not";
  EXPECT_EQ(stat.goodTicks, 1u);
  EXPECT_EQ(stat.badTicks, 3u);
}

TEST(PingWindow, AveragesOverTheLastFiveSamples) {
  DP::RunningStat stat(5);
  for (uint32_t s : {10u, 20u, 30u}) stat.add(s);
  EXPECT_EQ(stat.avg(), 20u);
  for (uint32_t s : {40u, 50u, 60u}) stat.add(s);
  EXPECT_EQ(stat.avg(), 40u) << "10 left the window";
  EXPECT_EQ(stat.min(), 10u);
  EXPECT_EQ(stat.max(), 60u);
  EXPECT_EQ(stat.last(), 60u);
  EXPECT_EQ(stat.count(), 6u);
  stat.clear();
  EXPECT_EQ(stat.count() + stat.avg() + stat.max(), 0u);
  stat.add(7);
  EXPECT_EQ(stat.avg(), 7u);
  EXPECT_EQ(stat.min(), 7u);
}

TEST(PingWindow, PublishingRule) {
  struct Case {
    uint32_t count, now, lastPublish, published, avg;
    bool publish;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 100, true},              // the first sample
      {2, 40000, 0, 100, 125, true},        // 200 * 25 / 225 = 22
      {2, 40000, 0, 100, 110, false},       // 200 * 10 / 210 = 9
      {2, 29999, 0, 100, 125, false},       // too soon
      {2, 30000, 0, 125, 100, true},        // down as well
      {2, 40000, 0, 10, 15, false},         // 5 ms is not more than 5
      {2, 40000, 0, 10, 16, true},          // 200 * 6 / 26 = 46
      {2, 40000, 0, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DP::shouldPublishPing(c.count, c.now, c.lastPublish, c.published, c.avg), c.publish)
        << c.published << " -> " << c.avg << " at " << c.now;
}

TEST(DeclineBackoff, SecondsPerReason) {
  qrv_test::ScopedCapture log;
  EXPECT_EQ(DP::declineBackoffSeconds(1), 5u);
  EXPECT_EQ(DP::declineBackoffSeconds(3), 5u);
  EXPECT_EQ(DP::declineBackoffSeconds(2), 120u);
  EXPECT_FALSE(log->contains("Stream::onStrmDecline() - unknowdn reason 2"));
  EXPECT_EQ(DP::declineBackoffSeconds(9), 30u);
  EXPECT_TRUE(log->contains("Stream::onStrmDecline() - unknowdn reason 9"));
}

TEST(StrmNodeMap, UpdatesErasuresAndDefaults) {
  DP::StrmNodeMap map;
  EXPECT_EQ(map.seederOf(5), 0u);
  EXPECT_EQ(map.levelOf(5), -1);
  EXPECT_EQ(map.delayOf(5), 1000000u);
  map.update(5, 2, 1, 30);
  map.update(5, 3, 2, 40);
  EXPECT_EQ(map.seederOf(5), 3u);
  EXPECT_EQ(map.levelOf(5), 2);
  EXPECT_EQ(map.delayOf(5), 40u);
  map.update(5, 0, -1, 0);
  EXPECT_TRUE(map.empty());

  DP::N2NMap n2n;
  DP::N2NEntry none = n2n.get(3);
  EXPECT_EQ(none.vpBalance, 0);
  EXPECT_EQ(none.pingMin, -1);
  n2n.set(3, {2, 1, 4, 5, 6});
  EXPECT_EQ(n2n.get(3).pingAvg, 5);
  EXPECT_EQ(n2n.get(3).connected, 1);
}

}  // namespace seeder_rules_test
