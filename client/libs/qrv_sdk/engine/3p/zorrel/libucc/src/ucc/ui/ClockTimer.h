// The waitable timer on the UI clock, for the object model's sources only
// (it brings in Asio). In manual mode a wait is checked every millisecond,
// so that a test's advance of the clock is seen without a real wait.
#pragma once

#include <algorithm>
#include <chrono>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>

#include "ucc/ui/UIClock.h"

namespace UCC::UI {

struct UIClockWaitTraits {
  static UIClock::duration to_wait_duration(const UIClock::duration& d) {
    if (!UIClock::manual())
      return d;
    return std::min<UIClock::duration>(d, std::chrono::milliseconds(1));
  }
  static UIClock::duration to_wait_duration(const UIClock::time_point& t) {
    return to_wait_duration(t - UIClock::now());
  }
};

using ClockTimer = boost::asio::basic_waitable_timer<UIClock, UIClockWaitTraits>;

}  // namespace UCC::UI
