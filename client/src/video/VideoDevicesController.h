// Cameras.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Video {

class VideoDevicesController : public std::enable_shared_from_this<VideoDevicesController> {
 public:
  void start();
  void stop();

  const std::string uiEventName = "video-devices-change";
  int captureWidth = 1280;
  int captureHeight = 720;
};

}  // namespace Video
