// The base of a camera-preview holder: whether this holder has acquired the
// camera, the two capture errors of the last capture result, and a hook
// called after a result set them. Until cameras are built there is no
// camera to acquire: acquiring answers false and nothing is captured.
//
// Thread: UI thread only.
#pragma once

#include <memory>

#include "common/Logger.h"

namespace Video {

class VideoCapture {
 public:
  virtual ~VideoCapture() = default;

  // Follows capture results.
  void startCapture() { following_ = true; }
  // Stops following capture results and releases the camera when this
  // holder has acquired it.
  void stopCapture() {
    following_ = false;
    captureAcquired = false;
  }
  // Takes one use of the current camera; false when none was taken.
  bool acquireCapture() {
    LOG_WRN("Video devices are not ready");
    return false;
  }
  // No capture can be in progress without cameras.
  bool captureInProgress() const { return false; }
  // Whether the camera permission was asked and recorded already.
  bool cameraPermissionRecorded() const { return permissionRecorded_; }
  void recordCameraPermission() { permissionRecorded_ = true; }
  bool followingCapture() const { return following_; }

  bool captureAcquired = false;
  bool captureUnknownError = false;
  bool cameraAlreadyUsed = false;

 protected:
  // A capture result has set the two error flags.
  virtual void onCaptureChanged() {}

 private:
  bool following_ = false;
  bool permissionRecorded_ = false;
};

}  // namespace Video
