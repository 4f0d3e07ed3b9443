#include "async/Clock.h"

#include <utility>

#include "common/Clock.h"

namespace async {

namespace {

std::function<TickMs()>& installedClock() {
  static std::function<TickMs()> clock;
  return clock;
}

}  // namespace

TickMs now() {
  const auto& clock = installedClock();
  return clock ? clock() : static_cast<TickMs>(Utils::getUptimeMs());
}

std::function<TickMs()> setClock(std::function<TickMs()> clock) {
  return std::exchange(installedClock(), std::move(clock));
}

}  // namespace async
