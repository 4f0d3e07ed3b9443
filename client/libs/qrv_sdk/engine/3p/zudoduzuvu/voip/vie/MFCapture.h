// Our camera back end: V4L2 capture nodes and, when enabled, synthetic
// test-pattern cameras. MFDevice is one camera (name, unique id, capture
// formats and, while capturing, the reader that feeds its capture module);
// MFCaptureModule is the media engine's capture module over one camera: it
// converts every sample to I420 and hands it to the registered sink.
// MFHelper is the process-wide switch of the back end.
//
// Threads: samples arrive on the camera's reader thread under the device's
// lock, then the module's lock (always in that order). Start, stop and
// destruction take the device's lock, so no sample reaches a cleared sink.
// Included only by the engine's sources and tests (media engine headers).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/scoped_refptr.h"
#include "api/video/video_frame_buffer.h"
#include "common_video/include/video_frame_buffer_pool.h"
#include "modules/video_capture/video_capture.h"
#include "voip/vie/DeviceInfo.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

class MFHelper {
 public:
  virtual ~MFHelper();

  // WRN when one exists already (the first stays).
  static void create();
  // WRN when there is none.
  static void destroy();
  static MFHelper* instance();

  // Whether the back end can capture; true unless a test turned it off.
  bool isComplete() const { return m_complete; }
  static void setCompleteForTesting(bool complete);

 private:
  MFHelper();
  bool m_complete = true;
};

// The clock synthetic cameras pace their frames on.
class SyntheticClock {
 public:
  virtual ~SyntheticClock() = default;
  virtual int64_t nowUs() = 0;
  // Blocks until the clock reaches `timeUs` (true) or `cancelled` is set and
  // the clock woken (false).
  virtual bool waitUntil(int64_t timeUs, const std::atomic<bool>& cancelled) = 0;
  // Wakes waiters so that they see a cancellation.
  virtual void wake() = 0;
};

struct SyntheticCamera {
  std::string name;
  std::string uniqueId;
  std::vector<webrtc::VideoCaptureCapability> capabilities;
  bool bottomUp = false;  // RGB rows delivered last row first
  bool silent = false;    // starts and delivers nothing
  int stopsIgnored = 0;   // stop requests after each start that it answers but ignores (a slow driver)
  int pattern = 0;        // its picture: 0 to 3 see drawSyntheticPicture, kStampPattern the time stamp
};

// The synthetic cameras engine 0 lists after the V4L2 nodes. Off unless
// QRV_SYNTHETIC_CAMERAS is set (read once: a number of cameras, 1 by default)
// or a test installs a list; an empty list turns them off again.
void setSyntheticCameras(std::vector<SyntheticCamera> cameras);
std::vector<SyntheticCamera> syntheticCameras();
// Forgets the list so that the environment is read again.
void resetSyntheticCamerasForTesting();
// Null restores the steady clock.
void setSyntheticClock(std::shared_ptr<SyntheticClock> clock);
// The frame counter drawn into a synthetic I420 picture (the top rows), or
// -1 when it cannot be read.
int64_t readSyntheticCounter(const uint8_t* y, int strideY, int width, int height);
// Draws frame `counter` of the moving pattern into an I420 picture, in the
// colours of `pattern`: 0 mixed, 1 red, 2 blue, 3 green (another number
// counts as 0). QRV_SYNTHETIC_PATTERN picks the environment cameras'.
void drawSyntheticPicture(uint64_t counter, uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v,
                          int strideV, int width, int height, int pattern = 0);

// The pattern whose every frame shows its capture time (monotonic
// milliseconds, modulo 2^15) as 4 x 4 black or white cells, row by row: the
// first 15 the bits, least significant first, the last one the parity (an
// even count of white cells). Large enough to read at 320 x 180.
inline constexpr int kStampPattern = 4;
void drawSyntheticStamp(uint32_t ms, uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v, int strideV,
                        int width, int height);
// The time a stamp shows, or -1 when its cells do not hold a stamp (the
// parity fails or the picture is too small).
int64_t readSyntheticStamp(const uint8_t* y, int strideY, int width, int height);

// A picture in a capture format (MJPEG through the JPEG library), last row
// first for the RGB formats when `bottomUp`; empty for other types.
std::vector<uint8_t> encodeSyntheticSample(const webrtc::I420BufferInterface& picture, webrtc::VideoType type,
                                           bool bottomUp);
