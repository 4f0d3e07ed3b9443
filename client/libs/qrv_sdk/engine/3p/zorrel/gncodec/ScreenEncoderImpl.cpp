/*
 * Finds the blocks of a picture that differ from a reference copy, codes them and hands them out.
 * In queue mode encodeFrame compares, copies each changed block into the reference, codes it into
 * a fixed slot and queues its index for nextBlock. In direct mode there are no slots: the caller
 * walks the blocks with nextChangedBlock and codes them with encodeBlock. Coding reads the
 * reference and not the caller's picture, so a block must be copied there first. A running balance
 * of coded bytes against elapsed time picks how strictly the dynamic mode compares.
 */
#include "gncodec/ScreenEncoderImpl.h"

#include <cstddef>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Clock.h"
#include "common/Logger.h"
#include "common/PixelBlocks.h"
#include "gncodec/BlockCoder.h"
#include "gncodec/CodecSettings.h"

namespace gn {

namespace {

// The stride is in bytes, so the step to a row is made on a byte pointer.
const uint32_t* rowAt(const uint32_t* pixels, int32_t stride, int32_t y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                           static_cast<std::ptrdiff_t>(y) * stride);
}

// Compare mode 1: any colour byte, or presence on one side only.
bool exactDiffer(const uint32_t* a, int32_t aStride, const uint32_t* b, int32_t bStride, const ScreenRect& r) {
  for (int32_t y = 0; y < r.height; ++y) {
    const uint32_t* pa = rowAt(a, aStride, r.y + y) + r.x;
    const uint32_t* pb = rowAt(b, bStride, r.y + y) + r.x;
    if (std::memcmp(pa, pb, static_cast<size_t>(r.width) * 4) == 0) continue;
    for (int32_t x = 0; x < r.width; ++x) {
      if (((pa[x] ^ pb[x]) & 0xFFFFFF) != 0) return true;
      // Two non-zero alpha values count as equal: 255 against 128 with the same colour is no
      // change, 0 against 128 is one.
      if (((pa[x] >> 24) == 0) != ((pb[x] >> 24) == 0)) return true;
    }
  }
  return false;
}

// Compare mode 5: the colour bits that survive a 5-bit depth.
bool codedBitsDiffer(const uint32_t* a, int32_t aStride, const uint32_t* b, int32_t bStride, const ScreenRect& r) {
  for (int32_t y = 0; y < r.height; ++y) {
    const uint32_t* pa = rowAt(a, aStride, r.y + y) + r.x;
    const uint32_t* pb = rowAt(b, bStride, r.y + y) + r.x;
    // Equal rows, the common case, differ nowhere.
    if (std::memcmp(pa, pb, static_cast<size_t>(r.width) * 4) == 0) continue;
    for (int32_t x = 0; x < r.width; ++x) {
      const bool ta = (pa[x] >> 24) == 0, tb = (pb[x] >> 24) == 0;
      if (ta != tb) return true;
      if (!ta && ((pa[x] ^ pb[x]) & 0x00F8F8F8) != 0) return true;
    }
  }
  return false;
}

template <uint8_t Mask>
bool maskDiffer(const uint32_t* a, int32_t aStride, const uint32_t* b, int32_t bStride, const ScreenRect& r) {
  const auto* first = reinterpret_cast<const uint8_t*>(rowAt(a, aStride, r.y) + r.x);
  const auto* second = reinterpret_cast<const uint8_t*>(rowAt(b, bStride, r.y) + r.x);
  const Utils::Rect rect{0, 0, r.width, r.height};
  // The last two arguments are the bytes from the end of one block row to the start of the next: a
  // stride of 7680 and a width of 32 pixels give 7680 - 128 = 7552.
  return Utils::pixelBlocksDiffer<Mask>(first, second, rect, aStride - 4 * r.width, bStride - 4 * r.width);
}

}  // namespace

// An empty clock is replaced by the system uptime in milliseconds, the unit that updateBalance
// counts in.
ScreenEncoderImpl::ScreenEncoderImpl(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return Utils::getUptimeMs(); })) {}

