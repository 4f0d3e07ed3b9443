// The send stream without a call: the no-picture watchdog with its
// failbacks and the camera events, the capture scale, and a picture whose
// size differs from the encoder's.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "modules/video_capture/video_capture_defines.h"
#include "RenderTestSupport.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/MFCapture.h"
#include "voip/src/EventsBroadcaster.h"
#include "voip/vie/SendStream.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using gn::ViE::SendStream;
using render_test::linesStartingWith;
using render_test::waitFor;

webrtc::VideoCaptureCapability capabilityOf(int w, int h) {
  webrtc::VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = 30;
  c.videoType = webrtc::VideoType::kI420;
  return c;
}

// A synthetic camera as the only one, on the default capture engine.
class CameraScope {
 public:
  explicit CameraScope(gn::ViE::SyntheticCamera camera) {
    ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
    gn::ViE::CaptureFactory::resetState();
    gn::ViE::setSyntheticCameras({std::move(camera)});
    gn::ViE::CaptureFactory::initialise();
    auto devices = gn::ViE::Engine::instance()->deviceManager();
    devices->reset();  // the list of this camera
    EXPECT_TRUE(devices->getDevice(0, device));
  }
  ~CameraScope() {
    gn::ViE::setSyntheticCameras({});
    gn::ViE::CaptureFactory::shutdown();
    gn::ViE::CaptureFactory::resetState();
  }
  gn::ViE::Device device;
};

// The listener of the camera events: a sequenced-packet socket in a runtime
// folder of the test's own.
class EventListener {
 public:
  EventListener() {
    char pattern[] = "/tmp/qrv-events-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) m_oldDir = old;
    ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = m_dir + "/zazevov.events";
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(m_fd, 32), 0);
  }
  ~EventListener() {
    ::close(m_fd);
    ::unlink((m_dir + "/zazevov.events").c_str());
    ::rmdir(m_dir.c_str());
    if (m_oldDir.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", m_oldDir.c_str(), 1);
  }
  // The records sent so far, one per connection, in order.
  std::vector<Bytes> records() {
    std::vector<Bytes> out;
    for (;;) {
      const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      std::vector<uint8_t> buffer(1 << 17);
      const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n > 0) out.emplace_back(buffer.begin(), buffer.begin() + n);
      ::close(client);
    }
    return out;
  }

 private:
  std::string m_dir;
  std::string m_oldDir;
  int m_fd = -1;
};

// Stopping cameras without the real waits.
const SendStream::StopWait noWait = [](std::chrono::milliseconds) {};

class RecordingListener : public SendStream::Listener {
 public:
  void setSendQuality(int32_t q) override { qualities.push_back(q); }
  void onCaptureFailed(const gn::ViE::Device& device, const gn::ViE::DevCapability&, bool) override {
    failed.push_back(device.name);
  }
  std::vector<int32_t> qualities;
  std::vector<std::string> failed;
};

// Jobs the stream posts to its call's thread, run when the test says so.
struct PostedJobs {
  SendStream::Poster poster() {
    return [this](std::function<void()> job) {
      std::lock_guard<std::mutex> guard(mutex);
      jobs.push_back(std::move(job));
    };
  }
  size_t runAll() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> guard(mutex);
      now.swap(jobs);
    }
    for (auto& job : now) job();
    return now.size();
  }
  std::mutex mutex;
  std::vector<std::function<void()>> jobs;
};

class SizeSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sizes.emplace_back(frame.width(), frame.height());
  }
  std::vector<std::pair<int, int>> sizes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sizes;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<int, int>> m_sizes;
};