// The same into `out`, whose memory is reused from the last frame.
void encodeSyntheticSample(const webrtc::I420BufferInterface& picture, webrtc::VideoType type, bool bottomUp,
                           std::vector<uint8_t>& out);

class MFCaptureModule;

class MFDevice {
 public:
  // Reads the camera's formats; null when the node is not a video capture
  // node or cannot be read.
  static std::unique_ptr<MFDevice> createFromNode(const std::string& path);
  static std::unique_ptr<MFDevice> createSynthetic(const SyntheticCamera& camera);
  ~MFDevice();

  const std::string& name() const { return m_name; }
  const std::string& uniqueId() const { return m_uniqueId; }
  const std::vector<webrtc::VideoCaptureCapability>& capabilities() const { return m_capabilities; }

  // -1 when capture is already started; 0 otherwise, whether it started or
  // not (failures are logged).
  int32_t startCapture(MFCaptureModule* sink, const webrtc::VideoCaptureCapability& capability);
  int32_t stopCapture();
  bool started();
  webrtc::VideoCaptureCapability capability();

  // One sample from the reader, handed to the sink under the device's lock.
  void deliver(const uint8_t* data, size_t length, int64_t timestampUs);

  class Reader {
   public:
    virtual ~Reader() = default;
    // Ends the reader's thread; called without the device's lock.
    virtual void stop() = 0;
  };

 private:
  MFDevice();

  std::string m_name;
  std::string m_uniqueId;
  std::vector<webrtc::VideoCaptureCapability> m_capabilities;
  std::string m_path;  // the V4L2 node; empty for a synthetic camera
  std::unique_ptr<SyntheticCamera> m_synthetic;
  std::unique_ptr<Reader> m_reader;
  MFCaptureModule* m_sink = nullptr;
  webrtc::VideoCaptureCapability m_capability;
  bool m_flipped = false;
  bool m_started = false;
  int m_stopsIgnored = 0;  // since the last start
  std::mutex m_lock;
};

// Our cameras: the V4L2 capture nodes, then the synthetic cameras, without
// the engine's excluded names. A snapshot taken at construction.
class MFDeviceInfo : public DeviceInfo {
 public:
  MFDeviceInfo();
  ~MFDeviceInfo() override;

  uint32_t numberOfDevices() override;
  int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                        char* productId, uint32_t productIdLength) override;
  int32_t numberOfCapabilities(const char* uniqueId) override;
  int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) override;
  bool isDirectShowDevice(const char*) override { return false; }

  MFDevice* find(const std::string& uniqueId);

 private:
  std::vector<std::unique_ptr<MFDevice>> m_devices;
};

class MFCaptureModule : public webrtc::VideoCaptureModule {
 public:
  // Throws VoIPException "Failed to init MF module for device(<id>)".
  static rtc::scoped_refptr<MFCaptureModule> create(const std::string& uniqueId);

  MFCaptureModule();
  ~MFCaptureModule() override;
  int32_t init(const std::string& uniqueId);

  void RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;
  void DeRegisterCaptureDataCallback() override;
  int32_t StartCapture(const webrtc::VideoCaptureCapability& capability) override;
  int32_t StopCapture() override;
  const char* CurrentDeviceName() const override;
  bool CaptureStarted() override;
  int32_t CaptureSettings(webrtc::VideoCaptureCapability& settings) override;
  int32_t SetCaptureRotation(webrtc::VideoRotation) override { return 0; }
  bool SetApplyRotation(bool) override { return false; }
  bool GetApplyRotation() override { return false; }

  // One sample in the capability's format: converted to I420 and passed on.
  // Uncompressed samples must be exactly one picture long; bottom-up ones
  // (`flipped`) are turned upright. -1 when dropped.
  int32_t onSample(const uint8_t* data, size_t length, const webrtc::VideoCaptureCapability& capability,
                   bool flipped, int64_t timestampUs);

 private:
  MFDevice* device() const;

  mutable std::mutex m_lock;
  rtc::VideoSinkInterface<webrtc::VideoFrame>* m_sink = nullptr;
  std::unique_ptr<MFDeviceInfo> m_info;
  MFDevice* m_device = nullptr;
  // Pictures for the sink, reused once the send path lets them go.
  webrtc::VideoFrameBufferPool m_pool{false, 8};
};

}  // namespace ViE
}  // namespace gn