bool ScreenEncoderImpl::relayout(int32_t width, int32_t height, int32_t blockSize) {
  if (width < 0 || height < 0 || blockSize < 1) return false;
  // Computed in 64 bits and checked before any member changes, so huge sizes cannot overflow and a
  // refusal keeps the old layout.
  const int64_t perRow = (int64_t{width} + blockSize - 1) / blockSize;
  const int64_t blocks = perRow * ((int64_t{height} + blockSize - 1) / blockSize);
  if (blocks > kMaxBlocks) {
    LOG_WRN("ScreenEncoder: refuse %ix%i in blocks of %i: %lli blocks", width, height, blockSize,
            static_cast<long long>(blocks));
    return false;
  }
  m_width = width;
  m_height = height;
  m_stride = 4 * width;
  m_blockSize = blockSize;
  // Four times the block's raw size of 4 bytes a pixel: 16384 bytes for a block of 32.
  m_slotSize = 16 * blockSize * blockSize;
  m_blocksPerRow = static_cast<int32_t>(perRow);
  m_blockCount = static_cast<int32_t>(blocks);
  // An all-zero reference is a fully transparent picture, so every block that shows anything
  // differs from it in the next frame.
  m_reference.assign(static_cast<size_t>(width) * height, 0);
  m_sizes.assign(static_cast<size_t>(m_blockCount), 0);
  if (!m_direct) {
    m_store.assign(static_cast<size_t>(m_blockCount) * static_cast<size_t>(m_slotSize), 0);
    // The queue is given raw pointers into m_store and m_sizes, so it has to be reset whenever
    // either is assigned anew.
    m_queue.reset({m_store.data(), m_slotSize, m_sizes.data()}, m_blockCount);
  }
  // Makes the next encodeFrame examine the whole picture, however small its rectangle.
  m_previousRect = {0, 0, width, height};
  return true;
}

bool ScreenEncoderImpl::setSize(int32_t width, int32_t height) {
  // An unchanged size returns early and so keeps the reference and the coded blocks.
  if (width == m_width && height == m_height) return true;
  return relayout(width, height, m_blockSize);
}

bool ScreenEncoderImpl::setBlockSize(int32_t size) {
  if (size == m_blockSize) return true;
  return relayout(m_width, m_height, size);
}

void ScreenEncoderImpl::setColorDepth(int32_t bits) {
  // The same range that the decoder's readHeader accepts.
  m_depth = std::clamp(bits, 5, 8);
  m_queue.reset({m_store.data(), m_slotSize, m_sizes.data()}, m_blockCount);
  m_previousRect = {0, 0, m_width, m_height};
}

void ScreenEncoderImpl::setQuality(bool lossy, int32_t quality) {
  // -1 selects lossless coding. For lossy coding 0 means the default of 3, 1 and negative values
  // give 1, and values above 10 give 10.
  if (!lossy) m_quality = -1;
  else if (quality == 0) m_quality = 3;
  else if (quality < 2) m_quality = 1;
  else if (quality > 10) m_quality = 10;
  else m_quality = quality;
}

