// Camera frames to I420: 1280x720 YUY2, NV12, RGB24 and MJPEG samples
// through our capture module's sample handler and the capture thread, beside
// GStreamer converting the same bytes in the same run (rawvideoparse !
// videoconvert to I420; jpegdec for MJPEG). Each side runs two frame counts
// and the per-frame time is their difference over the extra frames, so
// start-up (GStreamer's process and plugin loading, our thread start) cancels.
// The ratio is ours / GStreamer's: at most 1.0 means we are as fast or faster.
//
//   capture_bench [--frames N1,N2] [--rounds R]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "voip/vie/Capturer.h"
#include "voip/vie/MFCapture.h"
#include "voip/voe/WebRtcGuard.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The send path's stand-in: counts frames and wakes the bench at the last.
class Counter : public gn::ViE::Capturer::Owner {
 public:
  void OnFrame(const webrtc::VideoFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_last = frame.timestamp_us();
    m_changed.notify_all();
  }
  void onCapturedFrameSizes(std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>) override {}
  void waitFor(int64_t timestamp) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait(guard, [&] { return m_last >= timestamp; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int64_t m_last = 0;
};

class CapturerSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  explicit CapturerSink(gn::ViE::Capturer& capturer) : m_capturer(capturer) {}
  void OnFrame(const webrtc::VideoFrame& frame) override { m_capturer.OnFrame(frame); }

 private:
  gn::ViE::Capturer& m_capturer;
};

// Seconds for `frames` samples from the handler to the send path.
double runOurs(const std::vector<uint8_t>& sample, webrtc::VideoType type, int frames) {
  Counter counter;
  gn::ViE::Capturer capturer(&counter);
  CapturerSink sink(capturer);
  auto module = rtc::make_ref_counted<gn::ViE::MFCaptureModule>();
  module->RegisterCaptureDataCallback(&sink);
  webrtc::VideoCaptureCapability capability;
  capability.width = kWidth;
  capability.height = kHeight;
  capability.maxFPS = 30;
  capability.videoType = type;
  const auto start = Clock::now();
  capturer.start();
  for (int i = 1; i <= frames; ++i)
    if (module->onSample(sample.data(), sample.size(), capability, false, i) != 0) {
      std::fprintf(stderr, "sample handler refused the frame\n");
      std::exit(1);
    }
  counter.waitFor(frames);
  capturer.stop();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double runGStreamer(const std::string& pipeline) {
  const auto start = Clock::now();
  const std::string command = "gst-launch-1.0 -q " + pipeline + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "GStreamer failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int small = 100;
  int large = 400;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) std::sscanf(argv[i + 1], "%d,%d", &small, &large);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (large <= small) {
    std::fprintf(stderr, "--frames N1,N2 needs N2 > N1\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("capture_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  auto picture = webrtc::I420Buffer::Create(kWidth, kHeight);
  gn::ViE::drawSyntheticPicture(12345, picture->MutableDataY(), picture->StrideY(), picture->MutableDataU(),
                                picture->StrideU(), picture->MutableDataV(), picture->StrideV(), kWidth, kHeight);
  struct Format {
    const char* name;
    webrtc::VideoType type;
    const char* gstFormat;  // null: JPEG
  };
  // Our RGB24 is B, G, R in memory: GStreamer's "bgr".
  const Format formats[] = {{"YUY2", webrtc::VideoType::kYUY2, "yuy2"},
                            {"NV12", webrtc::VideoType::kNV12, "nv12"},
                            {"RGB24", webrtc::VideoType::kRGB24, "bgr"},
                            {"MJPEG", webrtc::VideoType::kMJPEG, nullptr}};
  std::printf("%d x %d, %d and %d frames, median of %d rounds; ms per frame\n", kWidth, kHeight, small, large,
              rounds);
  std::printf("%-8s %12s %12s %8s\n", "format", "ours", "GStreamer", "ratio");
  for (const Format& f : formats) {
    const std::vector<uint8_t> sample = gn::ViE::encodeSyntheticSample(*picture, f.type, false);
    const std::filesystem::path file = dir / (std::string("frame.") + f.name);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(sample.data()),
                                                static_cast<std::streamsize>(sample.size()));
    const auto pipeline = [&](int frames) {
      std::string p = "multifilesrc location=" + file.string() + " loop=true num-buffers=" + std::to_string(frames);
      if (f.gstFormat)
        p += " ! rawvideoparse format=" + std::string(f.gstFormat) + " width=" + std::to_string(kWidth) +
             " height=" + std::to_string(kHeight) + " ! videoconvert";
      else
        p += " caps=image/jpeg,framerate=30/1 ! jpegdec";
      return p + " ! video/x-raw,format=I420 ! fakesink sync=false";
    };
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int r = 0; r < rounds; ++r) {
      ours.push_back((runOurs(sample, f.type, large) - runOurs(sample, f.type, small)) / (large - small));
      theirs.push_back((runGStreamer(pipeline(large)) - runGStreamer(pipeline(small))) / (large - small));
    }
    const double a = median(ours) * 1e3;
    const double b = median(theirs) * 1e3;
    std::printf("%-8s %12.3f %12.3f %8.2f\n", f.name, a, b, a / b);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
