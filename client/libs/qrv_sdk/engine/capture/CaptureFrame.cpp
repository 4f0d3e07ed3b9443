#include "capture/CaptureFrame.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/Logger.h"

namespace {

std::mutex g_coverLock;
std::shared_ptr<CoverImage> g_cover;  // guarded by g_coverLock

constexpr int32_t kMosaicBlock = 16;

void mosaic(CaptureFrame& frame, const CaptureRect& rect) {
  for (int32_t bandTop = rect.top; bandTop < rect.bottom; bandTop += kMosaicBlock) {
    const int32_t bandBottom = std::min(bandTop + kMosaicBlock, rect.bottom);
    uint8_t* firstRow = frame.data + static_cast<size_t>(bandTop) * frame.stride;
    for (int32_t blockLeft = rect.left; blockLeft < rect.right; blockLeft += kMosaicBlock) {
      const int32_t blockRight = std::min(blockLeft + kMosaicBlock, rect.right);
      uint64_t sum[3] = {0, 0, 0};
      for (int32_t y = bandTop; y < bandBottom; ++y) {
        const uint8_t* row = frame.data + static_cast<size_t>(y) * frame.stride;
        for (int32_t x = blockLeft; x < blockRight; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += row[x * 4 + c];
      }
      const uint64_t count = static_cast<uint64_t>(bandBottom - bandTop) * (blockRight - blockLeft);
      for (int32_t x = blockLeft; x < blockRight; ++x) {
        for (int c = 0; c < 3; ++c) firstRow[x * 4 + c] = static_cast<uint8_t>(sum[c] / count);
        firstRow[x * 4 + 3] = 255;
      }
    }
    const size_t bytes = static_cast<size_t>(rect.right - rect.left) * 4;
    for (int32_t y = bandTop + 1; y < bandBottom; ++y)
      std::memcpy(frame.data + static_cast<size_t>(y) * frame.stride + rect.left * 4,
                  firstRow + rect.left * 4, bytes);
  }
}

bool copyPicture(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                 CoverImage::Picture& out) {
  if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return false;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(out.pixels.data() + static_cast<size_t>(y) * width,
                pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
  return true;
}

}  // namespace

void CaptureFrame::coverRect(CaptureFrame& frame, const CaptureRect& rect, CoverImage* cover) {
  // Only the part inside the frame is painted.
  CaptureRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, frame.width),
                std::min(rect.bottom, frame.height)};
  if (r.empty() || !frame.data) return;
  if (cover)
    cover->cover(frame, r);
  else
    mosaic(frame, r);
}

bool CaptureFrame::isBlank(const CaptureFrame& frame) {
  for (int32_t y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.data + static_cast<size_t>(y) * frame.stride;
    for (int32_t x = 0; x < frame.width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + x * 4, 4);
      if (pixel & 0x00F0F0F0u) return false;
    }
  }
  return true;
}

void CaptureFrame::addTimings(uint64_t beforeListsNs, uint64_t afterListsNs, uint64_t afterGrabNs,
                              uint64_t afterRegionsNs) {
  grabMicros += (afterGrabNs - afterListsNs) / 1000;
  mapMicros += (afterListsNs - beforeListsNs) / 1000;
  clipMicros += (afterRegionsNs - afterGrabNs) / 1000;
  ++frames;
}

CoverImage::CoverImage(Picture background, Picture overlay)
    : m_background(std::move(background)), m_overlay(std::move(overlay)) {}

uint32_t CoverImage::patternPixel(int32_t x, int32_t y) const {
  const uint32_t bg = m_background.pixels[static_cast<size_t>(y % m_background.height) *
                                              m_background.width +
                                          x % m_background.width];
  const uint32_t ov =
      m_overlay.pixels[static_cast<size_t>(y % m_overlay.height) * m_overlay.width +
                       x % m_overlay.width];
  const uint32_t a = ov >> 24;
  if (a == 0) return bg | 0xFF000000u;
  if (a == 255) return ov | 0xFF000000u;
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t b = (bg >> shift) & 0xFF;
    const uint32_t o = (ov >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, (b * (255 - a) + o * a) / 255) << shift;
  }
  return out;
}

void CoverImage::buildLocked(int32_t width, int32_t height) {
  m_bitmap.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      m_bitmap[static_cast<size_t>(y) * width + x] = patternPixel(x, y);
  m_width = width;
  m_height = height;
}

void CoverImage::cover(CaptureFrame& frame, const CaptureRect& rect) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_width < frame.width || m_height < frame.height) buildLocked(frame.width, frame.height);
  const size_t bytes = static_cast<size_t>(rect.right - rect.left) * 4;
  for (int32_t y = rect.top; y < rect.bottom; ++y)
    std::memcpy(frame.data + static_cast<size_t>(y) * frame.stride + rect.left * 4,
                m_bitmap.data() + static_cast<size_t>(y) * m_width + rect.left, bytes);
}

std::shared_ptr<CoverImage> CoverImage::current() {
  std::lock_guard<std::mutex> guard(g_coverLock);
  return g_cover;
}

bool setCoverImage(const uint8_t* background, int32_t backgroundWidth, int32_t backgroundHeight,
                   int32_t backgroundStride, const uint8_t* overlay, int32_t overlayWidth,
                   int32_t overlayHeight, int32_t overlayStride) {
  CoverImage::Picture bg, ov;
  std::shared_ptr<CoverImage> image;
  if (copyPicture(background, backgroundWidth, backgroundHeight, backgroundStride, bg) &&
      copyPicture(overlay, overlayWidth, overlayHeight, overlayStride, ov)) {
    image = std::make_shared<CoverImage>(std::move(bg), std::move(ov));
  } else if (background || overlay) {
    LOG_WRN("setCoverImage - unusable picture, the mosaic covers hidden windows");
  }
  std::shared_ptr<CoverImage> previous;
  {
    std::lock_guard<std::mutex> guard(g_coverLock);
    previous = std::exchange(g_cover, image);
  }
  // The previous image goes when the last capture using it lets go of it.
  return static_cast<bool>(image);
}
