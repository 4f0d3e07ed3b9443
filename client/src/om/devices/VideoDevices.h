// The script object "VideoDevices" that ScriptOM hands out (a controller
// adaptor over Video::VideoDevicesController): the camera list, the chosen
// camera and the capture and permission flags, read at the moment of the
// call, and the choice of a camera. It neither starts nor stops capture.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Video {
class VideoDevicesController;
}

namespace OM {

class VideoDevices : public ControllerAdaptor<VideoDevices, ::Video::VideoDevicesController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState();
  void selectDevice(std::string id);
  // The system's camera privacy page does not exist here: only logged.
  void openSystemPreferences();
  bool hasDevices();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~VideoDevices() override = default;
};

}  // namespace OM