TEST(SendStream, SilentCameraTriesAnotherCapabilityThenAnotherEngineThenGivesUp) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  EventListener events;
  CameraScope camera({"Silent", "synthetic:silent", {capabilityOf(1280, 720)}, false, true});
  {
    render_test::TestChannel channel;
    RecordingListener listener;
    PostedJobs posted;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), &listener, noWait);
    SendStream::Settings settings;
    settings.device = camera.device;
    settings.captureFormat = gn::ViE::DevCapability(1280, 720, 30);
    send->updateSettings(settings);

    const int32_t startEngine = gn::ViE::CaptureFactory::getCaptureEngine();
    for (int round = 1; round <= 3; ++round) {
      for (int tick = 0; tick < 4; ++tick) send->checkPicture();
      EXPECT_EQ(linesStartingWith(log, "No picture alarm for channel(id=7) with device(Silent) "),
                static_cast<size_t>(round - 1));
      send->checkPicture();
      EXPECT_EQ(linesStartingWith(log, "No picture alarm for channel(id=7) with device(Silent) "),
                static_cast<size_t>(round));
    }
    EXPECT_TRUE(log->contains("Trying to find alternative capability to check"));
    EXPECT_TRUE(log->contains("Trying to find alternative capture engine to check"));
    EXPECT_TRUE(log->contains("All capture failbacks have been done"));
    EXPECT_TRUE(log->contains("Capture engine failback: src=" + std::to_string(startEngine) + ", dst=0, success=0"));
    EXPECT_EQ(listener.failed, (std::vector<std::string>{"Silent"}));
    EXPECT_EQ(gn::ViE::CaptureFactory::getCaptureEngine(), 0);
    // Nothing runs any more: further ticks do nothing.
    for (int tick = 0; tick < 10; ++tick) send->checkPicture();
    EXPECT_EQ(listener.failed.size(), 1u);
    send->shutdown();
  }
  const Bytes started = {1, 1, 1, 0, 1};
  const Bytes stopped = {1, 1, 1, 0, 0};
  EXPECT_EQ(events.records(), (std::vector<Bytes>{started, stopped, started, stopped, started, stopped}));
  EXPECT_EQ(engine.frames(), 0u);
}

TEST(SendStream, DestroyedWhileCapturingStopsTheCameraQuietly) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  EventListener events;
  {
    CameraScope camera({"Pattern", "synthetic:pattern", {capabilityOf(640, 360)}});
    render_test::TestChannel channel;
    RecordingListener listener;
    PostedJobs posted;
    SizeSink encoder;
    {
      auto send = std::make_shared<SendStream>(&channel, posted.poster(), &listener, noWait);
      send->AddOrUpdateSink(&encoder, rtc::VideoSinkWants());
      SendStream::Settings settings;
      settings.device = camera.device;
      settings.captureFormat = gn::ViE::DevCapability(640, 360, 30);
      send->updateSettings(settings);
      ASSERT_TRUE(waitFor([&] { return encoder.sizes().size() >= 2; }));
      listener.qualities.clear();
      // No shutdown: the owner failed on its way or forgot.
    }
    EXPECT_TRUE(log->contains(" Capture module for channel(id=7) has been stopped"));
    const size_t delivered = encoder.sizes().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(encoder.sizes().size(), delivered);
    EXPECT_TRUE(listener.qualities.empty());
    EXPECT_TRUE(listener.failed.empty());
  }
  // The start was announced; a stop nobody reported is not.
  EXPECT_EQ(events.records(), (std::vector<Bytes>{{1, 1, 1, 0, 1}}));
  EXPECT_EQ(engine.frames(), 0u);
}

