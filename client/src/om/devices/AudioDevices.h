// The script object "AudioDevices" that ScriptOM hands out (a controller
// adaptor over Audio::AudioDevicesController): the pages choose the speaker
// and the microphone, set their volumes, test them and switch push-to-talk,
// automatic level and noise reduction through it. Every call forwards at once
// to the controller; without a controller the object answers neutral values
// ("getState" gives undefined) and changes nothing.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Audio {
class AudioDevicesController;
}

namespace OM {

class AudioDevices : public ControllerAdaptor<AudioDevices, ::Audio::AudioDevicesController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState();
  void enableAuxEvents(bool on);
  void setPlayoutDevice(std::string name);
  void setPlayoutDeviceVolume(int32_t volume);
  void checkPlayoutDevice();
  void setRecordDevice(std::string name);
  void setAutoAdjustLevel(bool on);
  void setRecordDeviceVolume(int32_t volume);
  void enablePtt(bool on);
  void checkRecordDevice();
  void openSystemPreferences();
  void setKrispEnabled(bool on);
  bool getKrispEnabled();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~AudioDevices() override = default;
};

}  // namespace OM
