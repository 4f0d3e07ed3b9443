/*
 * Feeds constant-valued microphone blocks through the transport and checks which block comes out
 * the other end. Each capture() call hands over one block; the transport combines it with what the
 * added devices supply, as mode and flag direct, and the recorder keeps the result for the
 * assertions. Because the inputs are constants, the output value tells which sources went in: 3000
 * is the microphone, 1000 the stereo device, 4000 their sum.
 */
#include "voe/CustomAudioTransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/audio_mixer/audio_mixer_impl.h"

namespace {

// Records what the audio state's transport would get.
class Downstream : public webrtc::AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t, size_t channels,
                                  uint32_t, uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
    this->channels = channels;
    auto* p = static_cast<const int16_t*>(samples);
    // Copied, so the test can still read the block after the call has returned.
    block.assign(p, p + samplesPerChannel * channels);
    ++calls;
    return 0;
  }
  int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t& out, int64_t*, int64_t*) override {
    out = 0;
    return 0;
  }
  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}

  size_t channels = 0;
  std::vector<int16_t> block;
  int calls = 0;
};

// A sharing device that records a constant in its own channel count.
class FakeDevice : public gn::VoE::ExternalCaptureDevice {
 public:
  explicit FakeDevice(size_t channels, int16_t value) : m_channels(channels), m_value(value) {}
  bool startRecording() override {
    ++starts;
    recording = true;
    return true;
  }
  bool isRecording() override { return recording; }
  // Ignores the requested channel count, so the base class prepares frames with as many channels
  // as getFrame() fills.
  void setFormat(int sampleRate, size_t) override { ExternalCaptureDevice::setFormat(sampleRate, m_channels); }
  webrtc::AudioFrame* getFrame(size_t samplesPerChannel) override {
    webrtc::AudioFrame* frame = ExternalCaptureDevice::getFrame(samplesPerChannel);
    if (!frame) return nullptr;
    int16_t* data = frame->mutable_data();
    for (size_t i = 0; i < samplesPerChannel * m_channels; ++i) data[i] = m_value;
    return frame;
  }

  bool recording = false;
  int starts = 0;

 private:
  size_t m_channels;
  int16_t m_value;
};

class CustomAudioTransportTest : public ::testing::Test {
 protected:
  // One 10 ms microphone block at 48 kHz, mono, all `value`.
  void capture(int16_t value = 3000) {
    // 48000 samples a second over 10 ms gives 480 samples.
    std::vector<int16_t> mic(480, value);
    uint32_t newLevel = 0;
    transport.RecordedDataIsAvailable(mic.data(), 480, 2, 1, 48000, 0, 0, 0, false, newLevel);
  }
  bool allEqual(int16_t value) const {
    for (int16_t s : downstream.block)
      if (s != value) return false;
    // An empty block fails, so a block that was never forwarded cannot pass as a match.
    return !downstream.block.empty();
  }

  rtc::scoped_refptr<webrtc::AudioMixer> mixer = webrtc::AudioMixerImpl::Create();
  Downstream downstream;
  // Declared last because it takes plain pointers to the mixer and the recorder: it is built after
  // them and destroyed before them.
  gn::VoE::CustomAudioTransport transport{mixer.get(), nullptr, &downstream};
};

TEST_F(CustomAudioTransportTest, MixModesChooseTheForwardedBlock) {
  auto device = std::make_shared<FakeDevice>(2, 1000);
  transport.addDevice(device, true);
  transport.addDevice(device, true);  // listed once
  struct Case {
    const char* label;
    int mode;
    bool flag;
    size_t channels;
    int16_t value;
  } cases[] = {
      {"mode 0: microphone and device mixed at min(channels, 2)", 0, false, 1, 4000},
      {"mode 1: the device's frame alone", 1, false, 2, 1000},
      {"mode 2: the microphone alone", 2, false, 1, 3000},
      {"mix flag: the microphone alone", 0, true, 1, 3000},
      {"mode 3: silence", 3, false, 1, 0},
  };
  // All rows share one transport, so each sets both mode and flag; otherwise the flag of the
  // fourth row would carry over into the fifth.
  for (const auto& c : cases) {
    transport.setMixMode(c.mode);
    transport.setMixFlag(c.flag);
    capture();
    EXPECT_EQ(downstream.channels, c.channels) << c.label;
    EXPECT_EQ(downstream.block.size(), 480 * c.channels) << c.label;
    EXPECT_TRUE(allEqual(c.value)) << c.label << ": first sample " << downstream.block.at(0);
  }
  EXPECT_EQ(device->starts, 1);
  // One block per row: silence is forwarded as a block too.
  EXPECT_EQ(downstream.calls, 5);
}

TEST_F(CustomAudioTransportTest, DevicesThatDoNotRecordOrAreRemovedAreLeftOut) {
  auto idle = std::make_shared<FakeDevice>(1, 500);
  transport.addDevice(idle, false);  // never started: not recording
  capture();
  // Mixing in the idle device would give 3500.
  EXPECT_TRUE(allEqual(3000));

  auto stereo = std::make_shared<FakeDevice>(2, 1000);
  transport.addDevice(stereo, true);
  capture();
  EXPECT_TRUE(allEqual(4000));
  // The fake's recording flag stays true after this, so the 3000 below comes from the removal, not
  // from a stopped device.
  transport.removeDevice(stereo);
  capture();
  EXPECT_TRUE(allEqual(3000));
  EXPECT_EQ(downstream.channels, 1u);
}

}  // namespace
