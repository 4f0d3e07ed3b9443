// Who is shown in which receive stream: what a view layout hands to the
// video channel, and what the streams router routes.
#pragma once

#include <cstdint>
#include <vector>

namespace gn {
namespace ViE {

struct StreamsLayout {
  // Appends a stream; a nonzero id makes the layout non-empty.
  void append(uint32_t id);
  // The first position from 1 on that shows `id`, -1 when none; position 0
  // (the main stream) is never reported.
  int32_t streamIndexOf(uint32_t id) const;

  int32_t viewLayout = 0;            // the relay's view layout when built
  uint32_t selfSessionId = 0;        // the user's own session
  uint32_t primarySessionId = 0;     // the main stream's session (sidebar only)
  uint32_t substituteSessionId = 0;  // shown in the main stream while the user presents (sidebar only)
  bool primaryDiscarded = false;     // the primary presenter is an ordinary tile (sidebar only)
  bool rewinding = false;
  bool empty = true;               // until a nonzero id is appended
  std::vector<uint32_t> streams;  // one session per receive stream; 0 shows nobody
};

// The name the stream layer uses; its items are `streams`.
using PresentersChain = StreamsLayout;

}  // namespace ViE
}  // namespace gn
