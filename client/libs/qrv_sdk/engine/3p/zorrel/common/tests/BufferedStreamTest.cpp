/*
 * Drives a buffered protocol through a fake stream instead of a socket. SetUp ties a fresh Frames
 * to a FakeStream and connects them; each deliver() then plays one read, and process() eats whole
 * 4-byte frames and names the count it wants next. The tests look at what stays buffered, whether
 * another read was requested, and how the buffer grows or fails at its maximum.
 */
#include "common/BufferedStream.h"

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "qrv_test/StreamFakes.h"
#include "common/Exception.h"

namespace buffered_stream_test {

// Consumes whole 4-byte frames and asks for `wanted` bytes next.
class Frames : public Protocols::BufferedStream {
 public:
  Frames(uint32_t capacity, uint32_t max) : BufferedStream(capacity, max) {}
  uint32_t process(const uint8_t* data, uint32_t count) override {
    ++calls;
    // Rounds down to whole frames: for 6 bytes, 6 / 4 * 4 = 4, so two bytes stay for the next
    // call.
    const uint32_t n = count / 4 * 4;
    frames.append(reinterpret_cast<const char*>(data), n);
    // Set before the hold return, so that a call which consumes nothing still says how much it
    // waits for.
    m_wanted = nextWanted;
    if (hold) return 0;
    return claim ? claim : n;
  }
  std::string frames;
  uint32_t nextWanted = 4;
  uint32_t claim = 0;
  bool hold = false;
  int calls = 0;
};

class BufferedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Capacity 8 and maximum 64 are the figures the growth tests count from.
    frames = new Frames(8, 64);
    stream = std::make_shared<qrv_test::FakeStream>(loop, frames);
    stream->connect();
  }
  std::string buffered() const {
    return std::string(reinterpret_cast<const char*>(frames->buffer().data()), frames->buffer().size());
  }
  qrv_test::ScopedCapture log{Log::PNC};
  ASIO::EventLoop loop;
  Frames* frames = nullptr;
  std::shared_ptr<qrv_test::FakeStream> stream;
};

TEST_F(BufferedStreamTest, KeepsAPartialFrameAtTheStartForTheNextRead) {
  ASSERT_TRUE(stream->deliver("abcdef"));
  EXPECT_EQ(frames->frames, "abcd");
  EXPECT_EQ(buffered(), "ef");
  ASSERT_TRUE(stream->deliver("gh"));
  EXPECT_EQ(frames->frames, "abcdefgh");
  EXPECT_EQ(buffered(), "");
  EXPECT_TRUE(stream->hasRequest());
}

TEST_F(BufferedStreamTest, GrowsForTheWantedCountUpToItsMaximum) {
  frames->nextWanted = 40;
  ASSERT_TRUE(stream->deliver("ab"));
  // Room is the pending read's size plus the bytes already held: with "ab" kept, the read must
  // offer at least 38.
  EXPECT_GE(stream->requestSize() + frames->buffer().size(), 40u) << "room for the wanted count";
  // A second SetUp swaps in a new protocol and stream, so the 65-byte case doesn't start from the
  // buffer grown for 40.
  SetUp();
  frames->nextWanted = 65;
  try {
    stream->deliver("ab");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "BufferedStream::onDataReceived() - waiting for 65 bytes, but max allowed buffer is 64");
  }
}

TEST_F(BufferedStreamTest, AFullBufferGrowsByAQuarterUntilItsMaximum) {
  frames->hold = true;  // consumes nothing, so every byte stays buffered
  frames->nextWanted = 1;
  std::vector<uint32_t> capacities;
  try {
    for (int i = 0; i < 20; ++i) {
      // Filling exactly the requested size leaves the buffer full after every delivery.
      ASSERT_TRUE(stream->deliver(std::string(stream->requestSize(), 'q')));
      capacities.push_back(frames->buffer().capacity());
    }
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "BSProtocol::onDataReceived() - read buffer is full (78 bytes) (wait for 1 bytes)");
  }
  // The last step may pass the maximum; the next full buffer then fails.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{10, 12, 15, 18, 22, 27, 33, 41, 51, 63, 78}));
}

TEST_F(BufferedStreamTest, StopsReadingOnRequestAndHandsUnreadBytesOn) {
  frames->nextWanted = Protocols::BufferedStream::kStopReading;
  ASSERT_TRUE(stream->deliver("abcdxy"));
  EXPECT_FALSE(stream->hasRequest());
  EXPECT_EQ(buffered(), "xy");
  // Detaching gives the two unconsumed bytes back to the stream, where whoever reads next can pick
  // them up.
  frames->onStreamDetached(stream.get());
  EXPECT_EQ(frames->getStream(), nullptr);
  uint8_t out[8];
  ASSERT_EQ(stream->takeReturnedData(out, sizeof out), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 2), "xy");

  // Everything consumed and a stop asked for: no further read either.
  SetUp();
  frames->nextWanted = Protocols::BufferedStream::kStopReading;
  ASSERT_TRUE(stream->deliver("abcd"));
  EXPECT_FALSE(stream->hasRequest());
}

TEST_F(BufferedStreamTest, AProcessClaimingTooMuchFailsTheRead) {
  // Only 4 bytes are buffered, so a claim of 100 can't be honoured.
  frames->claim = 100;
  EXPECT_THROW(stream->deliver("abcd"), Exception);
}

}  // namespace buffered_stream_test
