// Which capture engine the video engine uses for cameras: 0 our own back end
// (V4L2 nodes and synthetic cameras), 1 the media engine's V4L2 capture, or
// 2 both merged. It makes the device information and the capture modules of
// the chosen engine and offers the device manager a fallback engine.
// ZV_VIE_CAPTURE_ENGINE forces 0 ("mf") or 1 ("dshow").
//
// Threads: process-wide values; initialise, shutdown and the engine switch
// run on the video engine's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rtc {
template <class T>
class scoped_refptr;
}
namespace webrtc {
class VideoCaptureModule;
}

namespace gn {
namespace ViE {

class DeviceInfo;

class CaptureFactory {
 public:
  // Engine numbers, also the kinds of device information.
  static constexpr int32_t kBackend = 0;
  static constexpr int32_t kWebRtc = 1;
  static constexpr int32_t kMixed = 2;

  // Reads ZV_VIE_CAPTURE_ENGINE and starts our back end when the engine
  // wants it; falls back to engine 1 when it is not available. Once.
  static void initialise();
  // Stops our back end; a later initialise starts again.
  static void shutdown();

  static int32_t getCaptureEngine();
  static void setCaptureEngine(int32_t engine);
  // False when the environment forced the engine; otherwise 0 after any
  // engine but 0, and 1 after 0.
  static bool nextCaptureEngine(int32_t& engine);

  // For the current engine: 0 with our back end started gives ours, 1 the
  // media engine's, anything else the merged list. Null when it cannot be
  // made.
  static std::shared_ptr<DeviceInfo> createDeviceInfo();
  // 0 ours, 2 merged, anything else the media engine's.
  static std::shared_ptr<DeviceInfo> createDeviceInfo(int32_t engine);
  // The media engine's module for a device it listed, else ours; empty when
  // the device cannot be opened.
  static rtc::scoped_refptr<webrtc::VideoCaptureModule> createCaptureModule(bool directShowDevice,
                                                                            const std::string& uniqueId);
  static rtc::scoped_refptr<webrtc::VideoCaptureModule> createWebRTCCaptureModule(const std::string& uniqueId);

  static bool isForced();
  static bool isInitialised();
  static bool isBackendStarted();

  // For tests: whether our back end can start (on by default), a maker of
  // device information by kind (0, 1, 2; with our back end's state) in place
  // of the real ones, and the state of a new process.
  using DeviceInfoMaker = std::function<std::shared_ptr<DeviceInfo>(int32_t kind, bool backendStarted)>;
  static void setBackendAvailable(bool available);
  static void setDeviceInfoMaker(DeviceInfoMaker maker);
  static void resetState();
};

}  // namespace ViE
}  // namespace gn
