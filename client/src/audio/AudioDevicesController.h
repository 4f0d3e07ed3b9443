// The user's choice of speaker (playout device) and microphone (record
// device), kept valid while devices come and go. It builds the two lists the
// pages show, each headed by "Same as System" (follow the system's default);
// applies the chosen devices, volumes, automatic gain control and noise
// suppression to the meeting session's audio feature; runs the speaker and
// microphone tests and reports their levels; and keeps the choices in the
// preferences. A choice whose device is unplugged falls back to "Same as
// System" and comes back by itself when the device returns.
//
// Threads: UI thread — script calls, the monitor's notifications, the SDK's
// VoIP notifications (through the application's adaptor) and the microphone
// check's answer all arrive there. No lock. The microphone check itself (a
// short record stream opened on the sound server) runs on the controller's
// own worker, so that showing the devices never waits for the sound server;
// the worker touches no member.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DevicesMonitor.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace Controllers {
struct Preferences;
}
namespace Devices {
class AudioFeature;
}
namespace ASIO {
class Processor;
}

namespace Audio {

class AudioDevicesController : public std::enable_shared_from_this<AudioDevicesController>,
                               public Controllers::WithStateChangedSignal,
                               public tb::VoIPNotificationsNullDelegate,
                               public Devices::DevicesMonitorListener {
 public:
  static constexpr const char* kSameAsSystem = "Same as System";

  // What the pages read; serialised by the script object in this order.
  struct State {
    std::vector<std::string> playoutDevicesList;
    std::string currentPlayoutDevice = kSameAsSystem;
    int playoutDeviceVolume = 100;
    bool playoutDeviceVolumeSettable = false;
    int playoutDeviceLevel = 0;
    bool playoutDeviceCheckInProgress = false;
    std::vector<std::string> recordDevicesList;
    std::string currentRecordDevice = kSameAsSystem;
    int recordDeviceVolume = 100;
    bool recordDeviceVolumeSettable = false;
    int recordDeviceLevel = 0;
    bool recordDeviceCheckInProgress = false;
    bool permissionsGranted = true;
    bool pttEnabled = true;
    bool autoAdjustLevel = false;
  };

  // The running conference's audio, as far as this controller cares.
  struct ConferenceAudio {
    bool muted = false;
    bool callAudioStarted = false;
  };

  // Where the controller finds its neighbours; the defaults are the
  // application's. Tests replace them.
  struct Environment {
    std::function<std::shared_ptr<Devices::DevicesMonitor>()> monitor;
    std::function<Controllers::Preferences*()> preferences;
    // Subscribes (true) or unsubscribes the controller to the SDK's VoIP
    // notifications.
    std::function<void(tb::VoIPNotificationsNullDelegate*, bool)> voipNotifications;
    // Nothing while no conference audio controller exists.
    std::function<std::optional<ConferenceAudio>()> conferenceAudio;
    // The microphone permission. The check opens the microphone briefly;
    // showing the devices runs it on the controller's worker. The refusal
    // box tells the user how to allow access (UI thread).
    std::function<bool()> microphoneAccessible;
    std::function<void()> showMicrophoneRefused;
  };

  // Where the default environment's conferenceAudio looks: the meeting
  // control above this layer sets it (unset: no conference audio).
  using ConferenceAudioSource = std::optional<ConferenceAudio> (*)();
  static void setConferenceAudioSource(ConferenceAudioSource source);

  AudioDevicesController();
  explicit AudioDevicesController(Environment environment);
  ~AudioDevicesController() override;

  virtual void start();
  virtual void stop();

  // Script operations.
  State getState() const { return state_; }
  // While on, the page's levels are live. Turning it on answers at once and
  // checks the microphone access on the worker; the microphone test (the
  // meters) starts once that answer is in, unless it was turned off since.
  void enableAuxEvents(bool on);
  void setPlayoutDevice(const std::string& name);
  void setPlayoutDeviceVolume(int volume);
  void checkPlayoutDevice();
  void setRecordDevice(const std::string& name);
  void setAutoAdjustLevel(bool on);
  void setRecordDeviceVolume(int volume);
  void enablePtt(bool on);
  void checkRecordDevice() { startRecordCheck(true); }
  void openSystemPreferences();
  void setKrispEnabled(bool on);
  bool getKrispEnabled() const { return krispEnabled_; }

  // For other controllers.
  void applyDevices();
  void reapplyCustomMicVolume();
  void applyMicrophoneVolume() { reapplyCustomMicVolume(); }
  void startRecordCheck(bool notify);
  void storePreferences();
  const std::string& defaultPlayoutDevice() const { return defaultPlayoutDevice_; }
  const std::string& defaultRecordDevice() const { return defaultRecordDevice_; }
  const std::string& customMic() const { return customMic_; }
  int customMicVolume() const { return customMicVolume_; }

  // Devices::DevicesMonitorListener.
  void onAudioDevicesChanged() override;
  void onDeviceVolumeChanged(const std::string& deviceName, bool isRecord) override;

  // tb::VoIPNotifications (levels in the engine's units, shown × 10).
  void onAudioLevels(unsigned recordLevel, unsigned playoutLevel) override;
  void onPlayoutCheckLevel(int channel, unsigned level, bool finished) override;
  void onRecordCheckLevel(int channel, unsigned level) override;

 private:
  void loadPreferences();
  void checkMicrophoneAccessOffThread();
  void onMicrophoneChecked(uint64_t round, bool granted);
  void applyPlayoutDevice();
  void applyRecordDevice();
  void stopPlayoutCheck();
  void stopRecordCheck();
  // The name given to the engine: the default for "Same as System".
  std::string playoutName() const;
  std::string recordName() const;
  std::shared_ptr<Devices::AudioFeature> feature() const;

  Environment env_;
  State state_;
  bool krispEnabled_ = true;
  std::shared_ptr<Devices::DevicesMonitor> monitor_;
  std::string desiredPlayoutDevice_ = kSameAsSystem;
  std::string desiredRecordDevice_ = kSameAsSystem;
  std::string defaultPlayoutDevice_;
  std::string defaultRecordDevice_;
  std::string customMic_;
  int customMicVolume_ = 0;
  bool auxEventsEnabled_ = false;
  // The microphone test waits for the access check that turning auxiliary
  // events on started.
  bool recordCheckAwaitsAccess_ = false;
  // Counts the access checks asked for; an answer for an older one, or one
  // arriving after auxiliary events were turned off, is dropped.
  uint64_t accessRound_ = 0;
  std::unique_ptr<ASIO::Processor> worker_;
  bool initialised_ = false;
  bool started_ = false;
};

}  // namespace Audio
