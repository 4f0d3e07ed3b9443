/*
 * Keeps the clock override in one atomic pointer, which nowMs loads once so that the pointer
 * tested is the one called.
 */
#include "voip/mte/MTEClock.h"

#include <atomic>

#include "common/Clock.h"

namespace gn::MTE {

namespace {
std::atomic<ClockFn> g_clock{nullptr};
}

uint32_t nowMs() {
  if (ClockFn clock = g_clock.load(std::memory_order_relaxed)) return clock();
  return static_cast<uint32_t>(Utils::getUptimeMs());
}

void setClock(ClockFn clock) { g_clock.store(clock); }

}  // namespace gn::MTE
