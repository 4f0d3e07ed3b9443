// The audio state's transport as far as the microphone goes: each recorded
// block through a processing module, as the send stream would get it, kept
// in `pcm`. Plays nothing. For tests and benches that weigh what the
// microphone's processing lets through.
#pragma once

#include <cstdint>
#include <vector>

#include "api/audio/audio_frame.h"
#include "modules/audio_device/include/audio_device_defines.h"
#include "modules/audio_processing/include/audio_processing.h"

namespace qrv_test {

class ProcessedMicrophone : public webrtc::AudioTransport {
 public:
  explicit ProcessedMicrophone(webrtc::AudioProcessing& apm) : m_apm(apm) {}
  int32_t RecordedDataIsAvailable(const void* samples, size_t frames, size_t, size_t channels, uint32_t rate,
                                  uint32_t delayMs, int32_t, uint32_t, bool, uint32_t&) override {
    std::vector<int16_t> block(static_cast<const int16_t*>(samples),
                               static_cast<const int16_t*>(samples) + frames * channels);
    const webrtc::StreamConfig config(static_cast<int>(rate), channels);
    m_apm.set_stream_delay_ms(static_cast<int>(delayMs));
    m_apm.set_stream_analog_level(m_level);
    m_apm.ProcessStream(block.data(), config, config, block.data());
    m_level = m_apm.recommended_stream_analog_level();
    pcm.insert(pcm.end(), block.begin(), block.end());
    return 0;
  }
  int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t& out, int64_t*, int64_t*) override {
    out = 0;
    return 0;
  }
  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}
  std::vector<int16_t> pcm;

 private:
  webrtc::AudioProcessing& m_apm;
  int m_level = 0;
};

}  // namespace qrv_test
