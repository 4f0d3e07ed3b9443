// Makes the audio device module of the layer the process setting picks (see
// AudioLayer.h). Returns an empty pointer when the module cannot be made.
#pragma once

#include "api/scoped_refptr.h"
#include "modules/audio_device/include/audio_device.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

rtc::scoped_refptr<webrtc::AudioDeviceModule> createAudioDeviceModule();

// The PulseAudio module on its own. Sinks are playout devices; sources other
// than sinks' monitors are recording devices. Device index 0xFFFF is the
// server's default sink or source. It connects to the server named by
// PULSE_SERVER (else the user's default) and never spawns one.
rtc::scoped_refptr<webrtc::AudioDeviceModule> createPulseAudioDeviceModule();

}  // namespace VoE
}  // namespace gn