TEST(SendStream, ASlowCameraIsAskedToStopAgainForThreeSecondsAtMost) {
  struct Case {
    int stopsIgnored;
    std::vector<int64_t> waits;  // milliseconds
    size_t waitingLines;
  };
  const Case cases[] = {
      {0, {500}, 0},
      {2, {500, 500, 500}, 2},
      {10, {500, 500, 500, 500, 500, 500}, 5},  // let go after six stops
  };
  render_test::EngineScope engine;
  for (const Case& c : cases) {
    qrv_test::ScopedCapture log;
    gn::ViE::SyntheticCamera slow{"Slow", "synthetic:slow", {capabilityOf(640, 360)}, false, true};
    slow.stopsIgnored = c.stopsIgnored;
    CameraScope camera(slow);
    render_test::TestChannel channel;
    PostedJobs posted;
    std::vector<int64_t> waits;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), nullptr,
                                             [&waits](std::chrono::milliseconds t) { waits.push_back(t.count()); });
    SendStream::Settings settings;
    settings.device = camera.device;
    settings.captureFormat = gn::ViE::DevCapability(640, 360, 30);
    send->updateSettings(settings);
    send->shutdown();
    EXPECT_EQ(waits, c.waits) << c.stopsIgnored;
    // The logger folds the repeats of one line.
    EXPECT_EQ(linesStartingWith(log, " Waiting for capturing to stop..."), c.waitingLines > 0 ? 1u : 0u);
    if (c.waitingLines > 1) {
      EXPECT_TRUE(log->contains("The previous message repeated " + std::to_string(c.waitingLines - 1) + " times"))
          << c.stopsIgnored;
    }
    EXPECT_TRUE(log->contains(" Capture module for channel(id=7) has been stopped")) << c.stopsIgnored;
  }
  EXPECT_EQ(engine.frames(), 0u);
}

// What the encoder input got: size, rotation and the top-left luma byte.
class PictureSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  struct Picture {
    int width;
    int height;
    webrtc::VideoRotation rotation;
    uint8_t topLeft;
  };
  void OnFrame(const webrtc::VideoFrame& frame) override {
    auto buffer = frame.video_frame_buffer()->ToI420();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pictures.push_back({frame.width(), frame.height(), frame.rotation(), buffer->DataY()[0]});
  }
  std::vector<Picture> all() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pictures;
  }

 private:
  std::mutex m_mutex;
  std::vector<Picture> m_pictures;
};

TEST(SendStream, AQuarterTurnedPictureIsTurnedUprightOnlyForAnInputThatAsks) {
  render_test::EngineScope engine;
  CameraScope camera({"Quiet", "synthetic:quiet", {capabilityOf(640, 360)}, false, true});
  // Luma (x + y) & 0xFF: the bottom-left pixel (0, 359) becomes the top-left
  // one after a clockwise quarter turn.
  const webrtc::VideoFrame turned = webrtc::VideoFrame::Builder()
                                        .set_video_frame_buffer(render_test::renderPicture(360, 640).video_frame_buffer())
                                        .set_rotation(webrtc::kVideoRotation_90)
                                        .set_timestamp_us(1)
                                        .build();
  for (bool wantsUpright : {false, true}) {
    render_test::TestChannel channel;
    PostedJobs posted;
    PictureSink encoder;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), nullptr, noWait);
    rtc::VideoSinkWants wants;
    wants.rotation_applied = wantsUpright;
    send->AddOrUpdateSink(&encoder, wants);
    SendStream::Settings settings;
    settings.device = camera.device;
    settings.captureFormat = gn::ViE::DevCapability(640, 360, 30);
    send->updateSettings(settings);
    send->OnFrame(turned);
    const auto pictures = encoder.all();
    ASSERT_EQ(pictures.size(), 1u) << wantsUpright;
    const PictureSink::Picture& got = pictures[0];
    int32_t w = 0;
    int32_t h = 0;
    send->frameSize(w, h);
    if (wantsUpright) {
      EXPECT_EQ(std::make_pair(got.width, got.height), std::make_pair(640, 360));
      EXPECT_EQ(got.rotation, webrtc::kVideoRotation_0);
      EXPECT_EQ(got.topLeft, static_cast<uint8_t>(639));
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 360));
    } else {
      EXPECT_EQ(std::make_pair(got.width, got.height), std::make_pair(360, 640));
      EXPECT_EQ(got.rotation, webrtc::kVideoRotation_90);
      EXPECT_EQ(got.topLeft, 0);
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(360, 640));
    }
    // The camera's picture itself is not touched.
    EXPECT_EQ(turned.width(), 360);
    EXPECT_EQ(turned.video_frame_buffer()->ToI420()->DataY()[0], 0);
    send->shutdown();
  }
  EXPECT_EQ(engine.frames(), 0u);
}

