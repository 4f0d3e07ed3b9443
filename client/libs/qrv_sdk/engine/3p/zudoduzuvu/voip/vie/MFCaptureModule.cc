// The capture module the video engine drives: one camera device, started
// and stopped for the engine, its frames going to the engine's sink.
#include "voip/vie/MFCapture.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "api/video/video_frame.h"
#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "third_party/libyuv/include/libyuv.h"
#include "voip/vie/VoIPException.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn {
namespace ViE {

// A non-zero result from init becomes an exception, so a caller that gets a module back always has
// one bound to a camera.
rtc::scoped_refptr<MFCaptureModule> MFCaptureModule::create(const std::string& uniqueId) {
  auto module = rtc::make_ref_counted<MFCaptureModule>();
  if (module->init(uniqueId) != 0)
    throw VoIPException("Failed to init MF module for device(" + uniqueId + ")");
  return module;
}

MFCaptureModule::MFCaptureModule() { LOG_MA1("MFCaptureModule::MFCaptureModule(%p)", static_cast<void*>(this)); }

MFCaptureModule::~MFCaptureModule() {
  // The pointer is fetched first and the module's lock released again, because stopCapture takes
  // the device's lock and a sample takes the device's lock before the module's. Stopping with
  // m_lock held would reverse that order and could deadlock against a sample on its way in.
  MFDevice* selected = device();
  // A device still feeding this module stops before the module goes.
  if (selected) selected->stopCapture();
  std::unique_ptr<MFDeviceInfo> info;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = nullptr;
    m_device = nullptr;
    // The list owns the camera that m_device points to, so the pointer is cleared together with
    // it. The list itself is destroyed after the guard has gone, since destroying a camera takes
    // the device's lock.
    info = std::move(m_info);
  }
  info.reset();
  LOG_MA1("MFCaptureModule::~MFCaptureModule(%p)", static_cast<void*>(this));
}

// The camera found points into the list just built, so both are stored together under the lock;
// moving the unique_ptr leaves the camera at the same address. When nothing matches, the members
// stay untouched and the new list is dropped.
int32_t MFCaptureModule::init(const std::string& uniqueId) {
  auto info = std::make_unique<MFDeviceInfo>();
  MFDevice* found = info->find(uniqueId);
  if (!found) {
    LOG_FLT("[mf] Failed to find device(%s)", uniqueId.c_str());
    return -1;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_info = std::move(info);
  m_device = found;
  return 0;
}

// Copies the pointer and releases the lock before returning, so that callers enter the camera
// without holding m_lock.
MFDevice* MFCaptureModule::device() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_device;
}

void MFCaptureModule::RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sink = sink;
}

void MFCaptureModule::DeRegisterCaptureDataCallback() {
  std::lock_guard<std::mutex> guard(m_lock);
  // onSample holds this lock throughout OnFrame, so once this returns the old sink receives
  // nothing more. For the same reason a sink must not call this from inside OnFrame: the mutex is
  // not recursive.
  m_sink = nullptr;
}

int32_t MFCaptureModule::StartCapture(const webrtc::VideoCaptureCapability& capability) {
  MFDevice* selected = device();
  // A result of 0 does not prove that capture runs, since the camera also answers 0 after a failed
  // start; CaptureStarted tells the two apart.
  return selected ? selected->startCapture(this, capability) : -1;
}

int32_t MFCaptureModule::StopCapture() {
  MFDevice* selected = device();
  return selected ? selected->stopCapture() : -1;
}

const char* MFCaptureModule::CurrentDeviceName() const {
  MFDevice* selected = device();
  // The characters belong to the camera's own string, so the pointer must not outlive this module.
  return selected ? selected->name().c_str() : nullptr;
}

bool MFCaptureModule::CaptureStarted() {
  MFDevice* selected = device();
  return selected && selected->started();
}

int32_t MFCaptureModule::CaptureSettings(webrtc::VideoCaptureCapability& settings) {
  MFDevice* selected = device();
  if (!selected || !selected->started()) return -1;
  settings = selected->capability();
  return 0;
}

int32_t MFCaptureModule::onSample(const uint8_t* data, size_t length,
                                  const webrtc::VideoCaptureCapability& capability, bool flipped,
                                  int64_t timestampUs) {
  std::lock_guard<std::mutex> guard(m_lock);
  Utils::frameTrace("captured", Utils::frameTraceStamp(timestampUs));
  const int w = capability.width;
  const int h = std::abs(capability.height);
  const webrtc::VideoType type = capability.videoType;
  if (w <= 0 || h <= 0) return -1;
  // Uncompressed formats are converted by their dimensions and not by the length, so a short
  // sample would be read past its end. An I420 sample of 640 x 360 must have 345600 bytes; MJPEG
  // varies in size and is exempt.
  if (type != webrtc::VideoType::kMJPEG && length != webrtc::CalcBufferSize(type, w, h)) return -1;
  rtc::scoped_refptr<webrtc::I420Buffer> buffer = m_pool.CreateI420Buffer(w, h);
  if (!buffer) buffer = webrtc::I420Buffer::Create(w, h);  // every pooled picture still in use
  // A bottom-up picture is read with a negative height: upright, not turned.
  const int sourceHeight = flipped && type != webrtc::VideoType::kMJPEG ? -h : h;
  const int result = libyuv::ConvertToI420(
      data, length, buffer->MutableDataY(), buffer->StrideY(), buffer->MutableDataU(), buffer->StrideU(),
      buffer->MutableDataV(), buffer->StrideV(), 0, 0, w, sourceHeight, w, h, libyuv::kRotate0,
      static_cast<uint32_t>(webrtc::ConvertVideoType(type)));
  if (result != 0) {
    LOG_FLT("[mf] Failed to convert capture frame from type(%d) to I420", static_cast<int>(type));
    return -1;
  }
  Utils::frameTrace("converted", Utils::frameTraceStamp(timestampUs));
  if (m_sink) {
    webrtc::VideoFrame frame = webrtc::VideoFrame::Builder()
                                   .set_video_frame_buffer(buffer)
                                   .set_timestamp_us(timestampUs)
                                   .set_rotation(webrtc::kVideoRotation_0)
                                   .build();
    // Runs on the camera's reader thread with the device's and the module's locks held, so a slow
    // sink delays the next sample as well as start and stop.
    m_sink->OnFrame(frame);
  }
  return 0;
}

}  // namespace ViE
}  // namespace gn
