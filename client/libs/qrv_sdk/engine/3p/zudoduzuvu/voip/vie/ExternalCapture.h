// The capture module of pictures the application pushes instead of a
// camera. A pushed sample is converted to I420 like a camera's (the camera
// back end's sample handler) and handed to the registered sink, carrying the
// rotation set on the module. It has no device: it never reports capture
// started, and starting or stopping it answers -1.
//
// Threads: incomingFrame on the application's thread; the rest on the send
// stream's.
#pragma once

#include <cstdint>
#include <mutex>

#include "voip/vie/MFCapture.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

class ExternalCaptureModule : public MFCaptureModule, private rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  ~ExternalCaptureModule() override;

  void RegisterCaptureDataCallback(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink) override;
  void DeRegisterCaptureDataCallback() override;
  int32_t SetCaptureRotation(webrtc::VideoRotation rotation) override;

  // One picture of `info`'s size and video type. A capture time of 0 (or
  // one not later than the previous picture's) takes the time of arrival,
  // so that every picture counts as a new one. -1 when the picture cannot be
  // converted (a wrong length, an unknown type).
  int32_t incomingFrame(const uint8_t* data, size_t length, const webrtc::VideoCaptureCapability& info,
                        int64_t captureTimeMs);

 private:
  void OnFrame(const webrtc::VideoFrame& frame) override;

  std::mutex m_mutex;
  rtc::VideoSinkInterface<webrtc::VideoFrame>* m_target = nullptr;
  webrtc::VideoRotation m_rotation = webrtc::kVideoRotation_0;
  int64_t m_lastTimeUs = 0;
};

}  // namespace ViE
}  // namespace gn