void ScreenEncoderImpl::writeHeader(std::vector<uint8_t>& out) const {
  out.clear();
  // Each value becomes a four-byte record: the tag, a zero for no extra words, and 16 bits with
  // the low byte first. A width of 1920 is written as 1, 0, 128, 7. The decoder skips tag 0.
  const int32_t values[6] = {256, m_width, m_height, m_blockSize, m_quality, m_depth};
  for (int tag = 0; tag < 6; ++tag) {
    const auto v = static_cast<uint16_t>(values[tag]);
    out.insert(out.end(), {static_cast<uint8_t>(tag), 0, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
}

ScreenRect ScreenEncoderImpl::blockRect(int32_t index) const {
  // Blocks are numbered row by row and cut at the right and bottom edges. In a picture 100 wide
  // with blocks of 32 there are 4 per row, so index 7 starts at x 96, y 32 and is 4 pixels wide.
  const int32_t x = m_blockSize * (index % m_blocksPerRow), y = m_blockSize * (index / m_blocksPerRow);
  return {x, y, std::min(m_blockSize, m_width - x), std::min(m_blockSize, m_height - y)};
}

bool ScreenEncoderImpl::blockChanged(const uint32_t* pixels, int32_t stride, int32_t index) const {
  const ScreenRect r = blockRect(index);
  const uint32_t* ref = m_reference.data();
  // Read anew for each block, so a change from the console can take effect in the middle of a
  // frame. Mode 6 follows the type that updateBalance chose, and any unlisted value ends in the
  // five-bit comparison.
  switch (codecSettings().compareMode.load(std::memory_order_relaxed)) {
    case 1: return exactDiffer(pixels, stride, ref, m_stride, r);
    case 2: return maskDiffer<0xE0>(pixels, stride, ref, m_stride, r);
    case 3: return maskDiffer<0xF0>(pixels, stride, ref, m_stride, r);
    case 4: return maskDiffer<0xF8>(pixels, stride, ref, m_stride, r);
    case 6:
      switch (m_dynamicType) {
        case 1: return maskDiffer<0xE0>(pixels, stride, ref, m_stride, r);
        case 2: return maskDiffer<0xF0>(pixels, stride, ref, m_stride, r);
        case 3: return maskDiffer<0xF8>(pixels, stride, ref, m_stride, r);
        default: return codedBitsDiffer(pixels, stride, ref, m_stride, r);
      }
    default: return codedBitsDiffer(pixels, stride, ref, m_stride, r);
  }
}

// Compares bytes, alpha included, across all examined columns at once. This is stricter than the
// per-block tests, so a false result only means that the blocks must be tested one by one.
bool ScreenEncoderImpl::bandUnchanged(const uint32_t* pixels, int32_t stride, int32_t band, int32_t x,
                                      size_t bytes) const {
  const int32_t top = band * m_blockSize, bottom = std::min(top + m_blockSize, m_height);
  for (int32_t y = top; y < bottom; ++y)
    if (std::memcmp(rowAt(pixels, stride, y) + x, m_reference.data() + static_cast<size_t>(y) * m_width + x, bytes) != 0)
      return false;
  return true;
}

void ScreenEncoderImpl::copyToReference(const uint32_t* pixels, int32_t stride, int32_t index) {
  // The reference can itself be passed as the picture; there is nothing to copy then, and memcpy
  // must not be given overlapping memory.
  if (pixels == m_reference.data()) return;
  const ScreenRect r = blockRect(index);
  for (int32_t y = r.y; y < r.bottom(); ++y)
    std::memcpy(m_reference.data() + static_cast<size_t>(y) * m_width + r.x, rowAt(pixels, stride, y) + r.x,
                static_cast<size_t>(r.width) * 4);
}

// Leaves the reference alone, so the same picture gives the same count again until it is encoded.
int32_t ScreenEncoderImpl::countChangedBlocks(const uint32_t* pixels, int32_t stride, ScreenRect& changed) const {
  changed = {};
  int32_t count = 0;
  for (int32_t i = 0; i < m_blockCount; ++i) {
    if (!blockChanged(pixels, stride, i)) continue;
    ++count;
    changed = changed.united(blockRect(i));
  }
  return count;
}

// Works like a leaking bucket: codeChanged adds the bytes it produces and this drains them by
// elapsed time, faster above 30000. A balance of 20000 after 100 ms drops by 100 * 655 / 40 = 1637
// to 18363, which is above 18000 and selects type 2, the coarser 0xF0 mask. Low balances select
// type 3 or 4.
void ScreenEncoderImpl::updateBalance() {
  const int64_t now = m_clock();
  if (!m_started) {
    m_started = true;
    m_balance = -3000;
    m_dynamicType = 4;
    m_mark10 = m_mark5 = now;
  } else {
    const int64_t rate = m_balance > 30000 ? 3000 : 655;
    m_balance = static_cast<int32_t>(std::clamp<int64_t>(m_balance - (now - m_previousTime) * rate / 40,
                                                         INT32_MIN, INT32_MAX));
    if (m_balance > 18000) {
      m_dynamicType = 2;
      // The upper and lower limits keep a long burst or a long idle time from deciding the type
      // for long afterwards.
      m_balance = std::min(m_balance, 150000);
    } else if (m_balance > 655) {
      m_dynamicType = 2;
    } else if (m_balance > -18000) {
      m_dynamicType = 3;
    } else {
      m_dynamicType = 4;
      m_balance = std::max(m_balance, -60000);
    }
    // Overrides the balance from time to time, so that differences a coarse mask passes over still
    // get a closer test. The ten-second case resets both marks, which keeps the five-second case
    // from following right behind it.
    if (now - m_mark10 > 10000) {
      m_dynamicType = 4;
      m_mark10 = m_mark5 = now;
    } else if (now - m_mark5 > 5000) {
      m_dynamicType = 3;
      m_mark5 = now;
    }
  }
  m_previousTime = now;
  codecSettings().bandwidthBalance.store(m_balance, std::memory_order_relaxed);
  codecSettings().dynamicType.store(m_dynamicType, std::memory_order_relaxed);
}

int32_t ScreenEncoderImpl::codeBlock(int32_t index, std::vector<uint8_t>& out) {
  const ScreenRect r = blockRect(index);
  m_blockPixels.resize(static_cast<size_t>(r.width) * r.height);
  // Shifting the whole colour word keeps each channel's top bits in its
  // byte once the bits from the byte above are masked off.
  const int shift = 8 - m_depth;
  // At depth 5 the shift is 3 and kept is 0x1F, so a channel value of 0xFF becomes 0x1F and the
  // mask is 0x1F1F1F.
  const uint32_t kept = 0xFFu >> shift;
  const uint32_t mask = kept | kept << 8 | kept << 16;
#if defined(__SSE2__)
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u)), zero = _mm_setzero_si128();
  const __m128i keptBits = _mm_set1_epi32(static_cast<int>(mask)), count = _mm_cvtsi32_si128(shift);
#endif
  for (int32_t y = 0; y < r.height; ++y) {
    const uint32_t* src = m_reference.data() + static_cast<size_t>(r.y + y) * m_width + r.x;
    uint32_t* dst = m_blockPixels.data() + static_cast<size_t>(y) * r.width;
    int32_t x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, with the scalar loop below finishing the row. Both must give
    // identical results, or a block's code would depend on its width and the platform.
    for (; x + 4 <= r.width; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      const __m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero);
      const __m128i reduced = _mm_or_si128(_mm_and_si128(_mm_srl_epi32(p, count), keptBits), alpha);
      // The and-not clears transparent pixels to 0 whatever colour they carried, the form that
      // block::encode expects.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_andnot_si128(transparent, reduced));
    }
#endif
    for (; x < r.width; ++x) {
      const uint32_t p = src[x];
      dst[x] = (p >> 24) == 0 ? 0 : 0xFF000000u | ((p >> shift) & mask);
    }
  }
  // Larger than a slot on purpose of the caller's check: codeChanged compares the returned size
  // with the slot before it copies anything.
  const int32_t capacity = (m_quality < 0 ? 2 : 4) * m_slotSize;
  out.resize(static_cast<size_t>(capacity));
  return block::encode(m_blockPixels.data(), r.width, r.height, out.data(), capacity, m_depth, m_quality);
}

