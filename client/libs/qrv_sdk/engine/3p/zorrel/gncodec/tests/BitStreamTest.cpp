#include "gncodec/BitStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"

namespace gn {
namespace {

std::vector<uint8_t> finished(WMBitStream& w, std::vector<uint8_t>& buffer) {
  w.flush();
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + w.sizeInBytes());
}

TEST(BitStream, WriterPacksBitsMostSignificantFirstAndPadsWithOnes) {
  std::vector<uint8_t> buffer(16, 0);
  WMBitStream w;
  ASSERT_TRUE(w.bind(buffer.data(), static_cast<int32_t>(buffer.size())));
  w.put(0b101, 3);
  w.put(0xFFFF, 0);
  EXPECT_EQ(w.bitsWritten(), 3);
  EXPECT_EQ(finished(w, buffer), std::vector<uint8_t>({0xBF}));

  ASSERT_TRUE(w.bind(buffer.data(), static_cast<int32_t>(buffer.size())));
  w.put(1, 1);
  w.put(0xFFFFFFFFu, 32);
  w.put(0x12345, 7);  // only the low 7 bits: 0x45
  EXPECT_EQ(w.bitsWritten(), 40);
  // 1, then 32 ones, then 1000101.
  EXPECT_EQ(finished(w, buffer), std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFF, 0xC5}));
}

TEST(BitStream, WriterRefusesBadBuffersAndStopsWhenFull) {
  WMBitStream w;
  uint8_t byte = 0;
  EXPECT_FALSE(w.bind(nullptr, 4));
  EXPECT_FALSE(w.bind(&byte, 0));
  std::vector<uint8_t> buffer(9, 0xAA);
  ASSERT_TRUE(w.bind(buffer.data(), 9));  // two usable words
  for (int i = 0; i < 3; ++i) w.put(0, 32);
  EXPECT_FALSE(w.isOk());
  EXPECT_EQ(buffer[8], 0xAA);  // the byte past the whole words is never touched
}

TEST(BitStream, AppendBitsSplicesAnotherWritersContent) {
  std::vector<uint8_t> a(16), b(16);
  WMBitStream source, target;
  source.bind(a.data(), 16);
  source.put(0b1100101, 7);
  source.put(0b0110, 4);
  target.bind(b.data(), 16);
  target.put(0, 2);
  target.appendBits(source, 3, 8);      // 0101 0110
  target.appendBits(source, 9, 100);    // clipped to the last 2 bits: 10
  EXPECT_EQ(target.bitsWritten(), 12);
  EXPECT_EQ(finished(target, b), std::vector<uint8_t>({0b00010101, 0b10101111}));
}

TEST(BitStream, ReaderReadsBackAndThrowsPastTheEnd) {
  const uint8_t data[] = {0xBF, 0x12};
  RMBitStream r;
  EXPECT_FALSE(r.open(nullptr, 1));
  EXPECT_FALSE(r.open(data, 0));
  ASSERT_TRUE(r.open(data, 2));
  EXPECT_EQ(r.get(0), 0u);
  EXPECT_EQ(r.peek(3), 0b101u);
  EXPECT_EQ(r.get(3), 0b101u);
  EXPECT_EQ(r.get(9), 0b111110001u);
  EXPECT_EQ(r.peek(8), 0b00100000u);  // four bits left, left-aligned
  EXPECT_EQ(r.get(4), 0b0010u);
  EXPECT_EQ(r.peek(5), 0b11111u);
  EXPECT_TRUE(r.isOk());

  ASSERT_TRUE(r.open(data, 1));
  try {
    r.get(9);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not enought data at  RMBitStream::Get");
  }
  EXPECT_FALSE(r.isOk());
}

TEST(BitStream, WriterAndReaderAgreeOnRandomFieldWidths) {
  std::vector<uint8_t> buffer(4096);
  WMBitStream w;
  w.bind(buffer.data(), 4096);
  std::vector<std::pair<uint32_t, int>> fields;
  uint32_t state = 12345;
  for (int i = 0; i < 500; ++i) {
    state = state * 1103515245u + 12345u;
    const int n = static_cast<int>(state % 33);
    const uint32_t v = n == 32 ? state * 2654435761u : (state * 2654435761u) & ((1u << n) - 1);
    fields.emplace_back(v, n);
    w.put(v, n);
  }
  w.flush();
  ASSERT_TRUE(w.isOk());
  RMBitStream r;
  ASSERT_TRUE(r.open(buffer.data(), w.sizeInBytes()));
  for (auto [v, n] : fields) ASSERT_EQ(r.get(n), v);
}

}  // namespace
}  // namespace gn
