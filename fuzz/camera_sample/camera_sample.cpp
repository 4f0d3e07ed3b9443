// Camera samples through the capture module's sample handler: byte 0 picks
// the capture format (low 3 bits) and bottom-up rows (bit 3), bytes 1 and 2
// the width and height (1 to 64); the rest is the sample as a camera
// delivered it.
#include <cstddef>
#include <cstdint>

#include "api/make_ref_counted.h"
#include "voip/vie/MFCapture.h"
#include "voip/voe/WebRtcGuard.h"

namespace fuzz_camera_sample {

class NullSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame& frame) override { (void)frame.video_frame_buffer()->ToI420(); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const webrtc::VideoType kTypes[] = {webrtc::VideoType::kI420, webrtc::VideoType::kNV12,
                                             webrtc::VideoType::kYUY2, webrtc::VideoType::kUYVY,
                                             webrtc::VideoType::kRGB24, webrtc::VideoType::kARGB,
                                             webrtc::VideoType::kRGB565, webrtc::VideoType::kMJPEG};
  webrtc::VideoCaptureCapability capability;
  capability.videoType = kTypes[data[0] & 7];
  capability.width = 1 + data[1] % 64;
  capability.height = 1 + data[2] % 64;
  capability.maxFPS = 30;
  NullSink sink;
  auto module = rtc::make_ref_counted<gn::ViE::MFCaptureModule>();
  module->RegisterCaptureDataCallback(&sink);
  module->onSample(data + 3, size - 3, capability, (data[0] & 8) != 0, 1);
  return 0;
}

}  // namespace fuzz_camera_sample
