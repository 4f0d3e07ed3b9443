#include "video/VideoCapture.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "common/Logger.h"

namespace Video {

namespace {

std::function<std::shared_ptr<VideoDevicesController>()>& source() {
  static std::function<std::shared_ptr<VideoDevicesController>()> s;
  return s;
}

std::shared_ptr<VideoDevicesController> applicationController() {
  return source() ? source()() : Application::App::getVideoDevicesController();
}

}  // namespace

VideoCapture::~VideoCapture() = default;

void VideoCapture::setControllerSource(std::function<std::shared_ptr<VideoDevicesController>()> s) {
  source() = std::move(s);
}

void VideoCapture::start() {
  if (!controller_) controller_ = applicationController();
  if (!controller_) {
    LOG_FLT("No valid video devices controller");
    return;
  }
  // Every stop disconnects, so every start connects again: an owner that
  // missed a failure would keep a use the failure already took.
  if (failedConnection_.connected()) return;
  failedConnection_ = controller_->captureStartFailed.connect(
      [this](VideoDevicesController::StartFailedReason reason) { onStartFailed(reason); });
}

void VideoCapture::stop() {
  failedConnection_.disconnect();
  release();
}

void VideoCapture::release() {
  if (!held) return;
  held = false;
  if (controller_) controller_->releaseCapture();
}

bool VideoCapture::acquire() {
  if (!held && controller_) held = controller_->acquireCapture();
  return held;
}

bool VideoCapture::isCaptureStarting() const {
  auto controller = applicationController();
  return controller && controller->state().captureInProgress;
}

void VideoCapture::onStartFailed(VideoDevicesController::StartFailedReason reason) {
  // The failure took every use, this owner's too: a later release must not
  // give back a use another holder has taken since.
  held = false;
  if (!forwarding) return;
  failedUnknown = reason == VideoDevicesController::unknownFailure;
  failedInUse = reason == VideoDevicesController::cameraInUse;
  onCaptureStateChanged();
}

}  // namespace Video
