/*
 * Rebuilds a picture from separately coded blocks that can arrive late or out of order. A header
 * fixes the layout and resets all block state; each block is then decoded into a scratch buffer
 * and painted from there into the image. The first block of a newer frame is not painted at once
 * but stays pending until the next decodeBlock call, so that the caller can show the finished
 * frame before the new one touches it. Painted blocks are marked for scanning, and getImage uses
 * those marks to find the opaque area without reading the whole image each time.
 */
#include "gncodec/ScreenDecoderImpl.h"

#include <cstddef>
#include <algorithm>
#include <cstring>

#include "common/Exception.h"
#include "common/Logger.h"
#include "gncodec/BlockCoder.h"
#include "gncodec/CodecSettings.h"

namespace gn {

// Makes numbering survive the wrap at 65536: for a = 2 and b = 65534 the raw difference -65532
// becomes 4, so frame 2 counts as newer.
int ScreenDecoderImpl::serialDiff(int a, int b) {
  int d = a - b;
  if (d > 32768) d -= 65536;
  if (d < -32768) d += 65536;
  return d;
}

void ScreenDecoderImpl::setBackground(uint32_t top, uint32_t bottom) {
  // The top byte must stay 0, because getImage recognises background pixels by their zero alpha. A
  // new gradient affects only blocks painted from now on; pixels already in the image keep the old
  // one.
  m_top = top & 0xFFFFFF;
  m_bottom = bottom & 0xFFFFFF;
  computeBackground();
}

bool ScreenDecoderImpl::setHeader(const std::vector<uint8_t>& header) {
  return readHeader(header.data(), header.size(), true);
}

bool ScreenDecoderImpl::readHeader(const uint8_t* data, size_t size, bool allocate) {
  // Quality and depth start from the current values, so a header without them keeps those, while a
  // missing width, height or block size leaves 0 and is refused below.
  int32_t width = 0, height = 0, blockSize = 0, quality = m_quality, depth = m_depth;
  // Records of tag, count of extra words and the words; only the first word
  // of each record counts.
  for (size_t o = 0; data != nullptr && o + 4 <= size; o += 2 + 2 * (size_t{data[o + 1]} + 1)) {
    const int32_t value = data[o + 2] | data[o + 3] << 8;
    switch (data[o]) {
      case 1: width = value; break;
      case 2: height = value; break;
      case 3: blockSize = value; break;
      case 4: quality = value; break;
      case 5: depth = value; break;
      default: break;
    }
  }
  // All checks come before the first member is changed, so a refused header leaves the current
  // image and its state as they were.
  if (width < 1 || height < 1 || blockSize < 1 || blockSize > kMaxBlockSize || depth < 5 || depth > 8) {
    LOG_WRN("ScreenDecoder: refuse header %ix%i, block %i, depth %i", width, height, blockSize, depth);
    return false;
  }
  const int64_t blocksPerRow = (width + blockSize - 1) / blockSize;
  const int64_t blocks = blocksPerRow * ((height + blockSize - 1) / blockSize);
  if (blocks > kMaxBlocks || int64_t{width} * height > kMaxPixels) {
    LOG_WRN("ScreenDecoder: refuse header %ix%i with %lli blocks", width, height, static_cast<long long>(blocks));
    return false;
  }
  if (allocate) {
    // A repeated header of the same size keeps the decoded picture instead of blanking it.
    if (width != m_width || height != m_height || m_owned.empty()) {
      m_owned.assign(static_cast<size_t>(width) * height, 0);
    }
    m_pixels = m_owned.data();
    m_stride = width * 4;
  } else {
    m_owned.clear();
    m_owned.shrink_to_fit();
    // With no pixels ready() is false, so decodeBlock refuses blocks until setOutputBuffer
    // supplies memory.
    m_pixels = nullptr;
    m_stride = 0;
  }
  m_width = width;
  m_height = height;
  m_blockSize = blockSize;
  m_quality = quality;
  m_depth = depth;
  m_blocksPerRow = static_cast<int32_t>(blocksPerRow);
  m_blockCount = static_cast<int32_t>(blocks);
  // Frame -1 means that no block has arrived at this index. State 2 means not scanned yet, 0 fully
  // transparent and 1 fully opaque.
  m_blockFrames.assign(static_cast<size_t>(blocks), -1);
  m_blockStates.assign(static_cast<size_t>(blocks), 2);
  m_scratch.assign(static_cast<size_t>(blockSize) * blockSize, 0);
  m_frame = -1;
  m_pending = -1;
  // The whole image counts as changed, so the first region reported after a header covers all of
  // it.
  m_changed = {0, 0, width, height};
  computeBackground();
  return true;
}

void ScreenDecoderImpl::setOutputBuffer(uint32_t* pixels, int32_t stride) {
  // Needs the header's width, so it must follow readHeader. A refused buffer leaves the previous
  // one in use.
  if (pixels == nullptr || stride < m_width * 4) return;
  m_pixels = pixels;
  m_stride = stride;
}

void ScreenDecoderImpl::computeBackground() {
  m_rowBackground.resize(static_cast<size_t>(std::max(m_height, 0)));
  const int64_t span = std::max(m_height - 1, 1);
  for (int i = 0; i < m_height; ++i) {
    uint32_t colour = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int64_t top = (m_top >> shift) & 0xFF, bottom = (m_bottom >> shift) & 0xFF;
      // The two weights add up to height - 1, so the first row gets the top colour and the last
      // row the bottom one. With height 5, top 204 and bottom 102, row 1 gets (204 * 3 + 102 * 1)
      // / 4 = 178.
      const int64_t c = (top * (m_height - 1 - i) + bottom * i) / span;
      colour |= static_cast<uint32_t>(std::min<int64_t>(c, 255)) << shift;
    }
    m_rowBackground[static_cast<size_t>(i)] = colour;
  }
}

