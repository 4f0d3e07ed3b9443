// Camera pictures through our send stream (VP8 simulcast, 720p, 360p and
// 180p), RTP between two calls in this process, the receive stream of the
// 720p layer and a lock and release of every decoded picture, beside
// GStreamer doing the same work on the same frames in the same run:
// rawvideoparse ! tee, videoscale to 640x360 and 320x180, three vp8enc at
// our profile rates (deadline=1, the engine's speed), rtpvp8pay, and for
// 720p rtpvp8depay ! vp8dec. Both sides are paced at 30 frames a second;
// the figure is CPU time (all threads, or the child process) per 300
// frames. The ratio is ours / GStreamer's: at most 1.0 is the goal.
//
//   video_stream_bench [--frames N] [--rounds R]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "api/video/i420_buffer.h"
#include "call/call.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "modules/video_capture/video_capture_defines.h"
#include "rtc_base/logging.h"
#include "rtc_base/thread.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/Profile.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/Renderer.h"
#include "voip/vie/SendStream.h"
#include "voip/vie/StreamConfig.h"
#include "voip/vie/StreamsRouter.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/TaskQueues.h"
#include "voip/voe/WebRtcGuard.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kBase = 0x0123456;

double processCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double childrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

uint32_t swapped(uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

class Host {
 public:
  Host() : thread(rtc::Thread::Create()) {
    thread->Start();
    thread->BlockingCall([this] {
      trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
      queues = gn::VoE::createTaskQueueFactory(trials.get());
      log = std::make_unique<webrtc::RtcEventLogNull>();
      transports = std::make_unique<webrtc::RtpTransportControllerSendFactory>();
      webrtc::CallConfig config(log.get());
      config.bitrate_config.start_bitrate_bps = 2000000;
      config.bitrate_config.max_bitrate_bps = 4000000;
      config.task_queue_factory = queues.get();
      config.trials = trials.get();
      config.rtp_transport_controller_send_factory = transports.get();
      call.reset(webrtc::CreateCallFactory()->CreateCall(config));
      call->SignalChannelNetworkState(webrtc::MediaType::VIDEO, webrtc::kNetworkUp);
    });
  }
  ~Host() {
    thread->BlockingCall([this] {
      open = false;
      call.reset();
    });
    thread->Stop();
  }
  void deliver(const uint8_t* data, size_t size, webrtc::MediaType type) {
    rtc::CopyOnWriteBuffer packet(data, size);
    thread->PostTask([this, packet, type]() mutable {
      if (open) call->Receiver()->DeliverPacket(type, std::move(packet), -1);
    });
  }
  std::unique_ptr<rtc::Thread> thread;
  std::unique_ptr<webrtc::FieldTrialBasedConfig> trials;
  std::unique_ptr<webrtc::TaskQueueFactory> queues;
  std::unique_ptr<webrtc::RtcEventLog> log;
  std::unique_ptr<webrtc::RtpTransportControllerSendFactory> transports;
  std::unique_ptr<webrtc::Call> call;
  bool open = true;
};

class Wire : public gn::MTE::SendTransport, public webrtc::Transport {
 public:
  explicit Wire(Host& peer) : m_peer(peer) {}
  bool SendRtp(const uint8_t* packet, size_t length, const gn::MTE::PacketOptions&) override {
    m_peer.deliver(packet, length, webrtc::MediaType::VIDEO);
    return true;
  }
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    m_peer.deliver(packet, length, webrtc::MediaType::ANY);
    return true;
  }

 private:
  Host& m_peer;
};

class BenchChannel : public gn::ViE::Channel {
 public:
  class NoTick : public gn::ViE::Renderer::Ticker {
   public:
    void arm(uint32_t, std::function<void()>) override {}
    void cancel() override {}
  };
  BenchChannel() { m_renderer = std::make_shared<gn::ViE::Renderer>(this, std::make_unique<NoTick>()); }
  void applyStart(const gn::ViE::VideoStartParams&) override {}
  void updatePresenters(const gn::ParticipantInfo&) override {}
  int32_t renderedStreams(gn::ViE::Streams&) override { return 0; }
  std::shared_ptr<gn::ViE::Renderer> renderer() const override { return m_renderer; }

 private:
  std::shared_ptr<gn::ViE::Renderer> m_renderer;
};

std::vector<webrtc::VideoFrame> makeFrames(int count) {
  std::vector<webrtc::VideoFrame> frames;
  for (int i = 0; i < count; ++i) {
    auto buffer = webrtc::I420Buffer::Create(kWidth, kHeight);
    gn::ViE::drawSyntheticPicture(static_cast<uint64_t>(i), buffer->MutableDataY(), buffer->StrideY(),
                                  buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                                  buffer->StrideV(), kWidth, kHeight);
    frames.push_back(webrtc::VideoFrame::Builder().set_video_frame_buffer(buffer).build());
  }
  return frames;
}

