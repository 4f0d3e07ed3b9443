// The one camera controller of the application: the camera list the pages
// offer (headed by the automatic choice), the chosen camera ("auto" or a
// camera's unique id), whether the system lets the program use a camera, and
// the local capture, started on the first use and stopped on the last. The
// holders of a use are the meeting's video call, the lobby's preview and the
// settings' video panel; each gives back only a use it took.
//
// Made by the application object at start-up, started and stopped once.
// Threads: UI thread only — the monitor's notifications, the SDK's video
// notifications (through the application's adaptor) and the capture-started
// report (on the UI task list) all arrive there. Only the permission answer
// may come from elsewhere; it is posted to the UI thread. No lock.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/DevicesMonitor.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"
#include "voip/vie/Device.h"

namespace async {
class deferTask;
}
namespace Controllers {
struct Preferences;
}
namespace tb::meeting {
class MeetingVideoFeature;
}

namespace Video {

class VideoDevicesController : public std::enable_shared_from_this<VideoDevicesController>,
                               public Controllers::WithStateChangedSignal,
                               public tb::VideoNotificationsNullDelegate,
                               public Devices::DevicesMonitorListener {
 public:
  // 0: the capture failed for an unknown reason; 1: another program uses
  // the camera.
  enum StartFailedReason : int32_t { unknownFailure = 0, cameraInUse = 1 };

  struct DeviceEntry {
    std::string name;
    std::string id;
    bool operator==(const DeviceEntry&) const = default;
  };

  // What the pages read, in the order the script object converts it.
  struct State {
    bool ready = false;
    std::vector<DeviceEntry> devicesList;
    std::string currentDeviceId = "auto";
    bool captureInProgress = false;
    bool captureStarted = false;
    bool permissionsGranted = true;
  };

  // Where the controller finds its neighbours; the defaults are the
  // application's. Tests replace them.
  struct Environment {
    std::function<std::shared_ptr<Devices::DevicesMonitor>()> monitor;
    // The SDK session's video feature (the session need not be in a meeting).
    std::function<std::shared_ptr<tb::meeting::MeetingVideoFeature>()> videoFeature;
    std::function<Controllers::Preferences*()> preferences;
    // Subscribes (true) or unsubscribes the controller to the SDK's video
    // notifications.
    std::function<void(tb::VideoNotificationsNullDelegate*, bool)> videoNotifications;
    // The bare camera check, and the check that shows the access box; the
    // latter may answer through its callable from any thread.
    std::function<bool()> hasVideoAccess;
    std::function<bool(std::function<void(bool)>)> requestAccess;
    // Runs a callable on the UI thread (from any thread).
    std::function<void(std::function<void()>)> postToUi;
    // The message in the current locale.
    std::function<std::string(const std::string&)> translate;
    // Has the device monitor read the cameras again (the SDK lists its
    // cameras once a call's video engine runs).
    std::function<void()> rescan;
  };

  static constexpr uint32_t kCaptureWidth = 1280;
  static constexpr uint32_t kCaptureHeight = 720;
  // Capture counts as started this long after it was asked to start.
  static constexpr uint32_t kCaptureStartedDelayMs = 1000;

  VideoDevicesController();
  explicit VideoDevicesController(Environment environment);
  ~VideoDevicesController() override;

  virtual void start();
  virtual void stop();

  // Takes one use of the current camera; the first use starts capture.
  // False (and nothing taken) without a camera.
  bool acquireCapture();
  // Gives back one use; the last one stops capture.
  void releaseCapture();
  void setCurrentDevice(const std::string& id);
  void checkPermission();
  // Has the monitor read the cameras again and takes its list at once.
  void rescanCameras();
  void startCapture(const gn::ViE::Device& device);
  void stopCapture();
  // The camera an id stands for ("auto": the first one); invalid when none.
  gn::ViE::Device resolveDevice(const std::string& id) const;

  const State& state() const { return state_; }
  int32_t useCount() const { return useCount_; }

  // Devices::DevicesMonitorListener.
  void onVideoDevicesChanged() override;
  // tb::VideoNotifications: the SDK's report that local capture failed.
  void onVideoCaptureFailed(bool flag) override;

  boost::signals2::signal<void(bool)> captureStateChanged;
  boost::signals2::signal<void(StartFailedReason)> captureStartFailed;

 private:
  std::shared_ptr<tb::meeting::MeetingVideoFeature> videoFeature() const;
  void restartCapture();
  void scheduleCaptureStarted();
  void onCaptureStarted();
  void cancelPendingStart();
  void onPermissionResult(bool granted);

  Environment env_;
  State state_;
  int32_t useCount_ = 0;
  std::vector<gn::ViE::Device> devices_;
  std::shared_ptr<async::deferTask> pendingStart_;
  std::shared_ptr<Devices::DevicesMonitor> monitor_;
};

}  // namespace Video
