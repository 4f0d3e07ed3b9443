/*
 * Turns a list of windows into two disjoint pixel regions, shared and hidden, and rewrites a
 * grabbed frame to match. setGeometry comes first, since window rectangles are clipped and scaled
 * by it. Windows are then claimed in list order, where an earlier window keeps its pixels from
 * later ones. The last step paints covers over hidden parts, blanks what lies outside the shared
 * bounding box and sets alpha. The scratch region carries the rectangle from one step to the next,
 * so calls that fill it overwrite each other.
 */
#include "capture/GNRegion.h"

#include <algorithm>
#include <cstring>

#include "common/Logger.h"

namespace {

int32_t scaleCoordinate(int32_t value, uint32_t dpi) {
  if (dpi == 96 || dpi == 0) return value;
  return static_cast<int32_t>(static_cast<int64_t>(value) * 96 / static_cast<int64_t>(dpi));
}

// The region must be initialised already, because it is freed first; the constructor's 1 × 1
// rectangles see to that. The sides must not be reversed, as the differences are cast to unsigned.
void setRect(pixman_region32_t* region, const CaptureRect& r) {
  pixman_region32_fini(region);
  pixman_region32_init_rect(region, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                            static_cast<unsigned>(r.bottom - r.top));
}

bool isEmpty(pixman_region32_t* region) { return !pixman_region32_not_empty(region); }

// Every rectangle of the region, clipped to the frame.
template <class F>
void forEachRect(pixman_region32_t* region, const CaptureFrame& frame, F&& f) {
  int count = 0;
  // The boxes point into the region's own storage, so f must not change the region. Clipping keeps
  // the raw pixel writes of the callers inside the frame buffer.
  const pixman_box32_t* boxes = pixman_region32_rectangles(region, &count);
  for (int i = 0; i < count; ++i) {
    CaptureRect r{std::max(boxes[i].x1, 0), std::max(boxes[i].y1, 0),
                  std::min(boxes[i].x2, frame.width), std::min(boxes[i].y2, frame.height)};
    if (!r.empty()) f(r);
  }
}

void logRegionFailure(WindowHandle window) {
  LOG_FLT("Can't get region for window %p", reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
}

}  // namespace

GNRegion::GNRegion() {
  pixman_region32_init_rect(&m_ownedInclude, 0, 0, 1, 1);
  pixman_region32_init_rect(&m_ownedExclude, 0, 0, 1, 1);
  pixman_region32_init_rect(&m_scratch, 0, 0, 1, 1);
}

GNRegion::~GNRegion() {
  pixman_region32_fini(&m_ownedInclude);
  pixman_region32_fini(&m_ownedExclude);
  pixman_region32_fini(&m_scratch);
}

// Claims made before are not converted to the new geometry, so a change needs reset() and fresh
// claims.
void GNRegion::setGeometry(const CaptureRect& capture, uint32_t dpi) {
  m_left = capture.left;
  m_top = capture.top;
  m_right = capture.right;
  m_bottom = capture.bottom;
  m_dpi = dpi;
}

void GNRegion::reset() {
  m_include = nullptr;
  m_exclude = nullptr;
}

// Clips, moves to the capture origin, then scales. For a capture from 1920 to 3840 at 144 DPI, a
// window from 1800 to 2220 is clipped to 1920 to 2220, moved to 0 to 300 and scaled to 0 to 200.
CaptureRect GNRegion::toFrame(const CaptureRect& screen) const {
  CaptureRect r{std::max(screen.left, m_left), std::max(screen.top, m_top),
                std::min(screen.right, m_right), std::min(screen.bottom, m_bottom)};
  if (r.empty()) return {};
  r.left -= m_left;
  r.right -= m_left;
  r.top -= m_top;
  r.bottom -= m_top;
  return {scaleCoordinate(r.left, m_dpi), scaleCoordinate(r.top, m_dpi),
          scaleCoordinate(r.right, m_dpi), scaleCoordinate(r.bottom, m_dpi)};
}

int GNRegion::classifyWindow(const SharedItemsList::WindowEntry& entry) {
  if (!entry.hasRect) return 0;
  const CaptureRect r = toFrame(entry.rect);
  // Also true for a sliver that scaling rounds away: at 144 DPI, 0 to 1 becomes 0 to 0.
  if (r.empty()) return 1;
  setRect(&m_scratch, r);
  return 2;
}

// The first claim wins. If a shared window holds x 0 to 100 and a plain one behind it spans 50 to
// 150 in the same rows, only 100 to 150 goes to exclude. The pointer stays null until something is
// claimed, which hasInclude() and hasExclude() rely on. False means nothing was left to add.
bool GNRegion::claimScratch(bool shared) {
  pixman_region32_t*& mine = shared ? m_include : m_exclude;
  pixman_region32_t* other = shared ? m_exclude : m_include;
  pixman_region32_t* owned = shared ? &m_ownedInclude : &m_ownedExclude;
  if (other) {
    pixman_region32_subtract(&m_scratch, &m_scratch, other);
    if (isEmpty(&m_scratch)) return false;
  }
  if (!mine) {
    pixman_region32_copy(owned, &m_scratch);
    mine = owned;
    return true;
  }
  pixman_region32_subtract(&m_scratch, &m_scratch, mine);
  if (isEmpty(&m_scratch)) return false;
  pixman_region32_union(mine, mine, &m_scratch);
  return true;
}

bool GNRegion::addWindow(const SharedItemsList::WindowEntry& entry, bool shared) {
  if (!entry.hasRect) {
    logRegionFailure(entry.window);
    return false;
  }
  const CaptureRect r = toFrame(entry.rect);
  if (r.empty()) return false;
  setRect(&m_scratch, r);
  return claimScratch(shared);
}

CaptureRect GNRegion::includeBounds() const {
  if (!m_include || isEmpty(m_include)) return {};
  const pixman_box32_t* box = pixman_region32_extents(m_include);
  return {box->x1, box->y1, box->x2, box->y2};
}

void GNRegion::setFullRect() {
  setRect(&m_scratch, {0, 0, scaleCoordinate(m_right - m_left, m_dpi),
                       scaleCoordinate(m_bottom - m_top, m_dpi)});
}

void GNRegion::excludeRest() {
  if (!m_include) return;
  setFullRect();
  pixman_region32_subtract(&m_scratch, &m_scratch, m_include);
  if (isEmpty(&m_scratch)) return;
  pixman_region32_copy(&m_ownedExclude, &m_scratch);
  m_exclude = &m_ownedExclude;
}

void GNClipTool::build(SharedItemsList& items, const std::set<WindowHandle>& keptOut,
                       CaptureFrame& frame, bool opaque) {
  reset();
  bool sawPlainWindow = false;
  for (const SharedItemsList::WindowEntry& entry : items.windowEntries) {
    if (items.ignoredWindows.count(entry.window)) continue;
    const int kind = classifyWindow(entry);
    if (kind == 1) continue;
    if (kind == 0) {
      logRegionFailure(entry.window);
      continue;
    }
    if (!entry.shared) {
      if (keptOut.count(entry.window)) continue;
      sawPlainWindow = true;
    }
    claimScratch(entry.shared);
  }
  // With no plain window in the capture, nothing has marked the gaps between shared windows, so
  // all that include leaves over is hidden.
  if (!sawPlainWindow) excludeRest();
  applyToFrame(frame, *this, opaque);
}

void GNClipTool::applyToFrame(CaptureFrame& frame, GNRegion& region, bool opaque) {
  if (!frame.data) return;
  if (!region.m_include) {
    std::memset(frame.data, 0, static_cast<size_t>(frame.stride) * frame.height);
    frame.left = frame.top = frame.right = frame.bottom = 0;
    return;
  }
  // Whole pixels at a time: the rows are 4-byte aligned, and word stores
  // run several times faster than a store to every fourth byte.
  auto setAlpha = [&frame](const CaptureRect& r) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(frame.data + static_cast<size_t>(y) * frame.stride);
      for (int32_t x = r.left; x < r.right; ++x) row[x] |= 0xFF000000u;
    }
  };
  if (!region.m_exclude) {
    if (!opaque) setAlpha({0, 0, frame.width, frame.height});
    frame.left = 0;
    frame.top = 0;
    frame.right = frame.width;
    frame.bottom = frame.height;
    return;
  }
  const pixman_box32_t* box = pixman_region32_extents(region.m_include);
  const CaptureRect bounds{box->x1, box->y1, box->x2, box->y2};
  frame.left = bounds.left;
  frame.top = bounds.top;
  frame.right = bounds.right;
  frame.bottom = bounds.bottom;
  setRect(&region.m_scratch, bounds);

  // Hidden windows inside the box are covered; the whole region is read,
  // however many rectangles it has.
  pixman_region32_intersect(region.m_exclude, region.m_exclude, &region.m_scratch);
  if (!isEmpty(region.m_exclude)) {
    std::shared_ptr<CoverImage> cover = CoverImage::current();
    forEachRect(region.m_exclude, frame, [&](const CaptureRect& r) {
      CaptureFrame::coverRect(frame, r, cover.get());
    });
  }
  // Everything outside the box is blanked.
  pixman_region32_copy(region.m_exclude, &region.m_scratch);
  region.setFullRect();
  pixman_region32_subtract(region.m_exclude, &region.m_scratch, region.m_exclude);
  if (!isEmpty(region.m_exclude)) {
    forEachRect(region.m_exclude, frame, [&](const CaptureRect& r) {
      const size_t bytes = static_cast<size_t>(r.right - r.left) * 4;
      // With a 1000 × 800 frame, a stride of 4000 and a box from (200, 100) to (600, 500), the
      // bands above and below take this path, and the two side strips go row by row.
      if (bytes == static_cast<size_t>(frame.stride)) {
        // Whole rows lie end to end: one call, which large sizes make faster.
        std::memset(frame.data + static_cast<size_t>(r.top) * frame.stride, 0, bytes * (r.bottom - r.top));
        return;
      }
      for (int32_t y = r.top; y < r.bottom; ++y)
        std::memset(frame.data + static_cast<size_t>(y) * frame.stride + r.left * 4, 0, bytes);
    });
  }
  if (!opaque) forEachRect(region.m_include, frame, setAlpha);
}
