// Applying the voice-quality settings to one audio processing module of the
// media engine. Settings without a counterpart in the module's configuration
// (exp_agc, builtin_aec, ext_filter_aec, delay_agnostic_aec, exp_ns,
// residual_echo_detector) are carried by the record but not applied here.
//
// Threads: the voice engine calls it on its own thread.
#pragma once

#include <memory>

#include "api/audio/echo_canceller3_config.h"
#include "api/scoped_refptr.h"
#include "voe/VQEConfig.h"
#include "voe/WebRtcGuard.h"

namespace webrtc {
class AudioProcessing;
class CustomProcessing;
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

// The echo canceller's tuning. While the canceller has found no echo path
// (a headset, or before its filter has learnt the room) it takes the echo
// as 20 dB below the speaker's sound rather than as loud as it: taken as
// loud, whatever the far end played held the near end's voice down to
// silence in double talk, for as long as no echo path showed. And a delay
// between speaker and microphone counts as found only once its estimate
// has held for 100 ms (200 ms to replace one found): the far end's sound
// and the near end's may keep step (beeps of one period, a shared rhythm),
// which the estimator took within 20 ms for an echo path, and the near end
// was then suppressed as its echo. Without a path the echo taken is that
// alone, with no reverberation tail, and the canceller's fast-adapting
// filter adapts at a tenth of its default rate: tones of the near end and
// of the far end that keep step (the same rhythm, frequencies a multiple of
// the canceller's 250 Hz block rate apart) let it learn a path from the far
// end's sound to the near end's, which then held the near end down and sent
// the far end back its own sound.
webrtc::EchoCanceller3Config echoCancellerConfig();

// A processing module as the voice channels use it: the canceller tuned as
// above (applyVQEConfig turns it on and off), its output taken only once the
// speaker's sound shows in the microphone (EchoPathCheck), and `capturePostProcessing`
// (may be null) after the rest of the microphone's processing. Made while
// `settings` choose the mobile canceller, the module keeps its own canceller,
// with the engine's defaults, whatever the mode chosen later; made with the
// other mode, it keeps the tuned one.
rtc::scoped_refptr<webrtc::AudioProcessing> createAudioProcessing(
    const VQEConfig& settings, std::unique_ptr<webrtc::CustomProcessing> capturePostProcessing);

// kitReady: the noise-cancellation kit can run; while it cannot, the kit's
// level falls back to the module's own suppression at the high level.
// channel: the switch of the channel that owns the module, or null.
void applyVQEConfig(const VQEConfig& settings, bool kitReady, NcSwitch* channel,
                    webrtc::AudioProcessing& apm);

}  // namespace VoE
}  // namespace gn
