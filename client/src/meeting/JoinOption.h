// What a command line adds to a join or a host, carried untouched from the
// home screen to the meeting controller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace Meeting {

struct JoinOption {
  int32_t value = 0;
  uint8_t kind = 0;
};
using OptionalJoinOption = std::optional<JoinOption>;
// Called once the user may go ahead with a new meeting.
using ConfirmedCallback = std::function<void(const OptionalJoinOption&)>;

}  // namespace Meeting
