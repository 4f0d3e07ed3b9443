// The audio devices controller.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Audio {

class AudioDevicesController : public std::enable_shared_from_this<AudioDevicesController> {
 public:
  void start();
  void stop();

  const std::string uiEventName = "audio-devices-change";
};

}  // namespace Audio
