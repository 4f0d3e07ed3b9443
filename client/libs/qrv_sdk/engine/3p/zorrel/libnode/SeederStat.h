// A node's score as a seeder: the streams it serves credit it for good ping
// statistics and charge it for bad ones; a negative balance keeps it from
// being chosen until the stat timer has restored it.
//
// Threads: the session's processor.
#pragma once

#include <cstdint>

namespace DP {

class SeederStat {
 public:
  static constexpr int32_t kStart = 1000;
  static constexpr int32_t kCap = 5000;

  // Credits a; the balance never exceeds kCap.
  void onGoodStat(int32_t amount);
  // Charges a; true when the balance went below 0 and the stat timer must be
  // (re)started.
  bool onBadStat(int32_t amount);
  // The stat timer fired: the share of good ticks (5 to 50 %) buys back
  // balance. True when the balance is still negative and the timer must run
  // again; otherwise the score starts over.
  bool onStatTimer();
  // The share of good ticks in percent, clamped to 5..50; with no tick at
  // all it is the floor.
  static uint32_t goodShare(uint32_t good, uint32_t bad);

  int32_t balance = kStart;
  uint32_t goodTicks = 0;
  uint32_t badTicks = 0;
};

}  // namespace DP
