// Buffers for sending: large blocks are reused from send to send instead of
// being mapped afresh, and the process counters stay exact either way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/Buffer.h"

namespace send_buffer_test {

struct Released {
  void operator()(Utils::Buffer* b) const { b->release(); }
};
using Held = std::unique_ptr<Utils::Buffer, Released>;

TEST(SendBuffer, LargeBlocksAreReusedAndCountedOnce) {
  const uint64_t before = Utils::Buffer::totalCapacity();
  struct Case {
    uint32_t size;
    uint32_t capacity;  // small ones are exact, large ones whole steps of 64 KiB
  };
  const Case cases[] = {{0, 0}, {100, 100}, {128 * 1024 - 1, 128 * 1024 - 1},
                        {1 << 20, 1 << 20}, {(1 << 20) + 1, (1 << 20) + 64 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Held first(Utils::Buffer::forSending(c.size, Utils::IBuffer::NoDelay));
    EXPECT_EQ(first->size(), c.size);
    EXPECT_EQ(first->capacity(), c.capacity);
    EXPECT_EQ(first->flags(), Utils::IBuffer::NoDelay);
    EXPECT_EQ(Utils::Buffer::totalCapacity(), before + c.capacity);
    if (c.size)
      std::memset(first->mutableData(), 'x', c.size);
    const uint8_t* block = first->data();
    first.reset();
    EXPECT_EQ(Utils::Buffer::totalCapacity(), before);
    if (c.capacity % (64 * 1024) == 0 && c.capacity >= 128 * 1024) {
      Held again(Utils::Buffer::forSending(c.size));
      EXPECT_EQ(again->data(), block);
    }
  }
  EXPECT_EQ(Utils::Buffer::totalCapacity(), before);
}

TEST(SendBuffer, APooledBlockCanGrowAndChangeHands) {
  const uint64_t before = Utils::Buffer::totalCapacity();
  {
    Held sent(Utils::Buffer::forSending(256 * 1024));
    Utils::Buffer plain(10, "0123456789");
    plain.swap(*sent);
    EXPECT_EQ(plain.size(), 256u * 1024);
    EXPECT_EQ(std::memcmp(sent->data(), "0123456789", 10), 0);
    plain.append("tail", 4);  // beyond the pooled block: reallocated
    EXPECT_EQ(std::memcmp(plain.data() + 256 * 1024, "tail", 4), 0);
  }
  EXPECT_EQ(Utils::Buffer::totalCapacity(), before);
}

}  // namespace send_buffer_test
