/*
 * Supplies the UI code's time: the steady clock, or in manual mode a stored nanosecond count that
 * moves only when advance() adds to it or setManual() seeds it again.
 */
#include "ucc/ui/UIClock.h"

#include <atomic>

namespace UCC::UI {

namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manualNs{0};

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

UIClock::time_point UIClock::now() {
  return time_point(duration(g_manual.load(std::memory_order_acquire) ? g_manualNs.load() : steadyNs()));
}

void UIClock::setManual(bool manual) {
  // Stored before the flag's release store, so a reader that sees manual mode also finds a count
  // seeded from the current time, not 0.
  g_manualNs.store(steadyNs());
  g_manual.store(manual, std::memory_order_release);
}

bool UIClock::manual() { return g_manual.load(std::memory_order_acquire); }

void UIClock::advance(uint32_t ms) { g_manualNs.fetch_add(static_cast<int64_t>(ms) * 1000000); }

}  // namespace UCC::UI
