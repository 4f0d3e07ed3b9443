#include "video/VideoDevicesController.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/NotificationAdaptors.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/Session.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "video/AutoCameraName.h"

namespace Video {

namespace {

const std::string kAuto(autoCameraName);

VideoDevicesController::Environment applicationEnvironment() {
  VideoDevicesController::Environment env;
  env.monitor = [] { return Application::App::getDevicesMonitor(); };
  env.videoFeature = [] { return Meeting::getSessionVideoFeature(); };
  env.preferences = [] { return Application::App::getPreferences(); };
  env.videoNotifications = [](tb::VideoNotificationsNullDelegate* listener, bool on) {
    auto& video = Application::App::instance().adaptors.video;
    if (on)
      video.subscribe(listener);
    else
      video.unsubscribe(listener);
  };
  env.hasVideoAccess = [] { return PrivacyManager::hasVideoAccess(); };
  env.requestAccess = [](std::function<void(bool)> answer) {
    return PrivacyManager::requestAccess(PrivacyManager::kCamera, true, answer);
  };
  env.postToUi = [](std::function<void()> callable) { Application::runOnUIThread(std::move(callable)); };
  env.translate = [](const std::string& text) { return I18n::translate(text); };
  env.rescan = [] {
    Application::App::setCameraSource(Meeting::getSessionVideoFeature());
    if (auto monitor = Application::App::getDevicesMonitor()) monitor->rescanVideoDevices();
  };
  return env;
}

bool sameEntry(const VideoDevicesController::DeviceEntry& a, const VideoDevicesController::DeviceEntry& b) {
  return a.id == b.id && a.name == b.name;
}

}  // namespace

VideoDevicesController::VideoDevicesController() : VideoDevicesController(applicationEnvironment()) {}

VideoDevicesController::VideoDevicesController(Environment environment)
    : WithStateChangedSignal("video-devices-change"), env_(std::move(environment)) {}

VideoDevicesController::~VideoDevicesController() {
  cancelPendingStart();
}

std::shared_ptr<tb::meeting::MeetingVideoFeature> VideoDevicesController::videoFeature() const {
  return env_.videoFeature ? env_.videoFeature() : nullptr;
}

void VideoDevicesController::start() {
  LOG_DBG("[video] VideoDevicesController::start");
  if (env_.videoNotifications) env_.videoNotifications(this, true);
  Controllers::Preferences* prefs = env_.preferences ? env_.preferences() : nullptr;
  const std::string chosen = prefs ? prefs->video.device_id : std::string();
  state_.currentDeviceId = chosen.empty() ? kAuto : chosen;
  state_.permissionsGranted = env_.hasVideoAccess ? env_.hasVideoAccess() : true;
  if (auto feature = videoFeature()) feature->enableBlackFrames(true);
  monitor_ = env_.monitor ? env_.monitor() : nullptr;
  if (monitor_) monitor_->addObserver(this);
  onVideoDevicesChanged();
}

void VideoDevicesController::stop() {
  LOG_DBG("[video] VideoDevicesController::stop");
  if (useCount_ != 0 && --useCount_ == 0) stopCapture();
  cancelPendingStart();
  state_.ready = false;
  notifyStateChanged();
  if (Controllers::Preferences* prefs = env_.preferences ? env_.preferences() : nullptr)
    prefs->video.device_id = state_.currentDeviceId;
  if (env_.videoNotifications) env_.videoNotifications(this, false);
  if (monitor_) monitor_->removeObserver(this);
  monitor_.reset();
}

void VideoDevicesController::onVideoDevicesChanged() {
  devices_ = monitor_ ? monitor_->getVideoDevices() : std::vector<gn::ViE::Device>();
  LOG_DBG("onVideoDevicesChanged count = %d", static_cast<int>(devices_.size()));
  std::vector<DeviceEntry> list;
  if (!devices_.empty()) {
    const std::string format = env_.translate ? env_.translate("Automatically selected - %s")
                                              : std::string("Automatically selected - %s");
    list.push_back({I18n::fillPlaceholder(format, "%s", devices_.front().name), kAuto});
    for (const auto& d : devices_) list.push_back({d.name, d.uniqueId});
  }
  bool restarted = false;
  const auto& old = state_.devicesList;
  const bool same = list.size() == old.size() && std::equal(list.begin(), list.end(), old.begin(), sameEntry);
  if (!same) {
    const std::vector<DeviceEntry> previous = std::move(state_.devicesList);
    state_.devicesList = std::move(list);
    const auto& now = state_.devicesList;
    if (state_.currentDeviceId != kAuto) {
      bool present = false;
      for (const auto& e : now) present = present || e.id == state_.currentDeviceId;
      if (!present) {
        state_.currentDeviceId = kAuto;
        restartCapture();
        restarted = true;
      }
    } else {
      // "auto" follows the first camera: only a change of it restarts.
      const bool firstKept = !previous.empty() && !now.empty() &&
                             (previous.size() < 2 || now.size() < 2 || sameEntry(previous[1], now[1]));
      if (!firstKept) {
        restartCapture();
        restarted = true;
      }
    }
  }
  const bool ready = !state_.devicesList.empty();
  const bool readyChanged = ready != state_.ready;
  state_.ready = ready;
  if (readyChanged || restarted) notifyStateChanged();
}

void VideoDevicesController::rescanCameras() {
  if (!env_.rescan) return;
  env_.rescan();
  // The monitor's own notice comes later and then finds the list unchanged.
  onVideoDevicesChanged();
}

void VideoDevicesController::restartCapture() {
  if (useCount_ <= 0) return;
  stopCapture();
  const gn::ViE::Device device = resolveDevice(state_.currentDeviceId);
  if (device.isValid()) startCapture(device);
}

gn::ViE::Device VideoDevicesController::resolveDevice(const std::string& id) const {
  if (id == kAuto && !devices_.empty()) return devices_.front();
  for (const auto& d : devices_)
    if (d.uniqueId == id) return d;
  return {};
}

bool VideoDevicesController::acquireCapture() {
  if (!state_.ready) {
    LOG_FLT("Video devices are not ready");
    return false;
  }
  const gn::ViE::Device device = resolveDevice(state_.currentDeviceId);
  if (!device.isValid()) {
    LOG_FLT("Current video device is not valid");
    return false;
  }
  if (++useCount_ == 1) startCapture(device);
  return true;
}

void VideoDevicesController::releaseCapture() {
  if (useCount_ == 0) return;
  if (--useCount_ == 0) stopCapture();
}

void VideoDevicesController::setCurrentDevice(const std::string& id) {
  if (id == state_.currentDeviceId) return;
  const gn::ViE::Device current = resolveDevice(state_.currentDeviceId);
  if (current.isValid() && current == resolveDevice(id)) {
    state_.currentDeviceId = id;
    notifyStateChanged();
    return;
  }
  bool listed = id == kAuto;
  for (const auto& e : state_.devicesList) listed = listed || e.id == id;
  if (!listed) return;
  state_.currentDeviceId = id;
  if (useCount_ > 0) {
    stopCapture();
    const gn::ViE::Device device = resolveDevice(state_.currentDeviceId);
    if (device.isValid()) startCapture(device);
  }
  notifyStateChanged();
}

void VideoDevicesController::startCapture(const gn::ViE::Device& device) {
  auto feature = videoFeature();
  if (!feature) {
    LOG_FLT("No valid TB video feature found");
    return;
  }
  feature->enableSelfMirroring(true);
  feature->startVideoCapturing(device, kCaptureWidth, kCaptureHeight, true);
  feature->enableSelfView(true);
  state_.captureInProgress = true;
  scheduleCaptureStarted();
  notifyStateChanged();
}

void VideoDevicesController::scheduleCaptureStarted() {
  cancelPendingStart();
  auto self = shared_from_this();
  pendingStart_ = std::make_shared<async::deferTask>(kCaptureStartedDelayMs, [self] { self->onCaptureStarted(); });
  async::task_list::add(pendingStart_);
}

void VideoDevicesController::onCaptureStarted() {
  cancelPendingStart();
  state_.captureInProgress = false;
  state_.captureStarted = true;
  captureStateChanged(true);
  notifyStateChanged();
}

void VideoDevicesController::cancelPendingStart() {
  if (!pendingStart_) return;
  pendingStart_->cancel();
  pendingStart_.reset();
}

void VideoDevicesController::stopCapture() {
  auto feature = videoFeature();
  if (!feature) {
    LOG_FLT("No valid TB video feature found");
    return;
  }
  cancelPendingStart();
  feature->enableSelfView(false);
  feature->stopVideoCapturing(true);
  state_.captureInProgress = false;
  state_.captureStarted = false;
  captureStateChanged(false);
  notifyStateChanged();
}

void VideoDevicesController::onVideoCaptureFailed(bool flag) {
  cancelPendingStart();
  state_.captureStarted = false;
  // Every holder's use is gone; the next acquire starts capture again.
  useCount_ = 0;
  if (auto feature = videoFeature()) feature->stopVideoCapturing(true);
  captureStartFailed(flag ? unknownFailure : cameraInUse);
  notifyStateChanged();
}

void VideoDevicesController::checkPermission() {
  if (!env_.requestAccess) return;
  std::weak_ptr<VideoDevicesController> weak = weak_from_this();
  auto post = env_.postToUi;
  state_.permissionsGranted = env_.requestAccess([weak, post](bool granted) {
    auto self = weak.lock();
    if (!self) return;
    auto apply = [self, granted] { self->onPermissionResult(granted); };
    if (post)
      post(apply);
    else
      apply();
  });
}

void VideoDevicesController::onPermissionResult(bool granted) {
  state_.permissionsGranted = granted;
  notifyStateChanged();
}

}  // namespace Video
