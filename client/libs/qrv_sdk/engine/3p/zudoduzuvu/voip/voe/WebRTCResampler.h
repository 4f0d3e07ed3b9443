// The media engine's push resampler behind a ring of 10 ms blocks: input
// arrives in any amount, output leaves in 10 ms blocks. Used by the file
// source and sound sharing.
//
// Threads: one thread uses a resampler.
#pragma once

#include "api/audio/audio_frame.h"
#include "common_audio/resampler/include/push_resampler.h"
#include "voe/AudioResampler.h"
#include "voe/AudioRingBuffer.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class WebRTCResampler : public AudioResampler {
 public:
  // Rates 8,000, 16,000, 32,000, 44,100, 48,000 or 96,000 Hz; 1, 2 or 4
  // channels. Throws gn::VoIPException for anything else and stays not ready
  // (a resampler that is not ready ignores input and produces nothing).
  void configure(int inputRate, int inputChannels, int outputRate, int outputChannels);

  void push(const void* data, uint32_t frames) override;
  bool process() override;
  const void* output() const override { return m_output.data(); }
  size_t outputBytes() const override { return size_t(m_outputChannels) * m_outputFrames * 2; }
  size_t outputFrames() const override { return m_outputFrames; }

  bool ready() const { return m_ready; }
  const AudioRingBuffer& ring() const { return m_ring; }

 private:
  bool m_ready = false;
  int m_inputRate = 0;
  size_t m_inputFrames = 0;  // per 10 ms
  size_t m_inputChannels = 0;
  size_t m_outputFrames = 0;  // per 10 ms
  size_t m_outputChannels = 0;
  webrtc::PushResampler<int16_t> m_resampler;
  webrtc::AudioFrame m_output;
  AudioRingBuffer m_ring;  // input frames, 20 ms
};

}  // namespace VoE
}  // namespace gn
