// Which sound-device layer new audio device modules use: PulseAudio (the
// platform default), a null device (no devices, silence in, sound dropped), or
// a WAV-file device (the microphone plays one WAV file, playout is written
// into another). Tests pick the latter two; the product keeps the default.
//
// Threads: set before the engine makes its device managers; read from any
// thread under a lock.
#pragma once

#include <string>

namespace gn {
namespace VoE {

struct AudioLayerSetting {
  enum Kind { kPulseAudio, kNull, kWavFile };

  Kind kind = kPulseAudio;
  std::string wavInput;       // kWavFile: the microphone's file (mono or stereo PCM)
  std::string wavOutput;      // kWavFile: where playout is written
  int wavOutputRate = 48000;  // Hz
};

void setAudioLayer(const AudioLayerSetting& setting);
AudioLayerSetting audioLayer();

}  // namespace VoE
}  // namespace gn
