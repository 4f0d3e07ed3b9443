/*
 * Builds a list of stream and attendee pairs from the chain, splits it by view mode into main,
 * grid and preview, and writes the result to the shared LayoutState. update() decides the split
 * and apply() carries it out on slots this class owns. The state holds only raw pointers to those
 * slots.
 */
#include "video/SlotsManager.h"

#include <algorithm>
#include <deque>

#include "common/Logger.h"

namespace Video {

namespace {

const SlotsManager::Pair kEmpty{-1, kNoSession};

SlotsManager::Pair takeFront(std::deque<SlotsManager::Pair>& list) {
  if (list.empty()) return kEmpty;
  auto front = list.front();
  list.pop_front();
  return front;
}

// A real stream with nobody in it counts as empty here, while assign() still gives such a
// placeholder a slot.
bool isEmpty(const SlotsManager::Pair& p) { return p.first < 0 || isNone(p.second); }

}  // namespace

SlotsManager::SlotsManager(LayoutState& state) : state_(state) {
  for (int32_t n = 0; n < 25; ++n) peers_[n] = std::make_unique<Slot>(n);
  self_ = std::make_unique<Slot>(256);
  screen_ = std::make_unique<Slot>(300);
}

SlotsManager::~SlotsManager() {
  LOG_INF("[video] SlotsManager dtor");
  // The state outlives these slots' owner, so its raw pointers are cleared before the slots are
  // destroyed.
  state_.mainSlot = nullptr;
  state_.previewSlot = nullptr;
  state_.grid.clear();
}

Slot* SlotsManager::slotByStream(int32_t stream) {
  if (stream >= 0 && stream < 25) return peers_[stream].get();
  if (stream == 256) return self_.get();
  if (stream == 300) return screen_.get();
  LOG_WRN("[video] Requested slot with wrong stream_id: %d", stream);
  return nullptr;
}

void SlotsManager::update(const std::vector<tb::types::SessionId>& chain, uint32_t count, bool fill) {
  LOG_EVT("[video] Presenters chain updated.");
  LayoutState& s = state_;
  std::deque<Pair> list;
  const bool speakerLike = s.isSpeakerLike();
  // The share goes first so that the takeFront() calls below meet it before any attendee. It also
  // uses up one of the count when placeholders are added.
  if (speakerLike && s.screenSharing) list.push_back({300, s.sharingPresenter});
  const int32_t chainSize = static_cast<int32_t>(std::min<size_t>(chain.size(), 25));
  // The index in the chain is the stream number, and gaps are skipped: {7, 0, 9} gives the pairs
  // (0,7) and (2,9).
  for (int32_t i = 0; i < chainSize; ++i)
    if (!isNone(chain[i])) list.push_back({i, chain[i]});
  if (fill) {
    // Empty streams after the chain, while the list is short of count; a
    // list already at count gets none.
    const int32_t limit = static_cast<int32_t>(std::min<uint32_t>(count, 25));
    for (int32_t i = chainSize; i < limit && list.size() < count; ++i) list.push_back({i, kNoSession});
  }

  Pair main = kEmpty;
  Pair preview = kEmpty;
  const bool selfLocked = !isNone(s.selfId) && s.selfId == s.lockedPresenter;
  const bool locked = !isNone(s.lockedPresenter);
  if (s.mode == ViewMode::gallery) {
    // The whole list is the grid.
  } else if (speakerLike && !s.screenSharing) {
    if (!list.empty()) main = takeFront(list);
    // With the sidebar closed or one entry left there is no grid. For chain {7, 5}, self 5 with
    // video on and nobody locked, main is (0,7), preview is (256,5) and the rest is dropped.
    if (s.sidebarClosed || list.size() == 1) {
      if (!s.selfVideo) {
        if (selfLocked) preview = takeFront(list);
      } else {
        preview = selfLocked ? takeFront(list) : Pair{256, s.selfId};
      }
      list.clear();
    }
  } else if (speakerLike) {
    const bool streams = s.totalStreams != 0 && s.totalStreams != 0xFFFFFFFFu;
    if (!s.sidebarClosed && streams) {
      if (!locked) {
        main = takeFront(list);
      } else {
        // A lock swaps the share into the preview: from (300,4), (0,7), (1,9) the preview is 300,
        // main is stream 0 and the grid keeps (1,9).
        preview = takeFront(list);
        main = takeFront(list);
      }
    } else {
      if (!locked) {
        const bool more = list.size() > 1;
        main = takeFront(list);
        if (more) preview = takeFront(list);
      } else {
        preview = takeFront(list);
        main = takeFront(list);
      }
      list.clear();
    }
    // Locked with nothing but the share in the list, the share was taken as preview and main
    // stayed empty; it moves to main here.
    if (isEmpty(main) && !isEmpty(preview)) {
      main = preview;
      preview = kEmpty;
    }
  }
  apply(main, std::vector<Pair>(list.begin(), list.end()), preview);
}

Slot* SlotsManager::assign(const Pair& pair, SlotRole role) {
  if (pair.first < 0) return nullptr;
  Slot* slot = slotByStream(pair.first);
  if (!slot) return nullptr;
  slot->setOwner(pair.second);
  slot->role = role;
  return slot;
}

void SlotsManager::apply(const Pair& main, const std::vector<Pair>& grid, const Pair& preview) {
  LayoutState& s = state_;
  // Roles are reset first, and slots left without one are emptied only at the end. A slot that
  // merely changes role thus keeps its owner, and setOwner() returns early for it.
  if (s.mainSlot) s.mainSlot->role = SlotRole::unassigned;
  for (Slot* slot : s.grid) slot->role = SlotRole::unassigned;
  if (s.previewSlot) s.previewSlot->role = SlotRole::unassigned;

  s.mainSlot = assign(main, SlotRole::main);
  s.grid.clear();
  for (const Pair& p : grid)
    if (Slot* slot = assign(p, SlotRole::grid)) s.grid.push_back(slot);
  s.previewSlot = assign(preview, SlotRole::preview);

  const uint32_t shown = s.screenSharing ? s.totalStreams + 1 : s.totalStreams;
  // A grid of 4 with 6 streams has more to show. Without a grid it takes a closed sidebar and over
  // one item, counting the share: one stream plus a share is 2.
  s.hasMoreSlots = s.viewReady && (!s.grid.empty() ? s.grid.size() < s.totalStreams : s.sidebarClosed && shown > 1);

  for (auto& slot : peers_)
    if (slot->role == SlotRole::unassigned) slot->setOwner(kNoSession);
  if (screen_->role == SlotRole::unassigned) screen_->setOwner(kNoSession);
  if (self_->role == SlotRole::unassigned) self_->setOwner(kNoSession);
}

}  // namespace Video
