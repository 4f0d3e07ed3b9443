// The process-wide video engine. The engine is made through an installed
// factory, like the voice engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "voip/vie/Device.h"
#include "voip/vie/Frame.h"

namespace ASIO {
class EventLoop;
}
namespace webrtc {
class VideoBitrateAllocatorFactory;
class VideoDecoderFactory;
class VideoEncoderFactory;
class VideoFrame;
}

namespace gn {

class MediaEngine;

namespace ViE {

class DeviceManager;

// The render summary of a call's streams, by stream key.
using Streams = std::map<int32_t, std::shared_ptr<Frame>>;

class Engine {
 public:
  using Factory = std::function<std::shared_ptr<Engine>(const std::vector<std::string>& excluded)>;

  virtual ~Engine() = default;

  static std::shared_ptr<Engine> instance();
  // Makes the engine through the installed factory when there is none,
  // keeps a copy of the capture-device names to ignore in it and starts it.
  static void create(const std::vector<std::string>& excludedDevices);
  static void destroy();
  static void setFactory(Factory factory);

  // Called by create once the engine is the process's engine.
  virtual void start() {}
  virtual void stop() {}
  // A new video channel (a media engine of key 8 that is also a
  // ViE::Channel), or null when the engine cannot make one.
  virtual std::shared_ptr<MediaEngine> createChannel() { return nullptr; }
  // The channel with that id went.
  virtual void destroyChannel(uint32_t id) { (void)id; }
  // The start-up completed and no stop came since.
  virtual bool isStarted() const { return false; }
  // The cameras (those excluded left out) and a camera's capabilities; empty
  // before the start-up completed.
  virtual std::vector<Device> getDevices() { return {}; }
  virtual std::vector<DevCapability> getDeviceCapabilities(const Device& device) {
    (void)device;
    return {};
  }
  // The system's list of cameras changed.
  virtual void onDevicesChanged() {}

  // True when `name` (UTF-8) is, byte for byte, one of the excluded names.
  bool isDeviceExcluded(const std::string& name) const;
  // Capture fell back from one capture engine to another (an EVT line).
  void onCaptureEngineFailback(int32_t sourceEngine, int32_t targetEngine, bool success);

  // The render-frame pool (defined by qrv_vie). A render frame is a picture
  // the engine owns for the render streams: a fresh I420 buffer of the size,
  // rotation 0, time stamp 0. Only the pool frees it; releasing a frame the
  // pool does not know logs a fault and frees nothing; null does nothing.
  webrtc::VideoFrame* allocateRenderFrame(int32_t width, int32_t height);
  void releaseRenderFrame(webrtc::VideoFrame* frame);
  size_t renderFrameCount() const;

  // The codec factories of every video stream and the camera list, made on
  // first use (defined by qrv_vie).
  webrtc::VideoDecoderFactory* decoderFactory();
  webrtc::VideoEncoderFactory* encoderFactory();
  webrtc::VideoBitrateAllocatorFactory* bitrateAllocatorFactory();
  std::shared_ptr<DeviceManager> deviceManager();

  // The capture engine (0 or 1) cameras are opened with.
  int32_t captureEngine() const;
  // A first captured frame tells which capture engine and pixel format work.
  virtual void confirmCaptureSettings(int32_t captureEngine, uint32_t pixelFormat);
  // A capture engine (0 or above) and a pixel format (not 15) were confirmed.
  bool hasConfirmedCaptureSettings() const;
  void onFirstCapturedFrame(int32_t captureEngine, uint32_t pixelFormat) {
    confirmCaptureSettings(captureEngine, pixelFormat);
  }
  bool hasWorkingCaptureEngine() const { return hasConfirmedCaptureSettings(); }

  // The engine's worker: an event loop on a thread of its own, started on
  // first use and ended with the engine (jobs still queued then are dropped
  // unrun). Jobs run one at a time in the order posted (defined by qrv_vie).
  class EventLoopHost;
  void post(std::function<void()> job);
  std::shared_ptr<EventLoopHost> eventLoop();
  // The worker's loop (the media transports of the channels run on it).
  ASIO::EventLoop* engineLoop();

 protected:
  // The confirmed pair (-1 and 15 when none).
  void confirmedCaptureSettings(int32_t& captureEngine, uint32_t& pixelFormat) const;
  void storeConfirmedCaptureSettings(int32_t captureEngine, uint32_t pixelFormat);
  // A fresh camera list.
  void replaceDeviceManager();
  // For an engine whose own threads run the worker's loop: the worker gets
  // no thread of its own. Before the first post.
  void useOwnLoopThreads();

 private:
  class RenderFramePool;
  class MediaFactories;

  mutable std::mutex m_factoriesLock;
  bool m_captureConfirmed = false;
  int32_t m_confirmedEngine = -1;
  uint32_t m_confirmedPixelFormat = 15;
  std::shared_ptr<MediaFactories> m_factories;
  std::shared_ptr<DeviceManager> m_deviceManager;
  std::mutex m_loopLock;
  std::shared_ptr<EventLoopHost> m_loop;

  // Made on first use by the pool's own code, which alone sees its type.
  mutable std::mutex m_renderFramesLock;
  std::shared_ptr<RenderFramePool> m_renderFrames;
  // Set once by create, before anyone else can reach the engine.
  std::vector<std::string> m_excludedDevices;
};

}  // namespace ViE
}  // namespace gn
