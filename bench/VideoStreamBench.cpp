// Camera pictures through our send stream (VP8 simulcast, 720p, 360p and
// 180p), RTP between two calls in this process, the receive stream of the
// 720p layer and a lock and release of every decoded picture, beside
// GStreamer doing the same work on the same frames in the same run:
// rawvideoparse ! tee, videoscale to 640x360 and from there to 320x180 (the
// media engine scales each layer from the one above), three vp8enc,
// rtpvp8pay, and for 720p rtpvp8depay ! vp8dec. Both sides are paced at 30
// frames a second; the figure is CPU time per 300 frames, from setting up to
// tearing down: all threads of ours from the calls' creation to their end,
// GStreamer's whole child process. The ratio is ours / GStreamer's: at most
// 1.0 is the goal.
//
// Like a media server, the wire forwards only the 720p layer to the far end;
// the other two are counted and dropped, as GStreamer's go to a fakesink.
//
// The yardstick's encoders and decoder take the settings the media engine
// gives libvpx (speed, threads, denoiser, rate-control buffers, quantizer
// range, key-frame distance, intra-frame cap; the decoder's one thread and
// its multi-frame quality enhancement), so neither side does less work by
// construction. The target rates are the profile's on both sides; the
// engine's allocator and rate control decide what ours really sends, so each
// round prints both sides' rates. To see both sides' libvpx settings of one
// run (GStreamer's output is read by the bench, hence the file):
//   VPX_PROBE_LOG=/tmp/vpx.log LD_PRELOAD=build/bench/bench/libvpx_settings_probe.so \
//     build/bench/bench/video_stream_bench --frames 60 --rounds 1
//
// Each round counts the frames of every layer that left each side and the
// pictures decoded at the far end (ours on the wire and in the receive
// stream; GStreamer's from one file per coded frame, in memory, and one sink
// message per decoded picture, which cost it a little); when ours fall under
// 95 % of GStreamer's (an overloaded machine makes the engine drop frames or
// pause layers), or GStreamer's under 95 % of the frames handed in, the
// bench prints no ratio, says why and exits with 2.
//
//   video_stream_bench [--frames N] [--rounds R]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "api/video/i420_buffer.h"
#include "call/call.h"
#include "call/video_receive_stream.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "modules/video_capture/video_capture_defines.h"
#include "rtc_base/logging.h"
#include "rtc_base/thread.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/EncoderCores.h"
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
#include "Vp8encSettings.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kBase = 0x0123456;
// Layers in the order 720p, 360p, 180p, with their SSRC source types.
constexpr int kLayers = 3;
constexpr int32_t kSourceTypes[kLayers] = {3, 9, 12};
constexpr const char* kLayerNames[kLayers] = {"720p", "360p", "180p"};
// Ours must deliver at least this share of the yardstick's frames.
constexpr double kFairShare = 0.95;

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

// What left one side: coded frames and their bytes per layer, and the 720p
// pictures decoded at the far end.
struct Delivery {
  std::array<int, kLayers> frames{};
  std::array<uint64_t, kLayers> bytes{};
  int decoded = 0;
};

struct Round {
  double ours = 0;    // CPU seconds per 300 frames
  double theirs = 0;
  Delivery ourDelivery;
  Delivery theirDelivery;
  int locked = 0;     // distinct pictures our consumer locked
};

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

// The network between the calls. RTP is counted per layer (a frame is a
// packet with the marker bit; bytes are the payload after the RTP header);
// only the forwarded SSRC's RTP reaches the peer, all RTCP does.
class Wire : public gn::MTE::SendTransport, public webrtc::Transport {
 public:
  explicit Wire(Host& peer, uint32_t forwarded = 0) : m_peer(peer), m_forwarded(forwarded) {}
  bool SendRtp(const uint8_t* packet, size_t length, const gn::MTE::PacketOptions&) override {
    if (length < 12) return true;
    const uint32_t ssrc = read32(packet + 8);
    count(ssrc, packet, length);
    if (m_forwarded == 0 || ssrc == m_forwarded) m_peer.deliver(packet, length, webrtc::MediaType::VIDEO);
    return true;
  }
  bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    m_peer.deliver(packet, length, webrtc::MediaType::ANY);
    return true;
  }
  Delivery counted() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_counted;
  }

 private:
  static uint32_t read32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  void count(uint32_t ssrc, const uint8_t* packet, size_t length) {
    size_t header = 12 + 4 * size_t{packet[0] & 0x0Fu};
    if ((packet[0] & 0x10u) && length >= header + 4)
      header += 4 + 4 * ((size_t{packet[header + 2]} << 8) | packet[header + 3]);
    size_t padding = (packet[0] & 0x20u) ? packet[length - 1] : 0;
    if (length <= header + padding) return;  // padding only (bandwidth probes)
    for (int layer = 0; layer < kLayers; ++layer) {
      if (ssrc != gn::ViE::layerSsrc(kSourceTypes[layer], kBase)) continue;
      std::lock_guard<std::mutex> guard(m_mutex);
      m_counted.bytes[layer] += length - header - padding;
      if (packet[1] & 0x80u) ++m_counted.frames[layer];
    }
  }

  Host& m_peer;
  const uint32_t m_forwarded;
  std::mutex m_mutex;
  Delivery m_counted;
};

