// Byte buffers queued on streams. A buffer belongs to one thread at a time;
// handing it to a stream passes it to that stream's loop, which calls
// release() when done.
#pragma once

#include <atomic>
#include <cstdint>

namespace Utils {

class IBuffer {
 public:
  // Flags the send queue acts on: close once written, send with no-delay.
  enum : uint32_t { CloseAfterWrite = 1, NoDelay = 2 };

  explicit IBuffer(uint32_t flags = 0) : m_flags(flags) {
    s_live.fetch_add(1, std::memory_order_relaxed);
  }
  IBuffer(const IBuffer&) = delete;
  IBuffer& operator=(const IBuffer&) = delete;
  virtual ~IBuffer() { s_live.fetch_sub(1, std::memory_order_relaxed); }
  virtual const uint8_t* data() const = 0;
  virtual uint32_t size() const = 0;
  virtual void release() { delete this; }

  uint32_t flags() const { return m_flags; }
  // For senders that mark a buffer after building it; only before the buffer
  // is handed to a stream.
  void setFlags(uint32_t flags) { m_flags = flags; }
  // Live buffers in the process (shown by the debug console).
  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }

 private:
  uint32_t m_flags;
  static inline std::atomic<int32_t> s_live{0};
};

class IMutableBuffer : public IBuffer {
 public:
  using IBuffer::IBuffer;
  virtual uint8_t* mutableData() = 0;
  uint32_t size() const override = 0;
  virtual void setSize(uint32_t n) = 0;
};

// A heap block that grows in steps; only the used bytes hold data.
class Buffer : public IMutableBuffer {
 public:
  // A block of exactly size bytes, all used; copied from data when given.
  // Throws MemoryException when the block cannot be allocated.
  explicit Buffer(uint32_t size = 0, const void* data = nullptr, uint32_t flags = 0);
  ~Buffer() override;

  // A buffer of size bytes, all used, to be filled and sent. Large blocks
  // come from a process-wide pool and go back to it when the buffer is done:
  // a fresh block costs a page fault per page on its first fill, far more
  // than the copy into it. Its capacity may exceed size.
  static Buffer* forSending(uint32_t size, uint32_t flags = 0);

  const uint8_t* data() const override { return m_block; }
  uint8_t* mutableData() override { return m_block; }
  uint32_t size() const override { return m_used; }
  void setSize(uint32_t n) override;

  uint32_t capacity() const { return m_capacity; }
  uint32_t growStep() const { return m_step; }
  void setGrowStep(uint32_t step) { m_step = step ? step : 1; }

  void append(const void* data, uint32_t n);
  void reserve(uint32_t size);
  // Only for sizes above the capacity: to size or capacity plus the step,
  // whichever is larger.
  void grow(uint32_t size);
  // Drops the first n bytes; more than the used size drops everything.
  void lshift(uint32_t n);
  void reset();
  // Exchanges contents; flags stay with their buffer.
  void swap(Buffer& other);

  // Total capacity of all blocks in the process.
  static uint64_t totalCapacity() { return s_total.load(std::memory_order_relaxed); }

 private:
  uint32_t m_used = 0;
  uint32_t m_capacity = 0;
  uint32_t m_step = 64;
  uint8_t* m_block = nullptr;
  // The block goes back to the sending pool, not to the heap.
  bool m_pooled = false;
  static inline std::atomic<uint64_t> s_total{0};
};

}  // namespace Utils
