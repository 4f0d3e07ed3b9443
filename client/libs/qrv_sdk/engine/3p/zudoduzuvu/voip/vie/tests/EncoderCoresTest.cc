// Encoders learn the processors the process may run on, not the machine's.
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <vector>

#include "voip/voe/WebRtcGuard.h"

#include "api/video/i420_buffer.h"
#include "api/video_codecs/video_encoder.h"
#include "api/video_codecs/video_encoder_factory.h"
#include "voip/vie/EncoderCores.h"

namespace {

struct Seen {
  // Stays -1 unless InitEncode arrives, a value that matches no expected count in the cases below.
  int cores = -1;
  size_t payload = 0;
  int encodes = 0;
};

// Writes what it is given into a Seen owned by the test, since the test holds the encoder only
// through the VideoEncoder interface. The Seen must outlive it.
class RecordingEncoder : public webrtc::VideoEncoder {
 public:
  explicit RecordingEncoder(Seen& seen) : m_seen(seen) {}
  int InitEncode(const webrtc::VideoCodec*, const Settings& settings) override {
    m_seen.cores = settings.number_of_cores;
    m_seen.payload = settings.max_payload_size;
    return 0;
  }
  int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  int32_t Encode(const webrtc::VideoFrame&, const std::vector<webrtc::VideoFrameType>*) override {
    ++m_seen.encodes;
    // A distinctive non-zero result, so the test can tell that it comes from this encoder and not
    // from a default of 0.
    return 7;
  }
  void SetRates(const RateControlParameters&) override {}

 private:
  Seen& m_seen;
};

class RecordingFactory : public webrtc::VideoEncoderFactory {
 public:
  explicit RecordingFactory(Seen& seen) : m_seen(seen) {}
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override {
    return {webrtc::SdpVideoFormat("VP8")};
  }
  std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat& format) override {
    if (format.name != "VP8") return nullptr;
    return std::make_unique<RecordingEncoder>(m_seen);
  }

 private:
  Seen& m_seen;
};

TEST(EncoderCores, EncodersGetTheFewerOfTheMachinesAndTheAllowedProcessors) {
  struct Case {
    int reported;  // what the media engine passes
    int allowed;   // what the process may use; 0 unknown
    int expected;
  };
  // The smaller number wins whichever side it is on: {8, 2} and {2, 8} both give 2. With 0 allowed
  // the reported 8 stands, where a plain minimum would give 0.
  const Case cases[] = {{8, 2, 2}, {8, 1, 1}, {2, 8, 2}, {4, 4, 4}, {8, 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reported " << c.reported << ", allowed " << c.allowed);
    // Declared before the factory and the encoder, which refer to it, so it is destroyed after
    // them.
    Seen seen;
    auto factory = gn::ViE::limitEncoderCores(std::make_unique<RecordingFactory>(seen), [&c] { return c.allowed; });
    EXPECT_EQ(factory->GetSupportedFormats().size(), 1u);
    // The recording factory's refusal has to come back as null, not as an encoder wrapped around
    // nothing.
    EXPECT_EQ(factory->CreateVideoEncoder(webrtc::SdpVideoFormat("H264")), nullptr);
    auto encoder = factory->CreateVideoEncoder(webrtc::SdpVideoFormat("VP8"));
    ASSERT_NE(encoder, nullptr);
    webrtc::VideoCodec codec;
    ASSERT_EQ(encoder->InitEncode(&codec, webrtc::VideoEncoder::Settings(
                                              webrtc::VideoEncoder::Capabilities(false), c.reported, 1200)),
              0);
    EXPECT_EQ(seen.cores, c.expected);
    // Limiting the cores must leave the other settings as they were passed.
    EXPECT_EQ(seen.payload, 1200u);
    const std::vector<webrtc::VideoFrameType> types{webrtc::VideoFrameType::kVideoFrameKey};
    EXPECT_EQ(encoder->Encode(webrtc::VideoFrame::Builder()
                                  .set_video_frame_buffer(webrtc::I420Buffer::Create(16, 16))
                                  .build(),
                              &types),
              7);
    EXPECT_EQ(seen.encodes, 1);
  }
}

TEST(EncoderCores, AllowedProcessorsFollowTheThreadsAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(gn::ViE::allowedProcessors(), CPU_COUNT(&all));
  // The lowest allowed processor, as 0 may be outside the mask: with {2, 3} allowed this ends at
  // 2.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  int seen = -1;
  // Pid 0 means the calling thread, so narrowing the mask on a thread of its own leaves the test
  // runner's affinity alone.
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // If pinning fails, seen keeps its -1 and the check after the join fails.
    if (sched_setaffinity(0, sizeof one, &one) == 0) seen = gn::ViE::allowedProcessors();
  });
  pinned.join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
