// The gallery view: the presenters stack shown page by page, one tile per
// receive stream. A rewind by exactly the page size turns pages (page mode);
// any other rewind scrolls by that many positions (scroll mode).
//
// Threads: the relay's (the video engine's thread).
#pragma once

#include <cstdint>

#include "voip/vie/PresentersRelay.h"

namespace gn {
namespace ViE {

class GalleryLayout : public PresentersRelay::Layout {
 public:
  static constexpr uint32_t kInitialPageSize = 25;

  explicit GalleryLayout(PresentersRelay& relay) : Layout(relay, kInitialPageSize) {}

  // The first (or a forced) call orders the stack: positive activity scores
  // first, highest first; then video broadcasters to the front; then the
  // user's own session onto the first page when it is shown. A new stream
  // count or a forced call goes back to the first position.
  bool configure(bool changed, uint32_t streamCount, bool discardPrimary, bool forceRefresh) override;
  void onPrimaryPresenterChanged(uint32_t) override {}
  // A newcomer goes to the back; a video broadcaster trades places with the
  // first video-less session on an earlier page.
  void onSessionJoined(uint32_t id) override;
  // With more than one page the stack's last session takes the leaving
  // session's place, so no tile before it shifts.
  void onSessionLeft(uint32_t id) override;
  void selectPresenter(uint32_t, uint32_t) override {}
  bool accepts(uint32_t id) override;
  bool onTimer(int32_t) override { return false; }
  void rewind(bool forward, uint32_t positions) override;
  void onRewindingStarted() override {}
  void onRewindingStopped() override {}

  uint32_t pageSize() const { return m_streams; }
  int32_t offset() const { return m_offset; }
  uint32_t step() const { return m_step; }

 private:
  bool pageMode() const { return m_step == m_streams; }
  bool broadcasts(uint32_t id) const;
  uint32_t pageOf(int32_t index) const;
  void apply();

  int32_t m_offset = 0;  // the stack position of the first tile
  uint32_t m_step = 0;   // the positions of the last rewind
};

}  // namespace ViE
}  // namespace gn
