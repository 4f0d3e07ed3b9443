// What the client's device code asks of the meeting session's audio feature:
// device choice by name, device tests, automatic gain control, noise
// suppression and the two volumes. The lookup answers the current session's
// feature, or null when there is no session or it has no audio.
//
// Threads: the lookup and the feature's calls on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Devices {

class AudioFeature {
 public:
  virtual ~AudioFeature() = default;
  // `defaultName` is the system's default device, used when `name` is not found.
  virtual void setPlayoutDeviceByName(const std::string& name, const std::string& defaultName) = 0;
  virtual void setRecordDeviceByName(const std::string& name, const std::string& defaultName) = 0;
  virtual void checkPlayoutDeviceByName(const std::string& name, const std::string& defaultName) = 0;
  virtual void checkRecordDeviceByName(const std::string& name, const std::string& defaultName) = 0;
  virtual void stopPlayoutDevicesCheck() = 0;
  virtual void stopRecordDevicesCheck() = 0;
  virtual void enableAutomaticGainControl(bool enable, int mode) = 0;
  virtual void enableNoiseSuppression(bool enable, int level) = 0;
  // 0..100.
  virtual void setRecordingVolume(int volume) = 0;
  virtual void setPlayoutVolume(int volume) = 0;
};

using AudioFeatureLookup = std::function<std::shared_ptr<AudioFeature>()>;

// The current session's audio feature, or null.
std::shared_ptr<AudioFeature> currentAudioFeature();
// Replaces the lookup (tests; the application when the session's feature
// offers these calls). An empty lookup answers null.
void setAudioFeatureLookup(AudioFeatureLookup lookup);

}  // namespace Devices
