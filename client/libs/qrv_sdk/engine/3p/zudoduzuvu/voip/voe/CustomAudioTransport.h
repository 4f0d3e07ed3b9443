// The audio callback a voice channel registers with its audio device module
// in place of the audio state's own transport: every microphone block gets
// the frames of the external capture devices (sound sharing) mixed in, then
// goes on to the audio state's transport, which processes and sends it.
// Playout is the media engine's own; while it stands still (its device
// stopped and started again, or not yet playing) and the microphone goes
// on, the echo canceller is given silence as the speaker's sound, one block
// for each microphone block, so that its far-end reference never runs dry.
//
// Threads: RecordedDataIsAvailable runs on the device module's capture
// thread, NeedMorePlayData on its playout thread; the device list and modes
// are changed from the engine's loop. The capture side and the setters take
// m_lock, so no device goes while a block is being mixed; the playout side
// only counts its blocks and notes their format.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "api/audio/audio_frame.h"
#include "audio/audio_transport_impl.h"
#include "modules/audio_mixer/frame_combiner.h"
#include "voe/ExternalCaptureDevice.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class CustomAudioTransport : public webrtc::AudioTransportImpl {
 public:
  // Mix mode bits.
  static constexpr int kNoMicrophone = 1;
  static constexpr int kNoDevices = 2;

  // `downstream` is the audio state's transport; it must outlive this one.
  CustomAudioTransport(webrtc::AudioMixer* mixer, webrtc::AudioProcessing* apm, webrtc::AudioTransport* downstream);

  int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                  size_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                  uint32_t currentMicLevel, bool keyPressed, uint32_t& newMicLevel) override;
  using webrtc::AudioTransportImpl::RecordedDataIsAvailable;
  int32_t NeedMorePlayData(size_t samplesPerChannel, size_t bytesPerSample, size_t channels, uint32_t sampleRate,
                           void* samples, size_t& samplesOut, int64_t* elapsedMs, int64_t* ntpMs) override;

  // Microphone blocks in a row without a playout block beyond which the
  // echo canceller is given silence in its place: more than the playout's
  // usual jitter (it writes up to its 40 ms queue at once), well under what
  // the canceller's reference buffer holds.
  static constexpr int kPlayoutStallBlocks = 5;

  // A device already listed is not added again.
  void addDevice(const std::shared_ptr<ExternalCaptureDevice>& device, bool startOnFirstUse);
  void removeDevice(const std::shared_ptr<ExternalCaptureDevice>& device);
  void setMixMode(int mode);
  int mixMode() const;
  // Set: the devices are left out of the mix (the microphone alone goes on).
  void setMixFlag(bool flag);
  bool mixFlag() const;

 private:
  struct Entry {
    std::shared_ptr<ExternalCaptureDevice> device;
    bool startOnFirstUse;
  };

  void keepEchoReference();

  mutable std::mutex m_lock;
  webrtc::AudioProcessing* m_apm;
  webrtc::AudioTransport* m_downstream;
  std::vector<Entry> m_devices;            // guarded by m_lock
  webrtc::FrameCombiner m_combiner{false};  // guarded by m_lock
  webrtc::AudioFrame m_microphone;          // guarded by m_lock
  webrtc::AudioFrame m_mix;                 // guarded by m_lock
  webrtc::AudioFrame m_silent;              // guarded by m_lock
  bool m_mixFlag = false;                   // guarded by m_lock
  int m_mixMode = 0;                        // guarded by m_lock
  // Playout blocks so far, and the format of the last one (rate << 8 |
  // channels; 0 before the first).
  std::atomic<uint64_t> m_playoutBlocks{0};
  std::atomic<uint32_t> m_playoutFormat{0};
  uint64_t m_playoutSeen = 0;      // guarded by m_lock
  int m_blocksWithoutPlayout = 0;  // guarded by m_lock
  std::vector<int16_t> m_reference;  // guarded by m_lock: the silence given
};

}  // namespace VoE
}  // namespace gn