ScreenRect ScreenDecoderImpl::blockRect(int index) const {
  const int x = m_blockSize * (index % m_blocksPerRow), y = m_blockSize * (index / m_blocksPerRow);
  return {x, y, std::min(m_blockSize, m_width - x), std::min(m_blockSize, m_height - y)};
}

void ScreenDecoderImpl::applyPending() {
  if (m_pending < 0) return;
  const ScreenRect r = blockRect(m_pending);
  m_changed = m_changed.united(r);
  for (int y = 0; y < r.height; ++y) {
    uint32_t* dst = row(r.y + y) + r.x;
    // Scratch rows are packed at the block's own width, which is smaller than m_blockSize at the
    // right edge.
    const uint32_t* src = m_scratch.data() + static_cast<size_t>(y) * r.width;
    const uint32_t background = m_rowBackground[static_cast<size_t>(r.y + y)];
    for (int x = 0; x < r.width; ++x) dst[x] = (src[x] >> 24) == 0 ? background : src[x];
  }
  m_blockStates[static_cast<size_t>(m_pending)] = 2;
  m_pending = -1;
}

bool ScreenDecoderImpl::decodeBlock(uint32_t id, const std::vector<uint8_t>& bytes, ScreenRect& changed,
                                    ScreenRect& block) {
  return decodeBlock(id, bytes.data(), bytes.size(), changed, block);
}

bool ScreenDecoderImpl::decodeBlock(uint32_t id, const uint8_t* data, size_t size, ScreenRect& changed,
                                    ScreenRect& block) {
  if (!ready()) return false;
  // Taken before applyPending, which clears m_pending.
  const ScreenRect pendingRect = m_pending >= 0 ? blockRect(m_pending) : ScreenRect{};
  applyPending();
  // An empty block is a flush: it paints what was pending and reports everything changed since the
  // last report, which completes the final frame when no newer one follows.
  if (size == 0) {
    changed = m_changed.united(pendingRect);
    block = pendingRect;
    m_changed = {};
    return !changed.empty();
  }
  const int index = static_cast<int>(id & 0xFFFF);
  const int frame = static_cast<int>(id >> 16);
  if (index >= m_blockCount) {
    LOG_WRN("ScreenDecoder: block %i beyond the %i blocks of the image", index, m_blockCount);
    return false;
  }
  int32_t& last = m_blockFrames[static_cast<size_t>(index)];
  // Only strictly older data is dropped; a block sent again under the same frame number is decoded
  // again.
  if (last >= 0 && serialDiff(frame, last) < 0) return false;
  last = frame;
  const ScreenRect r = blockRect(index);
  block = r;
  try {
    if (size > 0x7FFFFFFF || !m_reader.open(data, static_cast<int32_t>(size)))
      Exception::raise("block size");
    block::decode(m_reader, m_scratch.data(), r.width, r.height, m_depth, m_quality);
  } catch (const std::exception&) {
    // Nothing is pending at this point, so the half-written scratch buffer is never painted.
    LOG_PNC("Glintor: fail decode block %i, size: %u", static_cast<int>(id), static_cast<unsigned>(size));
    return false;
  }
  m_pending = index;
  // A block of the current or an earlier frame is painted at once and adds to the region being
  // gathered. A block of a newer frame closes that region: after frame 5, the first block of frame
  // 6 returns true with frame 5's region and waits in scratch.
  if (m_frame >= 0 && serialDiff(frame, m_frame) <= 0) {
    applyPending();
    changed = m_changed;
    return false;
  }
  m_frame = frame;
  changed = m_changed;
  m_changed = r;
  return true;
}

void ScreenDecoderImpl::getImage(const uint32_t*& pixels, int32_t& stride, int32_t& width, int32_t& height,
                                 ScreenRect& content) {
  pixels = m_pixels;
  stride = m_stride;
  width = m_width;
  height = m_height;
  content = {};
  if (!ready()) return;
  for (int index = 0; index < m_blockCount; ++index) {
    uint8_t& state = m_blockStates[static_cast<size_t>(index)];
    const ScreenRect r = blockRect(index);
    if (state == 1) {
      content = content.united(r);
      continue;
    }
    // State 0 adds nothing to the content. A partly opaque block stays in state 2 and is scanned
    // on every call, as its bounds are not stored.
    if (state != 2) continue;
    // The bounds start inverted, so the first opaque pixel sets all four.
    int left = r.right(), top = r.bottom(), right = r.x - 1, bottom = r.y - 1, opaque = 0;
    for (int y = r.y; y < r.bottom(); ++y) {
      const uint32_t* line = row(y);
      for (int x = r.x; x < r.right(); ++x) {
        if ((line[x] >> 24) == 0) continue;
        ++opaque;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (opaque == 0) {
      state = 0;
    } else if (opaque == r.width * r.height) {
      state = 1;
      content = content.united(r);
    } else {
      content = content.united({left, top, right - left + 1, bottom - top + 1});
    }
  }
  uint32_t colour = 0;
  // The request is shared by the whole process and taken once, so it clears just the decoder whose
  // call gets here first.
  if (codecSettings().takeClearRequest(colour)) {
    for (int y = 0; y < m_height; ++y) std::fill(row(y), row(y) + m_width, colour);
  }
}

}  // namespace gn
