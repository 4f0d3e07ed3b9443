// The road of the SDK's public audio operations to the meeting client: each
// runs on the caller's thread (D), is queued to the client's event loop (Q)
// or runs there while the caller waits (W, through tb::postAndWait; the
// result type's default when no answer came).
//
// The operations are virtual so that the public audio API can be tested
// over a recording stand-in.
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

  virtual void setVoiceEngineActivated(bool activated);                // Q
  virtual bool isVoiceEngineActivated();                               // W
  virtual int32_t getSpeakerVolume();                                  // D
  virtual void setSpeakerVolume(int32_t volume);                       // Q
  virtual int32_t getMicrophoneVolume();                               // D
  virtual void setMicrophoneVolume(int32_t volume);                    // Q
  int32_t getPlayoutVolume() { return getSpeakerVolume(); }
  int32_t getRecordVolume() { return getMicrophoneVolume(); }
  void setPlayoutVolume(int32_t volume) { setSpeakerVolume(volume); }
  void setRecordVolume(int32_t volume) { setMicrophoneVolume(volume); }
  virtual int32_t getPlayoutDevice();                                  // W
  virtual void setPlayoutDevice(int32_t index);                        // Q
  virtual void setPlayoutDeviceByGuid(const std::string& wanted, const std::string& fallback);
  virtual void setPlayoutDeviceByName(const std::string& wanted, const std::string& fallback);
  virtual int32_t getRecordDevice();                                   // W
  virtual void setRecordDevice(int32_t index);                         // Q
  virtual void setRecordDeviceByGuid(const std::string& wanted, const std::string& fallback);
  virtual void setRecordDeviceByName(const std::string& wanted, const std::string& fallback);
  virtual void checkPlayoutDevice(int32_t index);                      // Q
  virtual void checkPlayoutDeviceByGuid(const std::string& wanted, const std::string& fallback);
  virtual void checkPlayoutDeviceByName(const std::string& wanted, const std::string& fallback);
  virtual void checkRecordDevice(int32_t index);                       // Q
  virtual void checkRecordDeviceByName(const std::string& wanted, const std::string& fallback);
  virtual void checkRecordDeviceByGuid(const std::string& wanted, const std::string& fallback);
  virtual void stopPlayoutDevicesCheck();                              // Q
  virtual void stopRecordDevicesCheck();                               // Q
  virtual void restartAudioDevices();                                  // Q
  virtual void setSoundSharingDeviceName(const std::string& name);     // Q
  virtual bool setSoundSharingEnabled(bool enabled);                   // W
  virtual bool isSoundSharingEnabled();                                // D
  virtual bool setSoundSharingPaused(bool paused);                     // W
  virtual bool isSoundSharingPaused();                                 // D
  virtual bool setSoftMuteMode(uint32_t mode);                         // W
  virtual uint32_t getSoftMuteMode();                                  // W
  virtual void startAudioPlayer(const std::string& path, int32_t device, bool loop, float volumeScaling);  // Q
  void startPlayingFile(const std::string& path, int32_t device, bool loop, float volumeScaling) {
    startAudioPlayer(path, device, loop, volumeScaling);
  }
  virtual void stopAudioPlayer();                                      // Q
  void stopPlayingFile() { stopAudioPlayer(); }
  virtual bool isPlayoutEnabled();                                     // D
  virtual void setPlayoutEnabled(int32_t enabled);                     // Q
  virtual bool isRecordingEnabled();                                   // D
  virtual void setRecordingEnabled(int32_t enabled);                   // Q
  virtual void enableAutomaticGainControl(bool enabled, int32_t mode);  // Q
  virtual void enableNoiseSuppression(bool enabled, int32_t level);      // Q
  virtual void enableEchoCancellation(bool enabled, int32_t mode);      // Q
  virtual bool isAutomaticGainControlEnabled();                         // D
  virtual bool isNoiseSuppressionEnabled();                             // W
  virtual bool getAutomaticGainControl(bool& enabled, int32_t& mode);   // D
  virtual bool getNoiseSuppression(bool& enabled, int32_t& level);      // W; outputs untouched without an answer
  virtual bool getEchoCancellation(bool& enabled, int32_t& mode);       // D; always true
  virtual bool getVoiceEngineFlag();                                    // D
  virtual std::vector<gn::VoE::Device> getAvailablePlayoutDevices();    // D
  virtual std::vector<gn::VoE::Device> getAvailableRecordDevices();     // D
  virtual int32_t getDefaultPlayoutDevice();                            // D
  virtual int32_t getDefaultRecordDevice();                             // D
  // The public audio API's names for the same operations.
  bool isVoiceEngineStarted() { return getVoiceEngineFlag(); }
  bool getAutomaticGainControlStatus(bool& enabled, int32_t& mode) { return getAutomaticGainControl(enabled, mode); }
  bool getNoiseSuppressionStatus(bool& enabled, int32_t& level) { return getNoiseSuppression(enabled, level); }
  bool getEchoCancellationStatus(bool& enabled, int32_t& mode) { return getEchoCancellation(enabled, mode); }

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
