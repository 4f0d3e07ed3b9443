// The general-purpose resampler of sound sharing: any rate, 16-bit PCM, one
// or two channels each side (channels are mixed down or copied up). Output
// comes in blocks of at most 16,384 bytes.
//
// Threads: one thread uses a resampler.
#pragma once

#include <cstdint>
#include <vector>

#include "voe/AudioResampler.h"

struct SpeexResamplerState_;

namespace gn {
namespace VoE {

class MFResampler : public AudioResampler {
 public:
  // One side's PCM format.
  struct Format {
    uint32_t sampleRate = 0;  // Hz
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
  };

  // Largest block process() hands out.
  static constexpr size_t kBlockBytes = 16384;

  MFResampler() = default;
  ~MFResampler() override;
  MFResampler(const MFResampler&) = delete;
  MFResampler& operator=(const MFResampler&) = delete;

  // Throws gn::VoIPException "failed to ... (" + the code as 8 lower-case hex
  // digits + ")" when a format is not supported or the resampler cannot be
  // made; the resampler is then reset.
  void init(const Format& input, const Format& output);

  void reset() override;
  void push(const void* data, uint32_t frames) override;
  bool process() override;
  const void* output() const override { return m_output.data(); }
  size_t outputBytes() const override { return m_output.size() * sizeof(int16_t); }
  size_t outputFrames() const override {
    return m_outputFrameBytes ? outputBytes() / m_outputFrameBytes : 0;
  }

 private:
  SpeexResamplerState_* m_state = nullptr;
  uint32_t m_inputChannels = 0;
  uint32_t m_outputChannels = 0;
  uint32_t m_inputFrameBytes = 0;
  uint32_t m_outputFrameBytes = 0;
  std::vector<int16_t> m_mixed;    // input after channel conversion
  std::vector<int16_t> m_pending;  // resampled, not yet handed out
  std::vector<int16_t> m_output;   // the current block
};

}  // namespace VoE
}  // namespace gn
