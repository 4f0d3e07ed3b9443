// The monotonic clock of the object model's timers (UITimer, the contact
// priority manager's notice timer). It reads the steady clock, except in
// manual mode, which tests switch on: time then stands still and moves only
// by advance(), and the timers' waits are checked every millisecond so an
// advance is seen at once.
//
// Threads: any; the manual time is atomic.
#pragma once

#include <chrono>
#include <cstdint>

namespace UCC::UI {

class UIClock {
 public:
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<UIClock>;
  static constexpr bool is_steady = true;

  static time_point now();

  // Switches manual mode on (time stands at the steady clock's reading) or
  // off. Only while no timer of the model waits.
  static void setManual(bool manual);
  static bool manual();
  static void advance(uint32_t ms);
};

}  // namespace UCC::UI
