// A ring of fixed-size audio frames for one reader and one writer, and the
// buffer on top of it that voice-engine parts use to move 16-bit PCM between
// clocks. On overrun the buffer drops everything it holds, never a partial
// block.
//
// Threads: neither locks by itself. The ring core is safe for one writer and
// one reader as long as neither flushes; owners that write and read from
// different threads do both under the buffer's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Indices run modulo 2 x count so that a full ring and an empty ring differ.
struct RingBufferCore {
  uint32_t count = 0;  // elements, a power of two
  uint32_t writeIndex = 0;
  uint32_t readIndex = 0;
  uint32_t bigMask = 0;      // 2 x count - 1
  uint32_t smallMask = 0;    // count - 1
  uint32_t elementSize = 0;  // bytes
  uint8_t* data = nullptr;   // count x elementSize bytes, owned by the caller
};

// -1 when count is not a power of two; else 0 with both indices at zero.
int ringInit(RingBufferCore* core, uint32_t elementSize, uint32_t count, void* storage);
void ringFlush(RingBufferCore* core);
uint32_t ringReadAvailable(const RingBufferCore* core);
uint32_t ringWriteAvailable(const RingBufferCore* core);
// Copy at most the readable (writable) number of elements; return the number copied.
uint32_t ringRead(RingBufferCore* core, void* destination, uint32_t count);
uint32_t ringWrite(RingBufferCore* core, const void* source, uint32_t count);

class AudioRingBuffer {
 public:
  // Sizes the ring for capacityFrames frames of frameBytes each (the ring
  // holds the next power of two). Storage only grows; when growing fails the
  // previous storage and capacity stay.
  void init(uint32_t capacityFrames, uint32_t frameBytes);
  // Drops data larger than the capacity with a log line; makes room for the
  // frames by dropping everything buffered when they do not fit.
  void write(const void* data, uint32_t frames);
  // Reads exactly `frames` frames into destination, or into the scratch
  // storage when destination is null. False (and nothing read) when more than
  // the capacity is asked or fewer frames are buffered.
  bool read(void* destination, uint32_t frames);
  // Drops the oldest `frames` frames (all, when fewer are buffered); answers
  // how many went. What stays keeps its order.
  uint32_t dropOldest(uint32_t frames);
  void flush() { ringFlush(&m_core); }

  uint32_t capacity() const { return m_capacity; }
  uint32_t ringFrames() const { return m_core.count; }
  uint32_t readable() const { return ringReadAvailable(&m_core); }
  uint32_t lastRead() const { return m_lastRead; }
  const uint8_t* scratch() const { return m_scratch.data(); }

  std::mutex& mutex() { return m_mutex; }
  uint32_t frameMs = 0;  // the owner's frame duration, in milliseconds

 private:
  // The largest frame the media engine hands over: 7680 frames.
  static constexpr uint32_t kMaxScratchFrames = 7680;

  std::mutex m_mutex;
  RingBufferCore m_core;
  uint32_t m_capacity = 0;
  std::vector<uint8_t> m_storage;
  std::vector<uint8_t> m_scratch;
  uint32_t m_lastRead = 0;
};
