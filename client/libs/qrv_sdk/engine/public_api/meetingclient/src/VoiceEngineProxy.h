// The road of the SDK's public audio operations to the meeting client: each
// runs on the caller's thread (D), is queued to the client's event loop (Q)
// or runs there while the caller waits (W, through tb::postAndWait; the
// result type's default when no answer came).
//
// Ownership: held by the session in a shared pointer; queued jobs hold it
// (and through it the client) until they have run. It keeps no audio state.
//
// Threads: any caller; Q and W jobs on the client's event loop, in posting
// order, so a device look-up and the selection after it see one list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voip/voe/VoETypes.h"

namespace tb {

class MeetingClient;

class VoiceEngineProxy : public std::enable_shared_from_this<VoiceEngineProxy> {
 public:
  static constexpr int64_t kWaitLimitSeconds = 3600;

  explicit VoiceEngineProxy(std::shared_ptr<MeetingClient> client);
  virtual ~VoiceEngineProxy();

  // A device's position in its list and whether the wanted key was missed:
  // the first entry matching the wanted key; else the last entry matching
  // the fallback key, else 0. By guid the keys compare exactly; by name an
  // entry matches when the key, trimmed of white space, begins with the
  // entry's trimmed name.
  struct Found {
    int32_t position = 0;
    bool missed = true;
  };
  static Found findByGuid(const std::vector<gn::VoE::Device>& list, const std::string& wanted,
                          const std::string& fallback);
  static Found findByName(const std::vector<gn::VoE::Device>& list, const std::string& wanted,
                          const std::string& fallback);

  void setVoiceEngineActivated(bool activated);                // Q
  bool isVoiceEngineActivated();                               // W
  int32_t getSpeakerVolume();                                  // D
  void setSpeakerVolume(int32_t volume);                       // Q
  int32_t getMicrophoneVolume();                               // D
  void setMicrophoneVolume(int32_t volume);                    // Q
  int32_t getPlayoutVolume() { return getSpeakerVolume(); }
  int32_t getRecordVolume() { return getMicrophoneVolume(); }
  void setPlayoutVolume(int32_t volume) { setSpeakerVolume(volume); }
  void setRecordVolume(int32_t volume) { setMicrophoneVolume(volume); }
  int32_t getPlayoutDevice();                                  // W
  void setPlayoutDevice(int32_t index);                        // Q
  void setPlayoutDeviceByGuid(const std::string& wanted, const std::string& fallback);
  void setPlayoutDeviceByName(const std::string& wanted, const std::string& fallback);
  int32_t getRecordDevice();                                   // W
  void setRecordDevice(int32_t index);                         // Q
  void setRecordDeviceByGuid(const std::string& wanted, const std::string& fallback);
  void setRecordDeviceByName(const std::string& wanted, const std::string& fallback);
  void checkPlayoutDevice(int32_t index);                      // Q
  void checkPlayoutDeviceByGuid(const std::string& wanted, const std::string& fallback);
  void checkPlayoutDeviceByName(const std::string& wanted, const std::string& fallback);
  void checkRecordDevice(int32_t index);                       // Q
  void checkRecordDeviceByName(const std::string& wanted, const std::string& fallback);
  void checkRecordDeviceByGuid(const std::string& wanted, const std::string& fallback);
  void stopPlayoutDevicesCheck();                              // Q
  void stopRecordDevicesCheck();                               // Q
  void restartAudioDevices();                                  // Q
  void setSoundSharingDeviceName(const std::string& name);     // Q
  bool setSoundSharingEnabled(bool enabled);                   // W
  bool isSoundSharingEnabled();                                // D
  bool setSoundSharingPaused(bool paused);                     // W
  bool isSoundSharingPaused();                                 // D
  bool setSoftMuteMode(uint32_t mode);                         // W
  uint32_t getSoftMuteMode();                                  // W
  void startAudioPlayer(const std::string& path, int32_t device, bool loop, float volumeScaling);  // Q
  void startPlayingFile(const std::string& path, int32_t device, bool loop, float volumeScaling) {
    startAudioPlayer(path, device, loop, volumeScaling);
  }
  void stopAudioPlayer();                                      // Q
  void stopPlayingFile() { stopAudioPlayer(); }
  bool isPlayoutEnabled();                                     // D
  void setPlayoutEnabled(int32_t enabled);                     // Q
  bool isRecordingEnabled();                                   // D
  void setRecordingEnabled(int32_t enabled);                   // Q
  void enableAutomaticGainControl(bool enabled, int32_t mode);  // Q
  void enableNoiseSuppression(bool enabled, int32_t level);      // Q
  void enableEchoCancellation(bool enabled, int32_t mode);      // Q
  bool isAutomaticGainControlEnabled();                         // D
  bool isNoiseSuppressionEnabled();                             // W
  bool getAutomaticGainControl(bool& enabled, int32_t& mode);   // D
  bool getNoiseSuppression(bool& enabled, int32_t& level);      // W; outputs untouched without an answer
  bool getEchoCancellation(bool& enabled, int32_t& mode);       // D; always true
  bool getVoiceEngineFlag();                                    // D
  std::vector<gn::VoE::Device> getAvailablePlayoutDevices();    // D
  std::vector<gn::VoE::Device> getAvailableRecordDevices();     // D
  int32_t getDefaultPlayoutDevice();                            // D
  int32_t getDefaultRecordDevice();                             // D

 private:
  // Q: posts body(client) with the proxy held; dropped without a loop.
  template <class Body>
  void queue(Body body);
  // W: the body's answer, or the type's default.
  template <class T, class Body>
  std::pair<T, bool> wait(Body body);

  const std::shared_ptr<MeetingClient> client;
};

}  // namespace tb
