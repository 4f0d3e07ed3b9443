// An extra capture source that the custom audio transport mixes into the
// microphone signal. The default implementation never records and yields
// silence in the format last set.
//
// Threads: owned by its transport; the transport calls it from the engine's
// capture thread.
#pragma once

#include <cstddef>

#include "api/audio/audio_frame.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class ExternalCaptureDevice {
 public:
  // The frame starts muted with no samples at 48,000 Hz, one channel.
  ExternalCaptureDevice();
  virtual ~ExternalCaptureDevice() = default;

  virtual bool init() { return false; }
  virtual bool startRecording() { return false; }
  virtual void stopRecording() {}
  virtual bool isRecording() { return false; }
  // Resets the frame to that rate and channel count, muted, no samples.
  virtual void setFormat(int sampleRate, size_t channels);
  // The (muted) frame holding that many samples per channel; null when that
  // many do not fit in the frame, so no reader runs past its storage.
  virtual webrtc::AudioFrame* getFrame(size_t samplesPerChannel);

 protected:
  webrtc::AudioFrame m_frame;
};

}  // namespace VoE
}  // namespace gn
