// Turns the SDK's presenters chain into the main slot, the grid and the
// preview overlay of a layout state.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "video/LayoutState.h"

namespace Video {

class SlotsManager {
 public:
  // A stream number and the attendee to show in it.
  using Pair = std::pair<int32_t, tb::types::SessionId>;

  explicit SlotsManager(LayoutState& state);
  ~SlotsManager();
  SlotsManager(const SlotsManager&) = delete;
  SlotsManager& operator=(const SlotsManager&) = delete;

  // chain: one id per receive stream (0 where nobody); count: the streams
  // to show; fill: empty streams after the chain, up to count, get
  // placeholders.
  void update(const std::vector<tb::types::SessionId>& chain, uint32_t count, bool fill);
  // Streams 0 to 24, 256 and 300; null (logged) for others.
  Slot* slotByStream(int32_t stream);
  void apply(const Pair& main, const std::vector<Pair>& grid, const Pair& preview);

 private:
  Slot* assign(const Pair& pair, SlotRole role);

  LayoutState& state_;
  std::array<std::unique_ptr<Slot>, 25> peers_;
  std::unique_ptr<Slot> self_;
  std::unique_ptr<Slot> screen_;
};

}  // namespace Video
