// The capture thread (queue bound, order, duplicates, scaling, restart and
// an immediate stop) and the send stream's layer configuration.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "api/video/i420_buffer.h"
#include "voip/vie/Capturer.h"
#include "voip/vie/StreamConfig.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace {

using gn::ViE::Capturer;
using Size = std::pair<int32_t, int32_t>;

// Pushes time-stamped frames through the capturer into an owner that records them and can hold the
// capture thread, then checks the layer settings built for the send stream. OnFrame on the
// capturer queues a frame, the capture thread passes it to the owner's OnFrame, and the size
// report arrives separately and before that. Blocking the owner makes the thread's position known,
// so the tests can fill the queue or stop in the middle of a delivery without relying on timing.
// The layer tests use no threads and compare the filled configuration with tables.
webrtc::VideoFrame frameAt(int64_t timestampUs, int width = 64, int height = 48) {
  return webrtc::VideoFrame::Builder()
      .set_video_frame_buffer(webrtc::I420Buffer::Create(width, height))
      .set_timestamp_us(timestampUs)
      .build();
}

// Records what reaches the send path; can hold the capture thread inside the
// frame entry until released.
class RecordingOwner : public Capturer::Owner {
 public:
  // The frame is recorded and announced before the wait, so waitFor returns while the capture
  // thread is still held here. The wait gives up the mutex, which lets the test read the records
  // and lift the block.
  void OnFrame(const webrtc::VideoFrame& frame) override {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_delivered.push_back(frame.timestamp_us());
    m_sizesAtDelivery.push_back(m_sizes.size());
    m_changed.notify_all();
    m_changed.wait(guard, [this] { return !m_blocked; });
  }
  void onCapturedFrameSizes(Size source, Size scaled) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sizes.push_back({source, scaled});
  }
  void block(bool blocked) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_blocked = blocked;
    // Wakes a capture thread held in OnFrame; a waitFor that wakes as well checks its count again
    // and goes on waiting.
    m_changed.notify_all();
  }
  // Has no time limit: a frame that never arrives hangs the test. More frames than asked for also
  // satisfy it.
  void waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait(guard, [&] { return m_delivered.size() >= count; });
  }
  std::vector<int64_t> delivered() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_delivered;
  }
  std::vector<std::pair<Size, Size>> sizes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sizes;
  }
  // How many size reports had arrived when each frame was delivered.
  std::vector<size_t> sizesAtDelivery() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sizesAtDelivery;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_blocked = false;
  std::vector<int64_t> m_delivered;
  std::vector<std::pair<Size, Size>> m_sizes;
  std::vector<size_t> m_sizesAtDelivery;
};

TEST(Capturer, KeepsTheTwoNewestFramesWhileTheSendPathIsBlocked) {
  RecordingOwner owner;
  Capturer capturer(&owner);
  capturer.start();
  // Must come before the first frame, or the thread could finish with frame 100 and take 200 as
  // well.
  owner.block(true);
  capturer.OnFrame(frameAt(100));
  owner.waitFor(1);  // the thread now sits in the send path with frame 100
  capturer.OnFrame(frameAt(200));
  capturer.OnFrame(frameAt(300));
  // The queue holds two frames, so 400 pushes out 200, the oldest, and 300 and 400 remain.
  capturer.OnFrame(frameAt(400));
  capturer.OnFrame(frameAt(400));  // same time stamp: dropped, not counted
  owner.block(false);
  // Three deliveries are expected: the held frame 100 and the two queued ones.
  owner.waitFor(3);
  capturer.stop();
  EXPECT_EQ(owner.delivered(), (std::vector<int64_t>{100, 300, 400}));
  // Five frames went in and four were reported: the pushed-out 200 had its sizes reported on
  // arrival, the repeated 400 did not.
  EXPECT_EQ(owner.sizes().size(), 4u);
}

TEST(Capturer, ScalesAndReportsBothSizes) {
  RecordingOwner owner;
  Capturer capturer(&owner);
  capturer.start();
  capturer.OnFrame(frameAt(1, 640, 480));
  // Affects only frames that arrive later. Frame 1 is reported with scaled size 0 x 0, meaning not
  // scaled; frame 2 becomes 640 * 0.5 = 320 by 240.
  capturer.setScale(0.5f);
  capturer.OnFrame(frameAt(2, 640, 480));
  owner.waitFor(2);
  capturer.stop();
  const auto sizes = owner.sizes();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], std::make_pair(Size{640, 480}, Size{0, 0}));
  EXPECT_EQ(sizes[1], std::make_pair(Size{640, 480}, Size{320, 240}));
  // A frame's sizes are known before the send path sees the frame (it tells
  // a scaled picture by them).
  const auto seen = owner.sizesAtDelivery();
  ASSERT_EQ(seen.size(), 2u);
  // At least one and not exactly one, because the second frame's report may come in before the
  // thread delivers the first frame.
  EXPECT_GE(seen[0], 1u);
  EXPECT_EQ(seen[1], 2u);
}

