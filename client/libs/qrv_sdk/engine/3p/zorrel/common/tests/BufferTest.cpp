#include "common/Buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qrv_test/LogCapture.h"
#include "common/StrBuffer.h"

TEST(Buffer, GrowsByStepOrToTheRequest) {
  Utils::Buffer b(10, "0123456789");
  EXPECT_EQ(b.size(), 10u);
  EXPECT_EQ(b.capacity(), 10u);
  b.append("x", 1);
  EXPECT_EQ(b.capacity(), 74u);  // capacity plus the step of 64
  EXPECT_EQ(std::memcmp(b.data(), "0123456789x", 11), 0);
  b.reserve(74);
  EXPECT_EQ(b.capacity(), 74u);
  b.reserve(1000);
  EXPECT_EQ(b.capacity(), 1000u);  // a large request is met exactly
  b.setSize(3);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.capacity(), 1000u);

  Utils::Buffer empty;
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_EQ(empty.data(), nullptr);
  for (int i = 0; i < 65; ++i) empty.append("a", 1);
  EXPECT_EQ(empty.capacity(), 128u);  // byte by byte: one reallocation per 64 bytes
}

TEST(Buffer, LshiftDropsFromTheFront) {
  qrv_test::ScopedCapture capture;
  Utils::Buffer b(6, "abcdef");
  b.lshift(0);
  EXPECT_EQ(b.size(), 6u);
  b.lshift(2);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(std::memcmp(b.data(), "cdef", 4), 0);

  Utils::Buffer small(3, "abc");
  small.lshift(5);
  EXPECT_EQ(small.size(), 0u);
  EXPECT_TRUE(capture->contains("Buffer::lshift - try shift buffer on 5 bytes, but current used size is 3"));
}

TEST(Buffer, SwapResetAndProcessCounters) {
  const uint64_t totalBefore = Utils::Buffer::totalCapacity();
  const int32_t liveBefore = Utils::IBuffer::liveCount();
  {
    Utils::Buffer a(4, "aaaa", Utils::IBuffer::CloseAfterWrite);
    Utils::Buffer b(100, nullptr, Utils::IBuffer::NoDelay);
    EXPECT_EQ(Utils::IBuffer::liveCount(), liveBefore + 2);
    EXPECT_EQ(Utils::Buffer::totalCapacity(), totalBefore + 104);
    a.swap(b);
    EXPECT_EQ(a.size(), 100u);
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(std::memcmp(b.data(), "aaaa", 4), 0);
    EXPECT_EQ(a.flags(), Utils::IBuffer::CloseAfterWrite);  // flags stay put
    a.reset();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(Utils::Buffer::totalCapacity(), totalBefore + 4);
    auto* s = new Utils::StrBuffer("text");
    EXPECT_EQ(Utils::IBuffer::liveCount(), liveBefore + 3);
    s->release();
  }
  EXPECT_EQ(Utils::IBuffer::liveCount(), liveBefore);
  EXPECT_EQ(Utils::Buffer::totalCapacity(), totalBefore);
}

TEST(StrBuffer, HoldsTextAndAppendsFormatted) {
  Utils::StrBuffer s;
  EXPECT_EQ(s.size(), 0u);
  s.printf("%s=%d;", "a", 1);
  s.printf("%s", "b");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data()), s.size()), "a=1;b");
  EXPECT_EQ(s.flags(), 0u);
}
