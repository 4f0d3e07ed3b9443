// Makes the audio device module of the layer the process setting picks (see
// AudioLayer.h). Returns an empty pointer when the module cannot be made.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/scoped_refptr.h"
#include "modules/audio_device/include/audio_device.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

rtc::scoped_refptr<webrtc::AudioDeviceModule> createAudioDeviceModule();

// A module that can name all devices of a direction at once: what
// PlayoutDeviceName / RecordingDeviceName give for each index in turn and for
// the default index, read in one pass instead of one request to the sound
// server per device. Modules without it are read index by index.
class DeviceListing {
 public:
  struct Named {
    std::string name;
    std::string guid;
  };
  struct Listing {
    std::vector<Named> devices;   // in the module's index order
    std::optional<Named> byDefault;  // the default index's device, when it names one
  };
  virtual Listing listDevices(bool playout) const = 0;

 protected:
  ~DeviceListing() = default;
};

// A module whose playout runs ahead of the device: what it has handed to the
// device but the device has not played yet. dropQueuedPlayout drops that
// queue once, before the next block is asked for, so that the next block is
// the next heard. Modules without it play their queue out.
class PlayoutQueue {
 public:
  virtual void dropQueuedPlayout() = 0;

 protected:
  ~PlayoutQueue() = default;
};

// The PulseAudio module on its own. Sinks are playout devices; sources other
// than sinks' monitors are recording devices. Device index 0xFFFF is the
// server's default sink or source. It connects to the server named by
// PULSE_SERVER (else the user's default) and never spawns one.
rtc::scoped_refptr<webrtc::AudioDeviceModule> createPulseAudioDeviceModule();

}  // namespace VoE
}  // namespace gn
