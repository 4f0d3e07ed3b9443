// A channel, a hand-driven tick and a render stream for the render tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "qrv_test/LogCapture.h"
#include "voip/vie/RenderStream.h"
#include "voip/vie/Renderer.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"
#include "qrv_test/Eventually.h"

namespace render_test {

// The tick fires only when the test says so.
class ManualTicker : public gn::ViE::Renderer::Ticker {
 public:
  // Shared by the ticker, which the renderer owns, and the channel, through which a test fires
  // ticks and reads the periods. Shared ownership keeps it valid whichever of them goes first.
  struct State {
    std::function<void()> fire;
    std::vector<uint32_t> periods;
    int cancels = 0;
  };
  explicit ManualTicker(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  void arm(uint32_t periodMs, std::function<void()> fire) override {
    // Every arm is logged, but only the newest callback is kept, so at most one tick is pending.
    m_state->periods.push_back(periodMs);
    m_state->fire = std::move(fire);
  }
  void cancel() override {
    ++m_state->cancels;
    m_state->fire = nullptr;
  }

 private:
  std::shared_ptr<State> m_state;
};

class TestChannel : public gn::ViE::Channel {
 public:
  explicit TestChannel(uint32_t peerId = 0, bool mirroring = false) : peerId(peerId), mirroring(mirroring) {
    // The field tick has a default initializer and so exists before this body runs; the ticker and
    // the channel then share one state. The renderer gets a plain pointer to this channel.
    renderer_ = std::make_shared<gn::ViE::Renderer>(this, std::make_unique<ManualTicker>(tick));
  }
  void setup(const gn::ViE::VideoStartParams&) override {}
  void updatePresenters(const gn::ParticipantInfo&) override {}
  int32_t renderedStreams(gn::ViE::Streams&) override { return 0; }
  uint32_t channelId() const override { return 7; }
  std::shared_ptr<gn::ViE::Renderer> renderer() const override { return renderer_; }
  uint32_t ownPeerId() const override { return peerId; }
  bool selfMirroring() const override { return mirroring; }
  void onFramesReady() override { ++framesReady; }
  // Fires the armed tick; false when none is armed.
  bool fireTick() {
    // The callback is taken out and the slot cleared before the call, because the callback may arm
    // the next tick in the same slot. Clearing it afterwards would wipe out that new tick.
    auto fire = tick->fire;
    tick->fire = nullptr;
    if (!fire) return false;
    fire();
    return true;
  }

  uint32_t peerId;
  bool mirroring;
  std::shared_ptr<ManualTicker::State> tick = std::make_shared<ManualTicker::State>();
  std::shared_ptr<gn::ViE::Renderer> renderer_;
  // Atomic because the engine's worker may count up while the test thread reads.
  std::atomic<int> framesReady{0};
};

class TestStream : public gn::ViE::RenderStream {
 public:
  TestStream(gn::ViE::Channel* channel, const gn::ViE::StreamInfo& info, gn::ViE::RateMeter::Clock clock = {})
      : RenderStream(channel, info, std::move(clock)) {}
  // A stream that goes out of scope gives up its frames without a call from the test, so the
  // engine scope has to outlive it.
  ~TestStream() { reset(); }
};

inline gn::ViE::StreamInfo streamInfo(uint32_t type, uint32_t owner, bool bss = false) {
  gn::ViE::StreamInfo info;
  // Gives each source type its own SSRC: type 1 gets 0x1001 and type 256 gets 0x1100.
  info.ssrc = 0x1000 + type;
  info.owner = owner;
  info.sourceType = type;
  info.bss = bss;
  return info;
}

// A picture whose luma row y holds the bytes (x + y + seed) & 0xFF.
inline webrtc::VideoFrame renderPicture(int width, int height, uint8_t seed = 0) {
  auto buffer = webrtc::I420Buffer::Create(width, height);
  webrtc::I420Buffer::SetBlack(buffer.get());
  // Pixels are addressed by stride, which may be wider than the picture. With seed 3 the pixel at
  // x = 2, y = 1 is 6; sums above 255 wrap around.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      buffer->MutableDataY()[y * buffer->StrideY() + x] = static_cast<uint8_t>(x + y + seed);
  return webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).set_timestamp_us(1).build();
}

// The process-wide engine the render streams take their frames from.
class EngineScope {
 public:
  EngineScope() {
    // An engine left by an earlier test is removed first, and the factory must be in place before
    // create asks for one.
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(
        [](const std::vector<std::string>&) { return std::make_shared<gn::ViE::Engine>(); });
    gn::ViE::Engine::create({});
  }
  ~EngineScope() {
    gn::ViE::Engine::destroy();
    // Cleared so that the factory does not carry over into later tests.
    gn::ViE::Engine::setFactory(nullptr);
  }
  size_t frames() const { return gn::ViE::Engine::instance()->renderFrameCount(); }
};

// Log lines that start with `prefix`.
inline size_t linesStartingWith(qrv_test::ScopedCapture& log, const std::string& prefix) {
  size_t n = 0;
  for (const auto& m : log->messages())
    if (m.rfind(prefix, 0) == 0) ++n;
  return n;
}

// Polls until the condition holds; false after the (generous) limit.
template <class Condition>
bool waitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // Looks every 10 ms and returns as soon as the condition holds, so the long limit costs time
  // only when a test fails.
  return qrv_test::eventually(condition, limit, std::chrono::milliseconds(10));
}

}  // namespace render_test
