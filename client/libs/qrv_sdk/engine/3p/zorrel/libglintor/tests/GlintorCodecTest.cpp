#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gncodec/CodecSettings.h"
#include "libglintor/GlintorDecoder.h"
#include "libglintor/GlintorEncoder.h"
#include "libglintor/tests/ScreenSequence.h"
#include "libnode/GNStream.h"

namespace Glintor {
namespace {

using testing::Scene;
using testing::ScreenSequence;

// Keeps every message the encoder sends, in order: the header as kind 1,
// blocks gathered below 2000 bytes as kind 8 and the frame's last batch as
// kind 9, as a screen stream carries them.
class RecordingStream : public DP::GNStream {
 public:
  struct Message {
    uint16_t kind;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> messages;

  RecordingStream() : GNStream(0, 0, 0) {}
  const char* getName() override { return "recording"; }
  uint32_t getDelay() override { return 0; }
  uint32_t getFramesSent() override { return 0; }
  bool hasReadySubscribers() override { return true; }
  bool hasMeta() override { return !messages.empty(); }
  void sendMeta(const void* data, uint32_t size) override { keep(1, data, size); }
  void addBlock(uint32_t blockNumber, const void* data, uint32_t size) override {
    if (!m_batch.empty() && m_batch.size() + size + 4 >= 2000) flush(8);
    for (uint32_t v : {blockNumber, size}) {
      m_batch.push_back(static_cast<uint8_t>(v));
      m_batch.push_back(static_cast<uint8_t>(v >> 8));
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_batch.insert(m_batch.end(), bytes, bytes + size);
  }
  bool endFrame() override {
    if (m_batch.empty()) return false;
    flush(9);
    return true;
  }
  void sendRing(const void*, uint32_t) override {}
  void sendKeyed(const void*, uint32_t, uint32_t) override {}
  void sendLatest(const void*, uint32_t) override {}
  void sendRData(uint32_t, uint32_t, const void*, uint32_t, bool) override {}
  void resetReader() override {}
  DP::StrmDataImpl* getData() override { return nullptr; }
  DP::StrmRDataImpl* getRData() override { return nullptr; }

 private:
  void keep(uint16_t kind, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    messages.push_back({kind, std::vector<uint8_t>(bytes, bytes + size)});
  }
  void flush(uint16_t kind) {
    keep(kind, m_batch.data(), static_cast<uint32_t>(m_batch.size()));
    m_batch.clear();
  }
  std::vector<uint8_t> m_batch;
};

std::vector<uint32_t> depthReduced(const std::vector<uint32_t>& px, int depth) {
  // Whole screens of pixels: each channel through a table of its 256 values.
  uint32_t reduced[256];
  for (uint32_t v = 0; v < 256; ++v) reduced[v] = std::min<uint32_t>(255, (v >> (8 - depth)) << (8 - depth));
  std::vector<uint32_t> out(px.size());
  const uint32_t* in = px.data();
  uint32_t* to = out.data();
  for (size_t i = 0, n = px.size(); i < n; ++i) {
    const uint32_t p = in[i];
    if ((p >> 24) == 0) continue;
    uint32_t r = 0xFF000000u | reduced[(p >> 16) & 0xFF] << 16 | reduced[(p >> 8) & 0xFF] << 8 | reduced[p & 0xFF];
    // Opaque black travels as the value 1.
    if (r == 0xFF000000u) r |= std::min<uint32_t>(255, 1u << (8 - depth));
    to[i] = r;
  }
  return out;
}

size_t feed(Decoder& decoder, RecordingStream& stream, size_t from) {
  for (; from < stream.messages.size(); ++from) {
    const auto& m = stream.messages[from];
    decoder.onData(m.kind, m.bytes.data(), m.bytes.size());
  }
  return from;
}

// Restores the process-wide compare mode after a test.
struct CompareMode {
  explicit CompareMode(int mode) : saved(gn::codecSettings().compareMode.exchange(mode)) {}
  ~CompareMode() { gn::codecSettings().compareMode.store(saved); }
  int saved;
};

// Compare mode 5 sees exactly the changes that survive a 5-bit depth, so
// every frame comes back whole.
TEST(GlintorCodec, FullHdSequencesComeBackAsTheDepthReducedFrames) {
  constexpr int kW = 1920, kH = 1080;
  constexpr int kFrames = 2;
  CompareMode mode(5);
  for (Scene scene : {Scene::Typing, Scene::Scroll, Scene::Drag, Scene::MovingRegion, Scene::Slides, Scene::Idle}) {
    ScreenSequence sequence(scene, kW, kH, 5);
    RecordingStream stream;
    int64_t now = 0;
    Encoder encoder(5, -1, [&] { return now; });
    encoder.attach(&stream);
    Decoder decoder;
    size_t fed = 0;
    int withBlocks = 0;
    for (int n = 0; n < kFrames; ++n) {
      now += 40;
      const auto& picture = sequence.frame(n);
      encoder.encode(picture.data(), kW * 4, kW, kH, true, false);
      if (std::any_of(stream.messages.begin() + fed, stream.messages.end(), [](const auto& m) { return m.kind != 1; }))
        ++withBlocks;
      fed = feed(decoder, stream, fed);
      ASSERT_TRUE(decoder.frameComplete()) << testing::sceneName(scene);
      ASSERT_EQ(decoder.width(), kW);
      ASSERT_EQ(decoder.stride(), kW * 4);
      const std::vector<uint32_t> image(decoder.image(), decoder.image() + kW * kH);
      const auto expected = depthReduced(picture, 5);
      const bool same = std::memcmp(image.data(), expected.data(), image.size() * sizeof(uint32_t)) == 0;
      const auto diff = same ? std::make_pair(image.end(), expected.end())
                             : std::mismatch(image.begin(), image.end(), expected.begin());
      ASSERT_TRUE(diff.first == image.end()) << testing::sceneName(scene) << " frame " << n << " differs at "
                                             << (diff.first - image.begin()) << ": " << std::hex << *diff.first
                                             << " instead of " << *diff.second;
      EXPECT_EQ(decoder.content(), (gn::ScreenRect{0, 0, kW, kH}));
    }
    // One header (u32 length 24, the header, 12 zero bytes), batches below
    // 2000 bytes, one end of frame per picture that changed blocks (an
    // unchanged picture sends nothing).
    ASSERT_EQ(stream.messages[0].kind, 1);
    ASSERT_EQ(stream.messages[0].bytes.size(), 40u);
    EXPECT_EQ(stream.messages[0].bytes[0], 24);
    EXPECT_EQ(std::vector<uint8_t>(stream.messages[0].bytes.begin() + 28, stream.messages[0].bytes.end()),
              std::vector<uint8_t>(12, 0));
    int ends = 0;
    for (const auto& m : stream.messages) {
      if (m.kind == 9) ++ends;
      if (m.kind == 8) {
        EXPECT_LT(m.bytes.size(), 2000u);
      }
    }
    EXPECT_EQ(ends, withBlocks) << testing::sceneName(scene);
    EXPECT_GE(withBlocks, 1) << "the first picture sends every block";
    EXPECT_EQ(encoder.stats().encodes, static_cast<uint64_t>(kFrames));
    EXPECT_EQ(encoder.stats().framesEnded, static_cast<uint64_t>(withBlocks));
  }
}

TEST(GlintorCodec, LateReceiverGetsEverythingOnResendAndSizeChangesSendANewHeader) {
  CompareMode mode(1);
  ScreenSequence sequence(Scene::Drag, 640, 480, 9);
  RecordingStream stream;
  Encoder encoder(6, -1);
  encoder.attach(&stream);
  for (int n = 0; n < 3; ++n) encoder.encode(sequence.frame(n).data(), 640 * 4, 640, 480, true, false);
  const size_t before = stream.messages.size();
  encoder.resend();
  Decoder late;
  for (size_t i = before; i < stream.messages.size(); ++i)
    late.onData(stream.messages[i].kind, stream.messages[i].bytes.data(), stream.messages[i].bytes.size());
  ASSERT_TRUE(late.frameComplete());
  EXPECT_TRUE(std::vector<uint32_t>(late.image(), late.image() + 640 * 480) == depthReduced(sequence.frame(2), 6));

  // A new size: a fresh encoder, a new header, every block again.
  ScreenSequence small(Scene::Typing, 200, 100, 3);
  const size_t mark = stream.messages.size();
  encoder.encode(small.frame(0).data(), 200 * 4, 200, 100, true, false);
  ASSERT_EQ(stream.messages[mark].kind, 1);
  feed(late, stream, mark);
  EXPECT_EQ(late.width(), 200);
  EXPECT_TRUE(std::vector<uint32_t>(late.image(), late.image() + 200 * 100) == depthReduced(small.frame(0), 6));
}

TEST(GlintorCodec, DecoderRefusesWhatItCannotUse) {
  Decoder decoder;
  const uint8_t blocks[] = {0, 0, 1, 0, 0x00};
  EXPECT_FALSE(decoder.onData(9, blocks, sizeof blocks));  // no header yet
  EXPECT_FALSE(decoder.ready());
  EXPECT_FALSE(decoder.onData(3, blocks, sizeof blocks));

  // A header whose length runs past the message, or one without a width.
  const uint8_t longer[] = {30, 0, 0, 0, 1, 0, 10, 0};
  decoder.onData(1, longer, sizeof longer);
  EXPECT_FALSE(decoder.ready());
  const uint8_t noWidth[] = {8, 0, 0, 0, 2, 0, 10, 0, 3, 0, 32, 0};
  decoder.onData(1, noWidth, sizeof noWidth);
  EXPECT_FALSE(decoder.ready());

  const uint8_t header[] = {16, 0, 0, 0, 1, 0, 40, 0, 2, 0, 8, 0, 3, 0, 32, 0, 5, 0, 8, 0};
  decoder.onData(1, header, sizeof header);
  ASSERT_TRUE(decoder.ready());
  EXPECT_EQ(decoder.changedRects().size(), 1u);
  // Entries cut short, a block number beyond the grid, an undecodable block:
  // each is dropped and the frame still ends.
  const uint8_t damaged[] = {5, 0, 2, 0, 0xFF, 0xFF, 1, 0, 40, 0, 0xFF};
  EXPECT_TRUE(decoder.onData(9, damaged, sizeof damaged));
  EXPECT_TRUE(decoder.onData(9, nullptr, 0));
}

}  // namespace
}  // namespace Glintor