void ScreenEncoderImpl::encodeFrame(const uint32_t* pixels, int32_t stride, const ScreenRect& rect) {
  if (m_blockCount == 0 || pixels == nullptr) return;
  updateBalance();
  const ScreenRect whole{0, 0, m_width, m_height};
  // A rectangle without area stands for the whole picture.
  const ScreenRect requested = (int64_t{rect.width} * rect.height == 0) ? whole : rect;
  // The previous call's rectangle is examined again along with the new one, and the result is cut
  // to the picture so that the block indices below stay in range.
  const ScreenRect examined = requested.united(m_previousRect).intersected(whole);
  m_previousRect = requested;
  const bool force = m_force;
  m_force = false;
  const uint64_t frameBefore = m_frame;
  // A forced pass, or one over the reference itself, keeps the frame number. The decoder accepts
  // blocks that repeat a number.
  if (!force && pixels != m_reference.data()) ++m_frame;
  std::vector<int32_t> changed;
  if (!examined.empty()) {
    // right() lies one past the last pixel, hence the - 1: x 30 with width 5 and blocks of 32
    // covers columns 0 to 34 / 32 = 1.
    const int32_t firstCol = examined.x / m_blockSize, lastCol = (examined.right() - 1) / m_blockSize;
    const int32_t firstRow = examined.y / m_blockSize, lastRow = (examined.bottom() - 1) / m_blockSize;
    const int32_t spanX = firstCol * m_blockSize;
    const size_t spanBytes = static_cast<size_t>(std::min((lastCol + 1) * m_blockSize, m_width) - spanX) * 4;
    for (int32_t by = firstRow; by <= lastRow; ++by) {
      // A band of rows equal to the reference holds no changed block under any compare mode: one pass
      // over whole rows instead of a test per block, which on a mostly still screen is most of the work.
      if (!force && pixels != m_reference.data() && bandUnchanged(pixels, stride, by, spanX, spanBytes)) continue;
      for (int32_t bx = firstCol; bx <= lastCol; ++bx) {
        const int32_t index = by * m_blocksPerRow + bx;
        if (!force && !blockChanged(pixels, stride, index)) continue;
        // Must come before codeChanged, which codes from the reference.
        copyToReference(pixels, stride, index);
        changed.push_back(index);
        // Coded while its pixels are still in the cache.
        if (!m_direct) codeChanged(index);
      }
    }
  }
  if (changed.empty()) {
    // A frame without changes gives its number back, so numbers advance only with frames that hold
    // changed blocks.
    m_frame = frameBefore;
    return;
  }
  if (m_direct) return;
  // Queued after the loop, when every listed block has its code and size in place.
  m_queue.push(changed, m_frame);
}