TEST(SendStream, ApplicationPicturesTakeTheCamerasPlaceAndTheLastOneIsRepeated) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  EventListener events;
  // An I420 picture whose luma bytes are all 77.
  std::vector<uint8_t> pixels(640 * 360 * 3 / 2, 128);
  std::fill(pixels.begin(), pixels.begin() + 640 * 360, uint8_t{77});
  gn::ViE::ExternalPicture picture;
  picture.buffer.data = pixels.data();
  picture.buffer.size = static_cast<uint32_t>(pixels.size());
  picture.buffer.pixelFormat = gn::ViE::PixelFormat::I420;
  picture.buffer.width = 640;
  picture.buffer.height = 360;
  {
    render_test::TestChannel channel;
    RecordingListener listener;
    PostedJobs posted;
    PictureSink encoder;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), &listener, noWait);
    send->AddOrUpdateSink(&encoder, rtc::VideoSinkWants());
    SendStream::Settings settings;
    settings.external = true;
    settings.externalFormat = gn::ViE::DevCapability(640, 360, 30);
    settings.externalPicture = picture;
    send->updateSettings(settings);
    EXPECT_TRUE(log->contains(" External capture module for channel(id=7) has been created"));
    // The stored picture reaches the encoder and the self view at once, and
    // again at each watchdog tick.
    ASSERT_TRUE(waitFor([&] { return encoder.all().size() == 1; }));
    for (size_t ticks = 1; ticks <= 2; ++ticks) {
      send->checkPicture();
      ASSERT_TRUE(waitFor([&] { return encoder.all().size() == 1 + ticks; }));
    }
    for (const auto& got : encoder.all()) {
      EXPECT_EQ(std::make_pair(got.width, got.height), std::make_pair(640, 360));
      EXPECT_EQ(got.topLeft, 77);
    }
    int32_t w = 0;
    int32_t h = 0;
    send->frameSize(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 360));
    EXPECT_EQ(listener.qualities, (std::vector<int32_t>{1}));

    // What cannot be converted is refused and changes nothing.
    struct Bad {
      const char* what;
      uint32_t size;
      gn::ViE::PixelFormat format;
      int32_t width;
    };
    const Bad bad[] = {
        {"short", 100, gn::ViE::PixelFormat::I420, 640},
        {"unknown format", static_cast<uint32_t>(pixels.size()), gn::ViE::PixelFormat::Unknown, 640},
        {"no width", static_cast<uint32_t>(pixels.size()), gn::ViE::PixelFormat::I420, 0},
        {"huge width", static_cast<uint32_t>(pixels.size()), gn::ViE::PixelFormat::I420, 1 << 20},
    };
    for (const Bad& b : bad) {
      gn::ViE::ExternalPicture wrong = picture;
      wrong.buffer.size = b.size;
      wrong.buffer.pixelFormat = b.format;
      wrong.buffer.width = b.width;
      EXPECT_FALSE(send->pushExternalPicture(wrong)) << b.what;
    }
    EXPECT_TRUE(send->pushExternalPicture(picture));

    // The application stops: the module goes, nothing is pushed any more.
    settings.external = false;
    send->updateSettings(settings);
    EXPECT_TRUE(log->contains(" Stopping external capture module ..."));
    EXPECT_FALSE(send->pushExternalPicture(picture));
    send->shutdown();
    EXPECT_TRUE(listener.failed.empty());
  }
  // The camera events are not about the application's pictures.
  EXPECT_TRUE(events.records().empty());
  EXPECT_EQ(engine.frames(), 0u);
}

TEST(SendStream, NoListenerNoEventAndNothingLogged) {
  qrv_test::ScopedCapture log;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/tmp/qrv-no-such-runtime-dir", 1);
  gn::EventsBroadcaster::sendCaptureState(1);
  ::unsetenv("XDG_RUNTIME_DIR");
  gn::EventsBroadcaster::sendCaptureState(0);
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_TRUE(log->messages().empty());
}

