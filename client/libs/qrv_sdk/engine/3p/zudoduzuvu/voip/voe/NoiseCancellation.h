// Noise cancellation of the microphone signal: a small kit of ours over the
// media engine's own noise suppression, and the capture post-processor that
// a voice channel installs in its audio processing module.
//
// The kit: a process-wide start with a model folder and an end; sessions per
// sample rate (a private audio processing module with only noise suppression,
// at the high level) with a 10 ms in-place cleaning call on float samples;
// and two growing counters per session, milliseconds of speech and of noise
// seen so far, from a level classifier of ours. It reads no model data; an
// empty folder text fails the start.
//
// Threads: initialize and destroy on the voice engine's loop, before any
// processor exists and after all have gone. A processor's Initialize and
// Process run on the media engine's capture thread; enable, isEnabled and
// pollActivity on the voice engine's loop. The processor's mutex keeps a
// session from being replaced while the loop reads its counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "modules/audio_processing/include/audio_processing.h"
#include "voe/VoETypes.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {
namespace KrispAudio {

// The model file looked for in the model folder.
constexpr const char kModelFileName[] = "c6.f.s.ced125.kw";

// One session of the kit: a fixed rate, 10 ms frames.
class Session {
 public:
  // Null for a rate the kit does not take.
  static std::unique_ptr<Session> create(int32_t rate);
  ~Session();

  int32_t rate() const { return m_rate; }
  size_t frameSize() const { return static_cast<size_t>(m_rate / 100); }
  // Cleans one frame in place; samples on the 16-bit scale (as the module's
  // audio buffers hold them). False when `frames` is not one 10 ms frame.
  bool clean(float* samples, size_t frames);
  // Milliseconds classified as speech and as noise so far.
  uint32_t speechMs() const { return m_speechMs; }
  uint32_t noiseMs() const { return m_noiseMs; }

 private:
  explicit Session(int32_t rate);
  void classify(const float* samples, size_t frames);

  int32_t m_rate;
  rtc::scoped_refptr<webrtc::AudioProcessing> m_apm;
  float m_buffer[480];  // one 10 ms frame at up to 48 kHz, the module's scale
  double m_floor = -1;  // noise floor, mean square on the 16-bit scale
  uint32_t m_speechMs = 0;
  uint32_t m_noiseMs = 0;
};

// Starts the kit with the model of `folder` (ends with a separator).
void initialize(const std::string& folder);
// Ends the kit; 0, or the kit's error code.
int32_t destroy();
bool isInitialized();

class Processor : public webrtc::CustomProcessing {
 public:
  Processor();
  ~Processor() override;

  void Initialize(int sample_rate_hz, int num_channels) override;
  void Process(webrtc::AudioBuffer* audio) override;
  std::string ToString() const override;
  void SetRuntimeSetting(webrtc::AudioProcessing::RuntimeSetting) override {}

  void enable(bool enabled);
  bool isEnabled() const { return m_enabled; }
  NcIndicators pollActivity();

 private:
  void closeSession();

  mutable std::mutex m_lock;  // guards the session and the rate
  std::unique_ptr<Session> m_session;
  int32_t m_rate = 0;
  int32_t m_channels = 0;
  std::string m_modelName;
  uint32_t m_speechMark = 0;
  uint32_t m_noiseMark = 0;
  uint32_t m_lastSpeech = 0;
  uint32_t m_lastNoise = 0;
  bool m_speechActive = false;
  bool m_noiseActive = false;
  std::atomic<bool> m_enabled{false};
};

}  // namespace KrispAudio
}  // namespace VoE
}  // namespace gn
