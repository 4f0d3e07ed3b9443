// The conference statistics poll. Until it is built: never polls.
// Thread: UI thread only.
#pragma once

#include <cstddef>
#include <memory>

namespace Meeting {

class StatisticController : public std::enable_shared_from_this<StatisticController> {
 public:
  explicit StatisticController(size_t incomingEntries) : incomingEntries(incomingEntries) {}
  bool polling() const { return false; }
  void stopPolling() {}
  void setSwitch(bool /*on*/) {}

  const size_t incomingEntries;
};

}  // namespace Meeting