// CPU seconds for the frames through our streams; `decoded` counts the
// pictures locked at the far end.
double runOurs(const std::vector<webrtc::VideoFrame>& frames, const gn::ViE::Device& camera, int& decoded) {
  Host sender;
  Host receiver;
  Wire toReceiver(receiver);
  Wire toSender(sender);
  BenchChannel sendChannel;
  BenchChannel receiveChannel;
  auto send = std::make_shared<gn::ViE::SendStream>(&sendChannel, [&sender](std::function<void()> job) {
    sender.thread->PostTask([job = std::move(job)] { job(); });
  });
  gn::ViE::StreamInfo info;
  info.sourceType = 1;
  info.owner = 5;
  info.ssrc = gn::ViE::layerSsrc(3, kBase);
  gn::ViE::ReceiveStream receive(&receiveChannel, info);
  receiver.thread->BlockingCall([&] {
    gn::ViE::ReceiveStream::Params params;
    params.call = receiver.call.get();
    params.rtcpTransport = &toSender;
    params.localSsrc = swapped(0x43);
    params.remoteSsrc = gn::ViE::layerSsrc(3, kBase);
    receive.start(params);
  });
  sender.thread->BlockingCall([&] {
    send->setFlowsMask(7);
    gn::ViE::SendStream::Settings settings;
    settings.device = camera;
    settings.captureFormat = gn::ViE::DevCapability(kWidth, kHeight, 30);
    settings.ssrcBase = kBase;
    settings.call = sender.call.get();
    settings.transport = &toReceiver;
    send->updateSettings(settings);
  });
  auto& renderer = *receiveChannel.renderer();
  gn::ViE::StreamsRouter router;
  uint32_t lastTag = 0;
  decoded = 0;
  auto lockOnce = [&] {
    auto frame = renderer.lockFrame(router, 1);
    if (frame && frame->tag != lastTag) {
      lastTag = frame->tag;
      ++decoded;
    }
    renderer.releaseFrame(frame);
  };
  const double start = processCpu();
  auto due = std::chrono::steady_clock::now();
  int64_t timestampUs = 0;
  for (const auto& frame : frames) {
    webrtc::VideoFrame stamped = frame;
    stamped.set_timestamp_us(timestampUs += 33333);
    send->OnFrame(stamped);
    lockOnce();
    due += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(due);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lockOnce();
  const double cpu = processCpu() - start;
  receiver.thread->BlockingCall([&] { receive.stop(); });
  sender.thread->BlockingCall([&] { send->shutdown(); });
  return cpu;
}

double runGStreamer(const std::filesystem::path& file, int frames) {
  auto encoder = [](int layer) {
    const int kbps = gn::ViE::Profile::forResolution(kWidth, kHeight, 30, layer, false).maxBitrate;
    return "vp8enc target-bitrate=" + std::to_string(kbps * 1000) + " deadline=1 cpu-used=-6 end-usage=cbr";
  };
  const std::string pipeline =
      "filesrc location=" + file.string() + " ! rawvideoparse format=i420 width=" + std::to_string(kWidth) +
      " height=" + std::to_string(kHeight) + " framerate=30/1 ! identity sync=true ! tee name=t" +
      " t. ! queue ! " + encoder(0) + " ! rtpvp8pay ! rtpvp8depay ! vp8dec ! fakesink sync=false" +
      " t. ! queue ! videoscale ! video/x-raw,width=640,height=360 ! " + encoder(1) +
      " ! rtpvp8pay ! fakesink sync=false" + " t. ! queue ! videoscale ! video/x-raw,width=320,height=180 ! " +
      encoder(2) + " ! rtpvp8pay ! fakesink sync=false";
  (void)frames;
  const double before = childrenCpu();
  const std::string command = "gst-launch-1.0 -q " + pipeline + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "GStreamer failed: %s\n", command.c_str());
    std::exit(1);
  }
  return childrenCpu() - before;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 300;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) count = std::max(30, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  // As in the program: the media engine logs warnings only.
  rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
  const auto frames = makeFrames(count);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("video_stream_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "frames.i420";
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto& f : frames) {
      auto p = f.video_frame_buffer()->ToI420();
      for (int r = 0; r < kHeight; ++r) out.write(reinterpret_cast<const char*>(p->DataY() + r * p->StrideY()), kWidth);
      for (int r = 0; r < kHeight / 2; ++r)
        out.write(reinterpret_cast<const char*>(p->DataU() + r * p->StrideU()), kWidth / 2);
      for (int r = 0; r < kHeight / 2; ++r)
        out.write(reinterpret_cast<const char*>(p->DataV() + r * p->StrideV()), kWidth / 2);
    }
  }

  // A camera that delivers nothing of its own: the bench hands the frames in.
  gn::ViE::Engine::setFactory([](const std::vector<std::string>&) { return std::make_shared<gn::ViE::Engine>(); });
  gn::ViE::Engine::create({});
  webrtc::VideoCaptureCapability hd;
  hd.width = kWidth;
  hd.height = kHeight;
  hd.maxFPS = 30;
  hd.videoType = webrtc::VideoType::kI420;
  ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
  gn::ViE::setSyntheticCameras({{"Bench", "synthetic:bench", {hd}, false, true}});
  gn::ViE::CaptureFactory::initialise();
  gn::ViE::Device camera;
  if (!gn::ViE::Engine::instance()->deviceManager()->getDevice(0, camera)) {
    std::fprintf(stderr, "no synthetic camera\n");
    return 1;
  }

  std::printf("%d x %d, %d frames at 30 fps, median of %d rounds; CPU ms per 300 frames\n", kWidth, kHeight, count,
              rounds);
  std::vector<double> ours;
  std::vector<double> theirs;
  int decoded = 0;
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(runOurs(frames, camera, decoded) * 300.0 / count);
    theirs.push_back(runGStreamer(file, count) * 300.0 / count);
  }
  const double a = median(ours) * 1e3;
  const double b = median(theirs) * 1e3;
  std::printf("%-10s %12s %12s %8s\n", "path", "ours", "GStreamer", "ratio");
  std::printf("%-10s %12.1f %12.1f %8.2f\n", "vp8 x3", a, b, a / b);
  std::printf("pictures locked at the far end in the last round: %d of %d\n", decoded, count);
  std::filesystem::remove_all(dir);
  gn::ViE::setSyntheticCameras({});
  gn::ViE::CaptureFactory::shutdown();
  gn::ViE::Engine::destroy();
  return 0;
}
