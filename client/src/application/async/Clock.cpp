#include "async/Clock.h"

#include <chrono>
#include <utility>

namespace async {

namespace {

// Milliseconds since the first use of the clock.
// TODO(merge): swap for the base library's Utils::getUptimeMs once it lands.
TickMs uptimeMs() {
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<TickMs>(
      duration_cast<milliseconds>(steady_clock::now() - start).count());
}

std::function<TickMs()>& installedClock() {
  static std::function<TickMs()> clock;
  return clock;
}

}  // namespace

TickMs now() {
  const auto& clock = installedClock();
  return clock ? clock() : uptimeMs();
}

std::function<TickMs()> setClock(std::function<TickMs()> clock) {
  return std::exchange(installedClock(), std::move(clock));
}

}  // namespace async