TEST(Capturer, DropsFramesWhileStoppedAndDeliversQueuedOnesAfterRestart) {
  RecordingOwner owner;
  Capturer capturer(&owner);
  // Frame 10 is refused rather than kept for later: it appears in none of the lists below.
  capturer.OnFrame(frameAt(10));  // not running yet
  capturer.start();
  owner.block(true);
  capturer.OnFrame(frameAt(20));
  owner.waitFor(1);
  capturer.OnFrame(frameAt(30));
  capturer.OnFrame(frameAt(40));
  // Stop while the thread is inside the send path; the two queued frames stay.
  std::thread stopper([&] { capturer.stop(); });
  while (capturer.isRunning()) std::this_thread::yield();
  // The block is lifted only after isRunning has turned false, so the thread sees the stop when it
  // leaves frame 20 and does not go on to 30. stop runs on a helper thread so that this one is
  // free to do that.
  owner.block(false);
  stopper.join();
  capturer.OnFrame(frameAt(50));  // stopped: dropped
  EXPECT_EQ(owner.delivered(), (std::vector<int64_t>{20}));
  // No new frame is given here; the two queued before the stop must arrive by themselves and in
  // order.
  capturer.start();
  owner.waitFor(3);
  EXPECT_EQ(owner.delivered(), (std::vector<int64_t>{20, 30, 40}));
  // 35 is compared with 40, the last queued time stamp, so the order check holds across the
  // restart.
  capturer.OnFrame(frameAt(35));  // not later than the last queued frame
  capturer.OnFrame(frameAt(60));
  owner.waitFor(4);
  capturer.stop();
  EXPECT_EQ(owner.delivered(), (std::vector<int64_t>{20, 30, 40, 60}));
}

TEST(Capturer, StopRightAfterStartReturnsAndASecondStartIsRefused) {
  RecordingOwner owner;
  Capturer capturer(&owner);
  // Where stop meets the starting thread differs from round to round; fifty rounds make it likely
  // that a hang would show.
  for (int i = 0; i < 50; ++i) {
    capturer.start();
    capturer.stop();
  }
  capturer.start();
  // The refused start leaves the running thread alone, and the stop below still ends it.
  EXPECT_THROW(capturer.start(), gn::VoIPException);
  capturer.stop();
  capturer.stop();  // no thread: nothing
}

// ---- layers ----

struct LayerCase {
  const char* what;
  gn::ViE::EncoderFormat format;
  // Bit 0 asks for the full-size layer, bit 1 for 360p and bit 2 for 180p, so 6 means both lower
  // ones.
  uint32_t flows;
  // per layer: width, height, fps, min, max (kbit/s), SSRC source type
  std::vector<std::vector<int32_t>> layers;
};

// The rates set here, 30 fps and 500 to 700 kbit/s, come back in the top layer; the lower layers
// have fixed rates of their own.
gn::ViE::EncoderFormat format(int32_t w, int32_t h, int32_t rotation = 0) {
  gn::ViE::EncoderFormat f;
  f.width = w;
  f.height = h;
  f.fps = 30;
  f.minKbps = 500;
  f.maxKbps = 700;
  f.rotation = rotation;
  return f;
}