TEST(SendStream, AnOverLongEventPayloadIsSentAsItsLow16BitsAnnounce) {
  EventListener events;
  std::vector<uint8_t> payload(70000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
  gn::EventsBroadcaster::sendEvent(2, payload.data(), payload.size());
  const auto records = events.records();
  ASSERT_EQ(records.size(), 1u);
  // 70000 mod 65536 = 4464 = 0x1170.
  ASSERT_EQ(records[0].size(), 4u + 4464u);
  EXPECT_EQ(Bytes(records[0].begin(), records[0].begin() + 4), (Bytes{1, 2, 0x70, 0x11}));
  EXPECT_EQ(Bytes(records[0].begin() + 4, records[0].end()), Bytes(payload.begin(), payload.begin() + 4464));
}

TEST(SendStream, QuarterScaleAndAMismatchedPictureReconfigureTheEncoder) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  {
    CameraScope camera({"Pattern", "synthetic:pattern", {capabilityOf(1280, 720)}});
    render_test::TestChannel channel;
    PostedJobs posted;
    SizeSink encoder;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), nullptr, noWait);
    send->AddOrUpdateSink(&encoder, rtc::VideoSinkWants());
    SendStream::Settings settings;
    settings.device = camera.device;
    settings.captureFormat = gn::ViE::DevCapability(1280, 720, 30);
    settings.captureScale = 0.25f;
    send->updateSettings(settings);
    // The capture thread halves the picture, the send path halves it again:
    // the first picture does not fit the 720p encoder, which is rebuilt for
    // 320x180 on the call's thread.
    ASSERT_TRUE(waitFor([&] { return !posted.jobs.empty(); }));
    EXPECT_EQ(posted.runAll(), 1u);
    EXPECT_EQ(send->encoderFormat().width, 320);
    EXPECT_EQ(send->encoderFormat().height, 180);
    ASSERT_TRUE(waitFor([&] { return encoder.sizes().size() >= 3; }));
    for (auto size : encoder.sizes()) EXPECT_EQ(size, std::make_pair(320, 180));
    EXPECT_EQ(linesStartingWith(log, "Found capturing mismatch: got(320,180) instead of (1280,720)"), 1u);
    send->shutdown();
  }
  {
    CameraScope camera({"Quiet", "synthetic:quiet", {capabilityOf(640, 360)}, false, true});
    render_test::TestChannel channel;
    PostedJobs posted;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), nullptr, noWait);
    SendStream::Settings settings;
    settings.device = camera.device;
    settings.captureFormat = gn::ViE::DevCapability(640, 360, 30);
    send->updateSettings(settings);
    EXPECT_EQ(send->encoderFormat().width, 640);
    for (int i = 0; i < 3; ++i) send->OnFrame(render_test::renderPicture(1280, 720));
    EXPECT_EQ(linesStartingWith(log, "Found capturing mismatch: got(1280,720) instead of (640,360)"), 1u);
    EXPECT_EQ(posted.runAll(), 1u);
    EXPECT_TRUE(log->contains("Reconfiguring encoder with resolution(1280,720)"));
    EXPECT_EQ(send->encoderFormat().width, 1280);
    EXPECT_EQ(send->encoderFormat().height, 720);
    // The self view now shows the pictures of the new size.
    send->OnFrame(render_test::renderPicture(1280, 720));
    int32_t w = 0;
    int32_t h = 0;
    send->frameSize(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(1280, 720));
    send->shutdown();
  }
  EXPECT_EQ(engine.frames(), 0u);
}

