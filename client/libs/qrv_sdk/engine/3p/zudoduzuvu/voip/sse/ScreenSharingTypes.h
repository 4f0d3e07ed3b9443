// The small records of the screen-sharing engine that the meeting client's
// notifications carry, without the engine's own (network) headers.
#pragma once

#include <cstdint>

namespace gn {

// Whose whiteboard drawing lies nearest to a point of the board, and how
// far: the engine agent's draw-information record as the notifications
// carry it.
struct ScreenSharingDrawInfo {
  int32_t x = 0, y = 0;
  uint32_t owner = 0, distance = 0;
  bool operator==(const ScreenSharingDrawInfo&) const = default;
};

}  // namespace gn
