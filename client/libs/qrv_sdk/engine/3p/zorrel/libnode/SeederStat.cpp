/*
 * Keeps a balance that good and bad ticks move, with a timer that pays off debt.
 */
#include "libnode/SeederStat.h"

namespace DP {

void SeederStat::onGoodStat(int32_t amount) {
  balance += amount;
  ++goodTicks;
  if (balance > kCap) balance = kCap;
}

bool SeederStat::onBadStat(int32_t amount) {
  ++badTicks;
  balance -= amount;
  if (balance >= 0) return false;
  // Falling below zero costs 1000 extra: 100 charged 300 becomes -200, then -1200. At -1000 or
  // lower only the plain charge applies.
  if (balance >= -999) balance -= 1000;
  return true;
}

uint32_t SeederStat::goodShare(uint32_t good, uint32_t bad) {
  const uint64_t ticks = static_cast<uint64_t>(good) + bad;
  const uint64_t percent = ticks ? static_cast<uint64_t>(good) * 100 / ticks : 0;
  if (percent < 5) return 5;
  if (percent > 50) return 50;
  return static_cast<uint32_t>(percent);
}

bool SeederStat::onStatTimer() {
  // Each percent buys 10 points, so one run restores 50 to 500.
  balance += static_cast<int32_t>(goodShare(goodTicks, badTicks) * 1000 / 100);
  if (balance < 0) return true;
  balance = kStart;
  goodTicks = 0;
  badTicks = 0;
  return false;
}

}  // namespace DP
