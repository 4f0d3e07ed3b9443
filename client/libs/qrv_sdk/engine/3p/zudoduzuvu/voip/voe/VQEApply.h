// Applying the voice-quality settings to one audio processing module of the
// media engine. Settings without a counterpart in the module's configuration
// (exp_agc, builtin_aec, ext_filter_aec, delay_agnostic_aec, exp_ns,
// residual_echo_detector) are carried by the record but not applied here.
//
// Threads: the voice engine calls it on its own thread.
#pragma once

#include "voe/VQEConfig.h"

namespace webrtc {
class AudioProcessing;
}

namespace gn {
namespace VoE {

// The switch of one channel's noise-cancellation processor.
class NcSwitch {
 public:
  virtual void setNoiseCancellation(bool enabled) = 0;

 protected:
  ~NcSwitch() = default;
};

// kitReady: the noise-cancellation kit can run; while it cannot, the kit's
// level falls back to the module's own suppression at the high level.
// channel: the switch of the channel that owns the module, or null.
void applyVQEConfig(const VQEConfig& settings, bool kitReady, NcSwitch* channel,
                    webrtc::AudioProcessing& apm);

}  // namespace VoE
}  // namespace gn