void ScreenEncoderImpl::codeChanged(int32_t index) {
  const int32_t size = codeBlock(index, m_coded);
  // codeBlock works with a buffer larger than a slot, so a successful result can still be too long
  // to store. Size -1 then marks the slot as holding no usable code.
  if (size < 0 || size > m_slotSize) {
    LOG_PNC("ScreenEncoder: block %i does not fit its slot", index);
    m_sizes[static_cast<size_t>(index)] = -1;
    return;
  }
  std::memcpy(m_store.data() + static_cast<size_t>(index) * static_cast<size_t>(m_slotSize), m_coded.data(),
              static_cast<size_t>(size));
  m_sizes[static_cast<size_t>(index)] = size;
  // Counts the coded bytes plus a fixed 24 for each block; updateBalance drains the sum.
  m_balance += size + 24;
}

void ScreenEncoderImpl::invalidateOneBlock() {
  // Does nothing while blocks are waiting. Otherwise block 0 is queued with the code already in
  // its slot, without coding it again.
  if (m_queue.size() != 0 || m_blockCount == 0) return;
  LOG_DBG("ScreenEncoderImpl::invalidateOneBlock() - put first block in queue");
  m_queue.push({0}, m_frame);
}

bool ScreenEncoderImpl::nextBlock(uint32_t& id, std::vector<uint8_t>& bytes) { return m_queue.pop(id, bytes); }

void ScreenEncoderImpl::requeueAll() {
  // Clearing first keeps waiting blocks from being queued twice. The stored codes are reused under
  // the current frame number.
  m_queue.clear();
  m_queue.pushAll(m_frame);
}

bool ScreenEncoderImpl::nextChangedBlock(ChangedBlockIterator& it) {
  const int32_t end = std::min(it.end, m_blockCount);
  for (; it.current < end; ++it.current) {
    if (!blockChanged(it.pixels, it.stride, it.current)) continue;
    copyToReference(it.pixels, it.stride, it.current);
    // Steps past the block before returning, so the next call resumes behind it and the block just
    // found is it.current - 1. Its pixels are already in the reference, ready for encodeBlock.
    ++it.current;
    return true;
  }
  return false;
}

int32_t ScreenEncoderImpl::encodeBlock(int32_t index, std::vector<uint8_t>& out) {
  if (index < 0 || index >= m_blockCount) return -1;
  const int32_t size = codeBlock(index, out);
  // In direct mode out is cut to the coded bytes, or emptied on failure. Otherwise it keeps its
  // full capacity, and only the returned size tells how many bytes count.
  if (m_direct) out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return size;
}

}  // namespace gn
