/*
 * Checks the bit writer and reader against hand-computed bit patterns, then against each other. A
 * writer is bound to a buffer, filled, and flushed before its bytes are compared or handed to a
 * reader. Binding or opening again starts afresh on the same object, which several tests rely on.
 * Read failures are exceptions, and isOk tells running out of data apart from meeting an invalid
 * code.
 */
#include "gncodec/BitStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"

namespace gn {
namespace {

// Flushes before asking for the size, so the result holds the last partial byte with its padding
// and none of the unused buffer.
std::vector<uint8_t> finished(WMBitStream& w, std::vector<uint8_t>& buffer) {
  w.flush();
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + w.sizeInBytes());
}

TEST(BitStream, WriterPacksBitsMostSignificantFirstAndPadsWithOnes) {
  std::vector<uint8_t> buffer(16, 0);
  WMBitStream w;
  ASSERT_TRUE(w.bind(buffer.data(), static_cast<int32_t>(buffer.size())));
  w.put(0b101, 3);
  // A width of zero adds nothing whatever the value, so the byte is 101 followed by five padding
  // ones, 0xBF.
  w.put(0xFFFF, 0);
  EXPECT_EQ(w.bitsWritten(), 3);
  EXPECT_EQ(finished(w, buffer), std::vector<uint8_t>({0xBF}));

  ASSERT_TRUE(w.bind(buffer.data(), static_cast<int32_t>(buffer.size())));
  w.put(1, 1);
  // Starts at bit 1, so this full-width field crosses a 32-bit boundary.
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
  // Nine bytes hold two 32-bit words, so the third put has no room and clears the ok state.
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
  // The source is not flushed first: its 11 bits, 1100101 0110, are spliced from an offset that is
  // not on a byte boundary.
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
  // With nothing left, peek returns ones instead of the zero fill seen above, and looking past the
  // end is not an error; only taking bits there is.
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

// getCode returns the index of the matching code, so "001" reads as 2.
TEST(BitStream, ReaderMatchesPrefixCodesAndKeepsNoBitsOfAnEarlierBlock) {
  // "1", "01" and "001"; "000" starts no code.
  const PrefixCode codes[] = {{0b1, 1}, {0b01, 2}, {0b001, 3}};
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
    std::vector<int> values;  // codes read before the error
    const char* error;        // nullptr: none
  };
  const Case cases[] = {
      {"every code, then the data ends inside one", {0b10100100}, {0, 1, 2}, "Not enought data at  RMBitStream::Get"},
      {"no code before the data ends", {0b00000001}, {}, "Not enought data at  RMBitStream::Get"},
      {"codes across a byte boundary", {0b00100100, 0b11111111}, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0},
       "Not enought data at  RMBitStream::Get"},
      {"sixteen bits matching nothing", {0, 0, 0x80}, {}, "Invalid code at RMBitStream::getCode"},
  };
  for (const Case& c : cases) {
    RMBitStream r;
    ASSERT_TRUE(r.open(c.data.data(), static_cast<int32_t>(c.data.size())));
    std::vector<int> values;
    std::string error;
    try {
      // Ends only by an exception, so each case must finish in an error.
      for (;;) values.push_back(r.getCode(codes, 3));
    } catch (const Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(values, c.values) << c.label;
    EXPECT_EQ(error, c.error) << c.label;
  }
  // Of sixteen zero bits nothing matched: they are consumed, the rest stays.
  const uint8_t zeros[] = {0, 0, 0x80};
  RMBitStream r;
  ASSERT_TRUE(r.open(zeros, 3));
  EXPECT_THROW(r.getCode(codes, 3), Exception);
  // An invalid code leaves the reader usable, unlike running out of data: the next bit is the
  // leading 1 of 0x80, which is code 0.
  EXPECT_TRUE(r.isOk());
  EXPECT_EQ(r.getCode(codes, 3), 0);

  // A reader used again for a shorter block sees zeros after its end, not
  // the earlier block's bits.
  const uint8_t ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t shorter[] = {0xF2};
  ASSERT_TRUE(r.open(ones, 4));
  ASSERT_TRUE(r.open(shorter, 1));
  EXPECT_EQ(r.get(4), 0xFu);
  // After 1111 the byte 0xF2 has 0010 left; eight zeros fill the peek up to 0x200.
  EXPECT_EQ(r.peek(12), 0x200u);
  EXPECT_EQ(r.getCode(codes, 3), 2);
  EXPECT_THROW(r.getCode(codes, 3), Exception);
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
    // Shifting a 32-bit one by 32 is undefined, so full-width values skip the mask. The others are
    // cut to n bits to equal what get returns.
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
