// The base of an owner that shows a camera preview (the lobby): whether the
// owner holds one use of the camera, and the reason of the last capture
// failure passed on to it. The owner takes the use itself (acquire) and is
// told of failures through onCaptureStateChanged while it forwards them.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>

#include "video/VideoDevicesController.h"

namespace Video {

class VideoCapture {
 public:
  virtual ~VideoCapture();

  // The preview comes on screen: the first start takes the application's
  // camera controller and follows its failures.
  void start();
  // The preview goes away: stops following failures and gives back a held use.
  void stop();
  // Gives back a held use only.
  void release();
  // Takes one use unless one is held; answers whether one is held now.
  bool acquire();
  bool isCaptureStarting() const;

  // The camera controller of the application; tests install their own
  // (empty: the application's).
  static void setControllerSource(std::function<std::shared_ptr<VideoDevicesController>()> source);

  // Failures are passed to the owner only while set.
  bool forwarding = false;
  bool held = false;
  bool failedUnknown = false;
  bool failedInUse = false;

 protected:
  // A passed-on failure has set failedUnknown and failedInUse.
  virtual void onCaptureStateChanged() {}

 private:
  void onStartFailed(VideoDevicesController::StartFailedReason reason);

  std::shared_ptr<VideoDevicesController> controller_;
  boost::signals2::scoped_connection failedConnection_;
};

}  // namespace Video
