/*
 * Feeds pictures pushed by the application through the camera module's sample conversion and
 * passes the result to the registered sink. The module registers itself as the base class's sink,
 * so a converted picture comes back through OnFrame, where the rotation is added. One mutex guards
 * the target, the rotation and the last time stamp.
 */
#include "voip/vie/ExternalCapture.h"

#include <algorithm>

#include "rtc_base/time_utils.h"

namespace gn {
namespace ViE {

ExternalCaptureModule::~ExternalCaptureModule() { MFCaptureModule::DeRegisterCaptureDataCallback(); }

void ExternalCaptureModule::RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_target = sink;
  }
  // The target is set first, so the first picture finds it. The mutex is free again by now because
  // OnFrame takes it.
  MFCaptureModule::RegisterCaptureDataCallback(sink ? this : nullptr);
}

void ExternalCaptureModule::DeRegisterCaptureDataCallback() {
  MFCaptureModule::DeRegisterCaptureDataCallback();
  std::lock_guard<std::mutex> guard(m_mutex);
  m_target = nullptr;
}

int32_t ExternalCaptureModule::SetCaptureRotation(webrtc::VideoRotation rotation) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_rotation = rotation;
  return 0;
}

int32_t ExternalCaptureModule::incomingFrame(const uint8_t* data, size_t length,
                                             const webrtc::VideoCaptureCapability& info, int64_t captureTimeMs) {
  if (!data || length == 0) return -1;
  // The application's own description: only the types the conversion
  // knows, and sizes a picture can have.
  switch (info.videoType) {
    case webrtc::VideoType::kI420:
    case webrtc::VideoType::kIYUV:
    case webrtc::VideoType::kYV12:
    case webrtc::VideoType::kNV12:
    case webrtc::VideoType::kYUY2:
    case webrtc::VideoType::kUYVY:
    case webrtc::VideoType::kRGB24:
    case webrtc::VideoType::kARGB:
    case webrtc::VideoType::kBGRA:
    case webrtc::VideoType::kRGB565:
    case webrtc::VideoType::kMJPEG:
      break;
    default:
      return -1;
  }
  constexpr int kLargest = 8192;
  if (info.width <= 0 || info.height <= 0 || info.width > kLargest || info.height > kLargest) return -1;
  int64_t timeUs = 0;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    timeUs = captureTimeMs > 0 ? captureTimeMs * 1000 : rtc::TimeMicros();
    // Time stamps must rise: a second picture at 5 ms (5000 us) gets the current time, or 5001 if
    // that is greater.
    if (timeUs <= m_lastTimeUs) timeUs = std::max(rtc::TimeMicros(), m_lastTimeUs + 1);
    m_lastTimeUs = timeUs;
  }
  // Called without the mutex, which OnFrame locks again.
  return onSample(data, length, info, false, timeUs);
}

void ExternalCaptureModule::OnFrame(const webrtc::VideoFrame& frame) {
  // Held during delivery, so deregistering waits for a picture in progress; the sink must not call
  // back into this module's locking methods.
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_target) return;
  webrtc::VideoFrame turned = frame;
  turned.set_rotation(m_rotation);
  m_target->OnFrame(turned);
}

}  // namespace ViE
}  // namespace gn
