// Keeps each presenter on the same receive slot (1 to 24) for as long as it
// stays in the presenters chain, whatever its position; newcomers take the
// lowest free slot and reuse the slot of a presenter who left. Position 0 of
// a chain is the primary presenter and always goes to slot 0.
//
// Threads: none of its own; the channel copies the router under its lock,
// routes the copy and stores it back.
#pragma once

#include <cstdint>
#include <map>

#include "voip/vie/StreamsLayout.h"

namespace gn {
namespace ViE {

class StreamsRouter {
 public:
  struct Entry {
    uint32_t peerId = 0;
    uint32_t position = 0;  // in the chain when last routed
    uint32_t slot = 0;      // 1 to 24
  };
  using Entries = std::map<uint32_t, Entry>;

  static constexpr uint32_t kMaxPositions = 25;

  // Reassigns slots for a new chain and keeps it as the last chain. A chain
  // of another length places everybody afresh.
  void route(const PresentersChain& chain);
  // The last chain with its items in slot order: item s is the presenter on
  // slot s (0 when none); item 0 stays the primary presenter.
  const PresentersChain& routedChain();
  // The slot of the presenter at a position of the last chain; -1 when the
  // position is negative or past the chain, or the presenter has no slot.
  int32_t slotForPosition(int32_t position) const;
  // The position the peer had when last routed, -1 when it has no entry.
  int32_t positionOf(uint32_t peerId) const;
  // Bit i for each occupied position i of the last chain (position 0 when
  // primaryActive or it has a presenter), positions 0 to 24, at most
  // `count` bits.
  uint32_t activeMask(bool primaryActive, uint32_t count) const;

  const Entries& entries() const { return m_entries; }
  const PresentersChain& lastChain() const { return m_lastChain; }

 private:
  void logEntries(const char* title) const;

  PresentersChain m_lastChain;
  PresentersChain m_routed;
  Entries m_entries;
  bool m_computed = true;  // routed is stale
};

}  // namespace ViE
}  // namespace gn
