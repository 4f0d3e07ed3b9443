/*
 * Moves fixed-size elements through a power-of-two ring whose two indices run over twice its
 * length, and builds on it an audio buffer that takes and gives whole blocks only. The ring
 * functions clip a request to what is there or fits; the buffer checks first, so it reaches them
 * only with counts they can serve in full. init() must come before any transfer, since until then
 * the capacity is 0 and larger requests are refused.
 */
#include "voe/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/Logger.h"

int ringInit(RingBufferCore* core, uint32_t elementSize, uint32_t count, void* storage) {
  // A power of two has one bit set: 8 & 7 is 0 and passes, 6 & 5 is 4 and is refused. The masks
  // below replace a modulo and hold only for such counts.
  if (count == 0 || (count & (count - 1)) != 0) return -1;
  core->count = count;
  core->bigMask = 2 * count - 1;
  core->smallMask = count - 1;
  core->elementSize = elementSize;
  core->data = static_cast<uint8_t*>(storage);
  core->writeIndex = 0;
  core->readIndex = 0;
  return 0;
}

void ringFlush(RingBufferCore* core) {
  core->writeIndex = 0;
  core->readIndex = 0;
}

uint32_t ringReadAvailable(const RingBufferCore* core) {
  // The unsigned difference wraps correctly under the mask. With count 8, write 1 and read 15 give
  // (1 - 15) & 15 = 2; a full ring gives 8 and an empty one 0.
  return (core->writeIndex - core->readIndex) & core->bigMask;
}

uint32_t ringWriteAvailable(const RingBufferCore* core) {
  return core->count - ringReadAvailable(core);
}

uint32_t ringRead(RingBufferCore* core, void* destination, uint32_t count) {
  count = std::min(count, ringReadAvailable(core));
  uint32_t start = core->readIndex & core->smallMask;
  // With count 8, readIndex 14 and 4 elements asked, start is 6: two come from the end, two from
  // the beginning, and readIndex becomes 18 & 15 = 2.
  uint32_t first = std::min(count, core->count - start);  // up to the end of storage
  auto* out = static_cast<uint8_t*>(destination);
  std::memcpy(out, core->data + size_t(start) * core->elementSize,
              size_t(first) * core->elementSize);
  if (count > first)
    std::memcpy(out + size_t(first) * core->elementSize, core->data,
                size_t(count - first) * core->elementSize);
  core->readIndex = (core->readIndex + count) & core->bigMask;
  return count;
}

uint32_t ringWrite(RingBufferCore* core, const void* source, uint32_t count) {
  count = std::min(count, ringWriteAvailable(core));
  uint32_t start = core->writeIndex & core->smallMask;
  uint32_t first = std::min(count, core->count - start);
  auto* in = static_cast<const uint8_t*>(source);
  std::memcpy(core->data + size_t(start) * core->elementSize, in,
              size_t(first) * core->elementSize);
  if (count > first)
    std::memcpy(core->data, in + size_t(first) * core->elementSize,
                size_t(count - first) * core->elementSize);
  core->writeIndex = (core->writeIndex + count) & core->bigMask;
  return count;
}

namespace {

bool grow(std::vector<uint8_t>& storage, size_t bytes) {
  if (storage.size() >= bytes) return true;
  try {
    storage.resize(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    LOG_PNC("AudioRingBuffer::init() failed to allocate memory (%u)", static_cast<unsigned>(bytes));
    return false;
  }
}

}  // namespace

void AudioRingBuffer::init(uint32_t capacityFrames, uint32_t frameBytes) {
  // 480 frames give a ring of 512; 0 gives 1.
  uint32_t count = 1;
  while (count < capacityFrames) count <<= 1;
  size_t ringBytes = size_t(count) * frameBytes;
  // Both storages are checked before anything changes, so a failure keeps
  // the previous ring, sizes and capacity.
  size_t scratchBytes = std::min<size_t>(std::max(m_storage.size(), ringBytes),
                                         size_t(kMaxScratchFrames) * frameBytes);
  if (!grow(m_storage, ringBytes) || !grow(m_scratch, scratchBytes)) return;
  ringInit(&m_core, frameBytes, count, m_storage.data());
  // Keeps the number asked for, not the rounded one: it limits a single read or write, while the
  // ring may hold more.
  m_capacity = capacityFrames;
}

void AudioRingBuffer::write(const void* data, uint32_t frames) {
  if (frames > m_capacity) {
    LOG_FLT("AudioRingBuffer::write() trying to write more than buffer capacity (%u/%u)",
            m_capacity, frames);
    return;
  }
  // With 400 of 512 frames held, a block of 480 does not fit, so the 400 go. After the flush the
  // block fits whole, because the capacity is never above the ring's count.
  if (ringWriteAvailable(&m_core) < frames) ringFlush(&m_core);
  ringWrite(&m_core, data, frames);
}

bool AudioRingBuffer::read(void* destination, uint32_t frames) {
  // Cleared first, so that lastRead() answers 0 after a refused read.
  m_lastRead = 0;
  if (frames > m_capacity) {
    LOG_FLT("AudioRingBuffer::read() trying to read more than buffer capacity (%u/%u)", m_capacity,
            frames);
    return false;
  }
  if (ringReadAvailable(&m_core) < frames) return false;
  // The scratch storage holds at most kMaxScratchFrames frames.
  if (!destination) {
    if (size_t(frames) * m_core.elementSize > m_scratch.size()) return false;
    destination = m_scratch.data();
  }
  m_lastRead = ringRead(&m_core, destination, frames);
  return true;
}

uint32_t AudioRingBuffer::dropOldest(uint32_t frames) {
  frames = std::min(frames, ringReadAvailable(&m_core));
  // Only the read index moves; no audio is copied.
  m_core.readIndex = (m_core.readIndex + frames) & m_core.bigMask;
  return frames;
}
