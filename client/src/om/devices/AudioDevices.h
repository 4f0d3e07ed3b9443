// The script object "AudioDevices" that ScriptOM hands out
// (a controller adaptor over Audio::AudioDevicesController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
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

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~AudioDevices() override = default;
};

}  // namespace OM
