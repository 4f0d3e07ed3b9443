// One audio device module with a small, index-based view of it: playout and
// recording device lists with the system's default device first, selection by
// list index, and volumes on a 0..255 scale. The voice engine, every voice
// channel and the prompt player each own one.
//
// Two numberings exist: the module's own order (used inside) and the list
// order handed out (the default device first, then the others in module
// order). Every index passed in or returned is a list index.
//
// Threads: takes no locks; its owners use it from the voice engine's loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/scoped_refptr.h"
#include "modules/audio_device/include/audio_device.h"
#include "voe/VoETypes.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class DeviceManager {
 public:
  // Makes the module of the process's audio layer and initialises it. A
  // failure is logged and leaves a manager whose operations do nothing.
  DeviceManager();
  // Takes a module made elsewhere (tests, or an owner that shares one).
  explicit DeviceManager(rtc::scoped_refptr<webrtc::AudioDeviceModule> module);
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  rtc::scoped_refptr<webrtc::AudioDeviceModule> module() const { return m_module; }
  // Stops playout and recording and unregisters the audio callback, so that
  // the module calls nothing any more (its owner's objects go next).
  void detach();

  std::vector<Device> playoutDevices() const;
  std::vector<Device> recordDevices() const;
  // 0 when there is a playout device, else -1.
  int32_t defaultPlayoutDevice() const;
  // The list index of the first recording device named as the default one; -1
  // when none is.
  int32_t defaultRecordDevice() const;
  int32_t playoutDevice() const;
  int32_t recordDevice() const;
  // The device the last selection chose, as the module named it then; an
  // empty name when it chose none or could not name it. Asks the module
  // nothing (listing the devices asks it once per device).
  const Device& selectedPlayoutDevice() const { return m_playoutSelected; }
  const Device& selectedRecordDevice() const { return m_recordSelected; }
  // That device's list index as the selection listed the devices; -1 when it
  // chose none. Asks the module nothing.
  int32_t selectedPlayoutListIndex() const { return m_playoutSelectedAt; }
  int32_t selectedRecordListIndex() const { return m_recordSelectedAt; }
  // Selects by list index (beyond the list: the default), initialises, and
  // starts when `start` is set.
  void setPlayoutDevice(int32_t index, bool start);
  void setRecordDevice(int32_t index, bool start);

  // 0..255; a volume above 255 counts as 255. 0 when the device has no
  // volume control.
  uint32_t speakerVolume() const;
  uint32_t microphoneVolume() const;
  // Whether the recording device has a volume control (its range can be
  // read); asks without logging.
  bool hasMicrophoneVolume() const;
  void setSpeakerVolume(uint32_t volume);
  void setMicrophoneVolume(uint32_t volume);

 private:
  // The module's devices of a direction in its own order (none where one
  // could not be named) and the default device's guid (empty when it has
  // none), read once for one operation.
  struct Snapshot {
    std::vector<std::optional<Device>> devices;
    std::string defaultGuid;
    // The module index of the first device with the default's guid; -1 when
    // none has it.
    int32_t defaultIndex() const;
  };
  Snapshot snapshot(bool playout) const;
  void init();
  int32_t defaultIndex(bool playout) const;
  std::vector<Device> devices(bool playout) const;
  int32_t listIndex(int32_t admIndex, bool playout) const;
  void select(int32_t index, bool start, bool playout);
  // The device's maximum, or 0 when it cannot be read (logged once per
  // selected device: files, null devices and some virtual ones have no
  // volume control, which is no fault).
  uint32_t maxVolume(bool speaker) const;

  rtc::scoped_refptr<webrtc::AudioDeviceModule> m_module;
  int32_t m_playoutIndex = -1;  // module order
  int32_t m_recordIndex = -1;   // module order
  Device m_playoutSelected;
  Device m_recordSelected;
  int32_t m_playoutSelectedAt = -1;  // list order
  int32_t m_recordSelectedAt = -1;
  // The selected device's missing volume control has been logged.
  mutable bool m_toldNoPlayoutVolume = false;
  mutable bool m_toldNoRecordVolume = false;
};

}  // namespace VoE
}  // namespace gn
