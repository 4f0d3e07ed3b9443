// Which pixels of a grabbed monitor image may be sent: the visible parts of
// shared windows are marked shared (include), the visible parts of windows
// that are not shared are covered (exclude), and everything outside the
// bounding box of the shared parts is blanked.
//
// Threads: the capture thread, under the engine lock.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <set>

#include "capture/CaptureFrame.h"
#include "capture/CaptureTypes.h"
#include "capture/SharedItems.h"

class GNRegion {
 public:
  GNRegion();
  ~GNRegion();
  GNRegion(const GNRegion&) = delete;
  GNRegion& operator=(const GNRegion&) = delete;

  // The capture rectangle in virtual-screen pixels and the DPI the target
  // image is scaled from (96: no scaling).
  void setGeometry(const CaptureRect& capture, uint32_t dpi);
  // 0: no rectangle; 1: outside the capture rectangle; 2: overlaps it, and
  // scratch holds the overlap in frame coordinates.
  int classifyWindow(const SharedItemsList::WindowEntry& entry);
  // Adds the window's still-uncovered part to include (shared) or exclude.
  bool addWindow(const SharedItemsList::WindowEntry& entry, bool shared);
  // With include set, exclude becomes the whole frame minus include.
  void excludeRest();
  // scratch becomes the whole frame.
  void setFullRect();
  // Frame coordinates of a screen rectangle (clipped to the capture one).
  CaptureRect toFrame(const CaptureRect& screen) const;

  void reset();
  bool hasInclude() const { return m_include != nullptr; }
  // The bounding box of include in frame coordinates; empty without include.
  CaptureRect includeBounds() const;
  bool hasExclude() const { return m_exclude != nullptr; }

 protected:
  // Adds scratch to include (shared) or exclude, minus what the other one
  // already claims.
  bool claimScratch(bool shared);

  pixman_region32_t* m_include = nullptr;
  pixman_region32_t* m_exclude = nullptr;
  int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  uint32_t m_dpi = 96;
  pixman_region32_t m_ownedInclude;
  pixman_region32_t m_ownedExclude;
  pixman_region32_t m_scratch;

  friend class GNClipTool;
};

class GNClipTool : public GNRegion {
 public:
  // Builds include and exclude from items.windowEntries and applies them to
  // frame; keptOut holds windows the method already keeps out of its image.
  // opaque: as for applyToFrame.
  void build(SharedItemsList& items, const std::set<WindowHandle>& keptOut, CaptureFrame& frame,
             bool opaque = false);
  // Writes region's regions into frame. opaque: every alpha byte of the
  // frame is 255 already (the grab set it), so shared parts are left as
  // they are.
  static void applyToFrame(CaptureFrame& frame, GNRegion& region, bool opaque = false);
};