class BenchChannel : public gn::ViE::Channel {
 public:
  class NoTick : public gn::ViE::Renderer::Ticker {
   public:
    void arm(uint32_t, std::function<void()>) override {}
    void cancel() override {}
  };
  BenchChannel() { m_renderer = std::make_shared<gn::ViE::Renderer>(this, std::make_unique<NoTick>()); }
  void setup(const gn::ViE::VideoStartParams&) override {}
  void updatePresenters(const gn::ParticipantInfo&) override {}
  int32_t renderedStreams(gn::ViE::Streams&) override { return 0; }
  std::shared_ptr<gn::ViE::Renderer> renderer() const override { return m_renderer; }

 private:
  std::shared_ptr<gn::ViE::Renderer> m_renderer;
};

// Counts the pictures the decoder hands to the render stream.
class CountingReceiveStream : public gn::ViE::ReceiveStream {
 public:
  using ReceiveStream::ReceiveStream;
  void OnFrame(const webrtc::VideoFrame& frame) override {
    ++decoded;
    ReceiveStream::OnFrame(frame);
  }
  std::atomic<int> decoded{0};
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

// The frames through our streams; what was delivered and how many distinct
// pictures the far end's consumer locked.
void runOursOnce(const std::vector<webrtc::VideoFrame>& frames, const gn::ViE::Device& camera, Delivery& delivery,
                 int& locked) {
  Host sender;
  Host receiver;
  Wire toReceiver(receiver, gn::ViE::layerSsrc(kSourceTypes[0], kBase));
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
  CountingReceiveStream receive(&receiveChannel, info);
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
  locked = 0;
  auto lockOnce = [&] {
    auto frame = renderer.lockFrame(router, 1);
    if (frame && frame->tag != lastTag) {
      lastTag = frame->tag;
      ++locked;
    }
    renderer.releaseFrame(frame);
  };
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
  receiver.thread->BlockingCall([&] { receive.stop(); });
  sender.thread->BlockingCall([&] { send->shutdown(); });
  delivery = toReceiver.counted();
  delivery.decoded = receive.decoded.load();
}

double runOurs(const std::vector<webrtc::VideoFrame>& frames, const gn::ViE::Device& camera, Delivery& delivery,
               int& locked) {
  // From setting up the calls to their end, as GStreamer's figure covers
  // its whole process.
  const double start = processCpu();
  runOursOnce(frames, camera, delivery, locked);
  return processCpu() - start;
}

// One vp8enc with the media engine's settings for the layer
// (Vp8encSettings.h). Each coded frame is also written to a file of its own
// in `dir` (counted afterwards), then packetised like ours.
std::string vp8enc(int layer, int width, int height, const std::filesystem::path& dir) {
  const std::string coded = "coded" + std::to_string(layer);
  return qrv_bench::vp8encSettings(layer, width, height) + " ! tee name=" + coded + " " + coded +
         ". ! multifilesink location=" + (dir / (coded + "-%05d")).string() + " sync=false async=false " + coded +
         ". ! rtpvp8pay mtu=1200 picture-id-mode=15-bit";
}

// Runs the yardstick on the frames in `file`; `dir` is an empty folder for
// its coded frames. The decoded pictures are counted from the messages of
// the sink (gst-launch -m), one per picture.
double runGStreamer(const std::filesystem::path& file, const std::filesystem::path& dir, Delivery& delivery) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string pipeline =
      "filesrc location=" + file.string() + " ! rawvideoparse format=i420 width=" + std::to_string(kWidth) +
      " height=" + std::to_string(kHeight) + " framerate=30/1 ! identity sync=true ! tee name=t" +
      " t. ! queue ! " + vp8enc(0, 1280, 720, dir) +
      " ! rtpvp8depay ! vp8dec threads=1 post-processing=true post-processing-flags=mfqe"
      " ! multifilesink name=decoded location=/dev/null post-messages=true sync=false async=false" +
      " t. ! queue ! videoscale method=bilinear ! video/x-raw,width=640,height=360 ! tee name=t1" +
      " t1. ! queue ! " + vp8enc(1, 640, 360, dir) + " ! fakesink sync=false" +
      " t1. ! queue ! videoscale method=bilinear ! video/x-raw,width=320,height=180 ! " + vp8enc(2, 320, 180, dir) +
      " ! fakesink sync=false";
  const double before = childrenCpu();
  const std::string command = "gst-launch-1.0 -m " + pipeline + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (!out) {
    std::fprintf(stderr, "cannot start GStreamer: %s\n", command.c_str());
    std::exit(1);
  }
  delivery = Delivery{};
  const std::string picture = "from element \"decoded\" (element): GstMultiFileSink";
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, out)) {
    line += chunk;
    if (line.back() != '\n') continue;
    if (line.find(picture) != std::string::npos) ++delivery.decoded;
    line.clear();
  }
  if (pclose(out) != 0) {
    std::fprintf(stderr, "GStreamer failed: %s\n", command.c_str());
    std::exit(1);
  }
  const double cpu = childrenCpu() - before;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    for (int layer = 0; layer < kLayers; ++layer) {
      if (name.rfind("coded" + std::to_string(layer) + "-", 0) != 0) continue;
      ++delivery.frames[layer];
      delivery.bytes[layer] += entry.file_size();
    }
  }
  std::filesystem::remove_all(dir);
  return cpu;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Why the sides cannot be compared in this round (one did markedly less
// work: ours delivered under 95 % of GStreamer's frames or pictures, or
// GStreamer under 95 % of the frames handed in); empty when they can.
std::string unfairness(const Round& round, int count) {
  std::string why;
  auto check = [&](const std::string& what, int done, int of, const char* whose) {
    if (done >= kFairShare * of) return;
    why += (why.empty() ? "" : "; ") + what + " " + std::to_string(done) + " of " + whose + std::to_string(of);
  };
  for (int layer = 0; layer < kLayers; ++layer) {
    const std::string frames = std::string(kLayerNames[layer]) + " frames";
    check("ours sent " + frames, round.ourDelivery.frames[layer], round.theirDelivery.frames[layer], "GStreamer's ");
    check("GStreamer coded " + frames, round.theirDelivery.frames[layer], count, "");
  }
  check("ours decoded 720p pictures", round.ourDelivery.decoded, round.theirDelivery.decoded, "GStreamer's ");
  check("GStreamer decoded 720p pictures", round.theirDelivery.decoded, count, "");
  return why;
}

void printDelivery(const char* side, const Delivery& d, int count) {
  std::printf("  %-10s", side);
  for (int layer = 0; layer < kLayers; ++layer) {
    const double kbps = d.frames[layer] ? d.bytes[layer] * 8.0 * 30 / d.frames[layer] / 1000 : 0;
    std::printf(" %s %3d fr %5.0f kbit/s |", kLayerNames[layer], d.frames[layer], kbps);
  }
  std::printf(" decoded %3d of %d\n", d.decoded, count);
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
  // GStreamer's coded frames go to files in memory where there is such a
  // folder, so writing them costs it little.
  const std::filesystem::path codedDir =
      (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : dir) /
      ("video_stream_bench." + std::to_string(getpid()) + ".coded");
  std::vector<Round> results;
  std::string unfair;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    round.ours = runOurs(frames, camera, round.ourDelivery, round.locked) * 300.0 / count;
    round.theirs = runGStreamer(file, codedDir, round.theirDelivery) * 300.0 / count;
    std::printf("round %d: ours %.1f ms, GStreamer %.1f ms; ours locked %d distinct pictures\n", r + 1,
                round.ours * 1e3, round.theirs * 1e3, round.locked);
    printDelivery("ours", round.ourDelivery, count);
    printDelivery("GStreamer", round.theirDelivery, count);
    const std::string why = unfairness(round, count);
    if (!why.empty()) {
      std::printf("  not comparable: %s\n", why.c_str());
      unfair += "\n  round " + std::to_string(r + 1) + ": " + why;
    }
    results.push_back(round);
  }
  std::filesystem::remove_all(dir);
  gn::ViE::setSyntheticCameras({});
  gn::ViE::CaptureFactory::shutdown();
  gn::ViE::Engine::destroy();

  if (!unfair.empty()) {
    std::printf(
        "\nNo ratio: one side delivered under %.0f %% of what it should, so it did less work (an overloaded "
        "machine makes the engine drop frames or pause layers):%s\n",
        kFairShare * 100, unfair.c_str());
    return 2;
  }
  std::vector<double> ours;
  std::vector<double> theirs;
  for (const Round& round : results) {
    ours.push_back(round.ours);
    theirs.push_back(round.theirs);
  }
  const double a = median(ours) * 1e3;
  const double b = median(theirs) * 1e3;
  std::printf("\n%-10s %12s %12s %8s\n", "path", "ours", "GStreamer", "ratio");
  std::printf("%-10s %12.1f %12.1f %8.2f\n", "vp8 x3", a, b, a / b);
  return 0;
}
