// One numbered frame, encoded once as a complete WebSocket text frame. It sits
// in its session's output queue and in a stream's send queue at the same
// time, so it is reference counted; the last release deletes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/Buffer.h"

namespace XFL {

class OutFrame : public Utils::Buffer {
 public:
  explicit OutFrame(uint32_t id) : m_id(id) {}

  void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void release() override {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  uint32_t id() const { return m_id; }

 private:
  ~OutFrame() override = default;

  std::atomic<uint32_t> m_refs{1};
  const uint32_t m_id;
};

}  // namespace XFL
