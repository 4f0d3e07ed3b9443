// The audio callback a voice channel registers with its audio device module
// in place of the audio state's own transport: every microphone block gets
// the frames of the external capture devices (sound sharing) mixed in, then
// goes on to the audio state's transport, which processes and sends it.
// Playout is the media engine's own; while it stands still (its device
// stopped and started again) and the microphone goes on, the echo
// canceller is given silence as the speaker's sound, so that its far-end
// reference never runs dry (EchoReferenceGap says when).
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

// Whether the echo canceller's reference needs a silent block before a
// microphone block. The playout's blocks are counted against the
// microphone's: silence goes in only while the microphone has run more than
// kSlackBlocks ahead of what the reference got, one block for each further
// microphone block. Both devices deliver their 10 ms blocks in bursts, the
// more so on a loaded machine (a capture thread that was not run for 80 ms
// hands over eight blocks at once, and the playout then asks for as many to
// fill its queue again); silence given within such a burst would stay in
// the reference once the playout has caught up, each burst adding to it,
// until the canceller found its reference running ahead of the microphone,
// started its alignment anew and held the near end down meanwhile, the
// more while the far end talked. A playout that runs faster than the
// microphone (their clocks differ) is given credit for kSlackBlocks at most,
// so that a later stall is filled as soon.
class EchoReferenceGap {
 public:
  // Well above the bursts of a loaded machine, well under the second of
  // blocks the canceller's reference queue holds.
  static constexpr int64_t kSlackBlocks = 20;
  // `played`: the playout's blocks so far. True: one silent block goes in
  // before this microphone block.
  bool onMicrophoneBlock(uint64_t played);

 private:
  uint64_t m_playedSeen = 0;
  int64_t m_ahead = 0;  // microphone blocks beyond the reference's
};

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
  EchoReferenceGap m_gap;  // guarded by m_lock
  std::vector<int16_t> m_reference;  // guarded by m_lock: the silence given
};

}  // namespace VoE
}  // namespace gn