// With peer-to-peer media and a size named by ZV_P2P_CODEC the camera opens
// at that size when it has it, else at its largest smaller one.
TEST(SendStream, PeerToPeerCodecSettingPicksTheCamerasCapability) {
  struct Case {
    const char* setting;  // null: unset
    bool peerToPeer;
    std::vector<std::pair<int, int>> capabilities;
    std::pair<int, int> opened;
    const char* warning;  // null: none
    std::pair<int, int> wanted = {640, 480};
  };
  const Case cases[] = {
      {"VP8_HD", true, {{1920, 1080}, {1280, 720}, {640, 480}}, {1280, 720}, nullptr},
      {"H264_720p", true, {{640, 480}, {1920, 1080}, {960, 540}, {800, 600}}, {960, 540},
       "Can't find exact capability(1280x720) for P2P, closest found is 960x540"},
      // Nothing smaller: the wanted size stays (this one is the camera's).
      {"VP9_VGA", true, {{1280, 720}}, {1280, 720}, "Can't find exact capability(640x480) for P2P, closest found is 0x0",
       {1280, 720}},
      // Not peer to peer, no setting or a wrong one: the wanted format holds.
      {"VP8_HD", false, {{1280, 720}, {640, 480}}, {640, 480}, nullptr},
      {nullptr, true, {{1280, 720}, {640, 480}}, {640, 480}, nullptr},
      {"VP7_HD", true, {{1280, 720}, {640, 480}}, {640, 480}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "unset") + (c.peerToPeer ? " p2p" : ""));
    if (c.setting)
      ::setenv("ZV_P2P_CODEC", c.setting, 1);
    else
      ::unsetenv("ZV_P2P_CODEC");
    qrv_test::ScopedCapture log;
    render_test::EngineScope engine;
    {
      std::vector<webrtc::VideoCaptureCapability> capabilities;
      for (auto [w, h] : c.capabilities) capabilities.push_back(capabilityOf(w, h));
      CameraScope camera({"Pattern", "synthetic:pattern", capabilities, false, true});
      render_test::TestChannel channel;
      PostedJobs posted;
      auto send = std::make_shared<SendStream>(&channel, posted.poster(), nullptr, noWait);
      SendStream::Settings settings;
      settings.device = camera.device;
      settings.captureFormat = gn::ViE::DevCapability(c.wanted.first, c.wanted.second, 30);
      settings.peerToPeer = c.peerToPeer;
      send->updateSettings(settings);
      const std::string opened = " Starting capture module with native capability: w=" +
                                 std::to_string(c.opened.first) + ", h=" + std::to_string(c.opened.second) + ",";
      EXPECT_EQ(linesStartingWith(log, opened), 1u);
      EXPECT_EQ(linesStartingWith(log, "Can't find exact capability("), c.warning ? 1u : 0u);
      if (c.warning) {
        EXPECT_TRUE(log->contains(c.warning));
      }
      send->shutdown();
    }
  }
  ::unsetenv("ZV_P2P_CODEC");
}

// The channel's view layout and self-view switch ride along in the settings:
// a change of them alone is kept but restarts neither camera nor sending.
TEST(SendStream, ViewLayoutAndSelfViewAreKeptWithoutARestart) {
  qrv_test::ScopedCapture log;
  render_test::EngineScope engine;
  {
    CameraScope camera({"Quiet", "synthetic:quiet", {capabilityOf(640, 360)}, false, true});
    render_test::TestChannel channel;
    PostedJobs posted;
    auto send = std::make_shared<SendStream>(&channel, posted.poster(), nullptr, noWait);
    SendStream::Settings settings;
    EXPECT_EQ(settings.viewLayout, 0u);
    EXPECT_TRUE(settings.selfViewStream);
    settings.device = camera.device;
    settings.captureFormat = gn::ViE::DevCapability(640, 360, 30);
    send->updateSettings(settings);
    settings.viewLayout = 1;
    settings.selfViewStream = false;
    send->updateSettings(settings);
    EXPECT_EQ(send->settings().viewLayout, 1u);
    EXPECT_FALSE(send->settings().selfViewStream);
    EXPECT_TRUE(send->settings() == settings);
    EXPECT_EQ(linesStartingWith(log, " Starting capture module (device=Quiet"), 1u);
    EXPECT_EQ(linesStartingWith(log, " Stopping capture module"), 0u);
    send->shutdown();
    EXPECT_TRUE(send->settings().selfViewStream);
    EXPECT_EQ(send->settings().viewLayout, 0u);
  }
}

}  // namespace