TEST(StreamConfig, LayersFollowTheFlowsMask) {
  const uint32_t base = 0x00ABCD00;
  // Layers are listed from the smallest up, whatever the bit order. From 1280 x 720 the middle
  // layer is half the size and the low one a quarter, while a 640 x 360 source already fits the
  // middle layer and is not halved again. Portrait input keeps its orientation.
  const std::vector<LayerCase> cases = {
      {"top only", format(1280, 720), 1, {{1280, 720, 30, 500, 700, 3}}},
      {"both lower", format(1280, 720), 6, {{320, 180, 30, 120, 240, 12}, {640, 360, 30, 250, 400, 9}}},
      {"all three",
       format(1280, 720),
       7,
       {{320, 180, 30, 120, 240, 12}, {640, 360, 30, 250, 400, 9}, {1280, 720, 30, 500, 700, 3}}},
      {"small format keeps its size", format(640, 360), 2, {{640, 360, 30, 250, 400, 9}}},
      {"portrait", format(720, 1280, 90), 6, {{180, 320, 30, 120, 240, 12}, {360, 640, 30, 250, 400, 9}}},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.what);
    webrtc::VideoSendStream::Config config(nullptr);
    webrtc::VideoEncoderConfig encoder;
    gn::ViE::buildSendStreamConfig(c.format, c.flows, base, nullptr, nullptr, nullptr, config, encoder);
    // Both lengths are asserted before the loop, because it indexes the two lists with the same i.
    ASSERT_EQ(encoder.simulcast_layers.size(), c.layers.size());
    ASSERT_EQ(config.rtp.ssrcs.size(), c.layers.size());
    EXPECT_EQ(encoder.number_of_streams, c.layers.size());
    for (size_t i = 0; i < c.layers.size(); ++i) {
      const webrtc::VideoStream& s = encoder.simulcast_layers[i];
      const auto& want = c.layers[i];
      EXPECT_EQ(s.width, static_cast<size_t>(want[0]));
      EXPECT_EQ(s.height, static_cast<size_t>(want[1]));
      EXPECT_EQ(s.max_framerate, want[2]);
      EXPECT_EQ(s.min_bitrate_bps, want[3] * 1000);
      // Target and maximum are the same value, so want[4] is checked twice; the table is in kbit/s
      // and the configuration in bit/s.
      EXPECT_EQ(s.target_bitrate_bps, want[4] * 1000);
      EXPECT_EQ(s.max_bitrate_bps, want[4] * 1000);
      EXPECT_EQ(s.max_qp, 56);
      EXPECT_EQ(s.bitrate_priority, 1.0);
      EXPECT_TRUE(s.active);
      EXPECT_FALSE(s.num_temporal_layers.has_value());
      // The source type fills the top four bits: 12 gives 0xC0ABCD00, which is stored byte-swapped
      // as 0x00CDABC0. The cast matters, since 12 << 28 does not fit a signed 32-bit value.
      const uint32_t ssrc = (static_cast<uint32_t>(want[5]) << 28) | base;
      EXPECT_EQ(config.rtp.ssrcs[i], __builtin_bswap32(ssrc));
    }
  }
}

TEST(StreamConfig, RtpAndEncoderSettingsAndTheFactoryAnswerTheSameLayers) {
  webrtc::VideoSendStream::Config config(nullptr);
  webrtc::VideoEncoderConfig encoder;
  gn::ViE::EncoderFormat f = format(1280, 720);
  f.codec = gn::ViE::VideoCodec::VP9;
  gn::ViE::buildSendStreamConfig(f, 7, 0x100, nullptr, nullptr, nullptr, config, encoder);
  EXPECT_EQ(config.rtp.payload_name, "VP9");
  EXPECT_EQ(config.rtp.payload_type, 121);
  EXPECT_EQ(config.rtp.nack.rtp_history_ms, 5000);
  EXPECT_EQ(config.rtp.max_packet_size, 1200u);
  EXPECT_EQ(encoder.codec_type, webrtc::kVideoCodecVP9);
  EXPECT_EQ(encoder.video_format.name, "VP9");
  EXPECT_EQ(encoder.content_type, webrtc::VideoEncoderConfig::ContentType::kRealtimeVideo);
  // 2 x (240 + 400 + 700) kbit/s in bit/s.
  EXPECT_EQ(encoder.max_bitrate_bps, 2 * (240 + 400 + 700) * 1000);
  ASSERT_TRUE(encoder.video_stream_factory);
  // The factory must ignore the size it is asked for: a 16 x 16 and a 1920 x 1080 request both
  // return the three layers configured for 1280 x 720.
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{16, 16}, std::pair{1920, 1080}}) {
    const auto streams = encoder.video_stream_factory->CreateEncoderStreams(w, h, encoder);
    ASSERT_EQ(streams.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(streams[i].width, encoder.simulcast_layers[i].width);
      EXPECT_EQ(streams[i].height, encoder.simulcast_layers[i].height);
      EXPECT_EQ(streams[i].max_bitrate_bps, encoder.simulcast_layers[i].max_bitrate_bps);
    }
  }
}

}  // namespace
