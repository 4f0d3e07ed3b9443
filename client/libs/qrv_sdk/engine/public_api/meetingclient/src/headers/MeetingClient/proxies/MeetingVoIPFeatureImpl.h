// The audio feature. It keeps no audio state: each operation goes to the
// session (call-level operations), to the session's voice engine proxy
// (devices, volumes, processing) or to the meeting client's configuration
// (device lists, which answer before any session exists).
#pragma once

#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb {
class VoiceEngineProxy;
}

namespace tb::meeting {

class MeetingVoIPFeatureImpl : public MeetingFeatureImpl<MeetingVoIPFeature> {
 public:
  using MeetingFeatureImpl::MeetingFeatureImpl;

  bool start() override;
  bool stop() override;
  void setVoiceEngineActivated(bool activated) override;
  bool isVoiceEngineActivated() override;
  int32_t getPlayoutVolume() override;
  void setPlayoutVolume(int32_t percent) override;
  int32_t getRecordVolume() override;
  void setRecordVolume(int32_t percent) override;
  int32_t getDefaultPlayoutDevice() override;
  int32_t getPlayoutDevicesCount() override;
  gn::VoE::Device getPlayoutDeviceAtIndex(uint32_t index) override;
  int32_t getDefaultRecordDevice() override;
  int32_t getRecordDevicesCount() override;
  gn::VoE::Device getRecordDeviceAtIndex(uint32_t index) override;
  int32_t getPlayoutDevice() override;
  void setPlayoutDevice(uint32_t index) override;
  void setPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
  void setPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) override;
  int32_t getRecordDevice() override;
  void setRecordDevice(uint32_t index) override;
  void setRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
  void setRecordDeviceByName(const std::string& name, const std::string& fallbackName) override;
  void checkPlayoutDevice(int32_t index) override;
  void checkPlayoutDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
  void checkPlayoutDeviceByName(const std::string& name, const std::string& fallbackName) override;
  void checkRecordDevice(int32_t index) override;
  void checkRecordDeviceByName(const std::string& name, const std::string& fallbackName) override;
  void checkRecordDeviceByGuid(const std::string& guid, const std::string& fallbackGuid) override;
  void stopDevicesCheck() override;
  void stopPlayoutDevicesCheck() override;
  void stopRecordDevicesCheck() override;
  void restartAudioDevices() override;
  void setSoundSharingDeviceName(const std::string& name) override;
  bool setSoundSharingEnabled(bool enabled) override;
  bool isSoundSharingEnabled() override;
  bool setSoundSharingPaused(bool paused) override;
  bool isSoundSharingPaused() override;
  bool setSoftMuteMode(uint32_t mode) override;
  int32_t getSoftMuteMode() override;
  void startPlayingFile(const std::string& path, int32_t device, bool loop, float volumeScaling) override;
  void stopPlayingFile() override;
  bool isPlayoutEnabled() override;
  void setPlayoutEnabled(bool enabled) override;
  bool isRecordingEnabled() override;
  void setRecordingEnabled(bool enabled) override;
  void enableAutomaticGainControl(bool enabled, int32_t mode) override;
  void enableNoiseSuppression(bool enabled, int32_t level) override;
  void enableEchoCancellation(bool enabled, int32_t mode) override;
  bool isAutomaticGainControlEnabled() override;
  bool isNoiseSuppressionEnabled() override;
  bool getAutomaticGainControlStatus(bool& enabled, int32_t& mode) override;
  bool getNoiseSuppressionStatus(bool& enabled, int32_t& level) override;
  bool getEchoCancellationStatus(bool& enabled, int32_t& mode) override;
  bool isVoIPCallActive() override;
  bool isVoIPCallMuted() override;
  void toggleClientMute() override;
  bool isClientMuted() override;
  void toggleClientHold() override;
  bool isClientHeld() override;
  void sendDTMFCommand(const std::string& digits) override;
  void setWelcomePromptEnabled(bool enabled) override;
  bool isVoiceEngineStarted() override;
  void saveBundle() override;
  void restoreBundle(const std::string& bundle) override;

 private:
  // f(proxy) with the session and its proxy held for the call; the neutral
  // value when either is missing.
  template <class R, class F>
  R engine(R neutral, F f);
  template <class F>
  void engine(F f);
};

}  // namespace tb::meeting
