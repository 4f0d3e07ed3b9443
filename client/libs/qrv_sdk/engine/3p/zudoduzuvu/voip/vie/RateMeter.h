// A sliding-window rate meter: events (or any counts) per second over the
// last few seconds. Not thread-safe; its owner serialises the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace gn {
namespace ViE {

class RateMeter {
 public:
  // Monotonic microseconds.
  using Clock = std::function<int64_t()>;

  // The window in whole seconds; the clock is the steady clock unless a test
  // gives its own.
  explicit RateMeter(uint32_t windowSeconds, Clock clock = {});

  // Records `value` now and drops the samples older than the window.
  void add(uint32_t value);
  // The sum of the samples inside the window x 1000 / the milliseconds they
  // cover; 0 while they cover one second or less.
  uint32_t rate() const;
  // Drops every sample; now counts as the time of the last one.
  void reset();

 private:
  struct Sample {
    uint64_t elapsedMs;  // from this sample to the next newer one; 0 for the newest
    uint32_t value;
  };

  uint64_t nowMs() const;

  Clock m_clock;
  uint64_t m_windowMs;
  std::deque<Sample> m_samples;  // newest first
  uint64_t m_lastMs = 0;
};

// The name the stream layer uses.
using RateCounter = RateMeter;

}  // namespace ViE
}  // namespace gn
