// The video-effects add-on controller over a real video-processing module
// and the stand-in helper bg_mask, copied into an add-on folder of the
// test's own with the script the test writes beside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "meetingclient/VideoProcessing.h"
#include "platform/virtualbackground/Restrictions.h"
#include "video/VideoAddonController.h"

namespace addon_test {

namespace fs = std::filesystem;

// Polls a condition until it holds or 30 s passed.
template <class P>
bool waitUntil(P done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class FixedRestrictions : public VirtualBackground::Platform::Restrictions {
 public:
  bool isSupported() override { return supported; }
  std::atomic<bool> supported{true};
};

// A camera frame: a luma ramp over flat chroma.
struct CameraFrame {
  static constexpr int W = 64, H = 48;
  CameraFrame() { reset(); }
  void reset() {
    for (int i = 0; i < W * H; ++i) pixels[i] = static_cast<uint8_t>(i % 251);
    std::memset(pixels + W * H, 100, W * H / 4);
    std::memset(pixels + W * H + W * H / 4, 150, W * H / 4);
    frame.width = W;
    frame.height = H;
    frame.y = pixels;
    frame.u = pixels + W * H;
    frame.v = pixels + W * H + W * H / 4;
    frame.yStride = W;
    frame.uStride = frame.vStride = W / 2;
  }
  // What the stand-in helper's blur makes of the frame: the ramp's jumps
  // (250 down to 0 where a row wraps) smoothed to well under half, the
  // brightness as a whole kept, and every row changed where it jumps.
  bool lumaBlurred() const {
    int steepest = 0;
    long sum = 0, before = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int i = y * W + x;
        sum += pixels[i];
        before += i % 251;
        if (x + 1 < W) steepest = std::max(steepest, std::abs(int(pixels[i + 1]) - int(pixels[i])));
      }
    return steepest < 125 && std::labs(sum - before) <= 3L * W * H && !untouched();
  }
  bool untouched() const {
    for (int i = 0; i < W * H; ++i)
      if (pixels[i] != static_cast<uint8_t>(i % 251)) return false;
    return pixels[W * H] == 100 && pixels[W * H + W * H / 4] == 150;
  }
  uint8_t pixels[W * H * 3 / 2];
  tb::VideoProcessing::I420FrameBuffer frame;
};

class AddonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("qrv_addon_test_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    channel = "qrv_addon_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  }
  void TearDown() override {
    dropController();
    module.reset();
    ::unlink(("/dev/shm/" + channel + "_shm").c_str());
    ::unlink(("/dev/shm/" + channel + "_info_shm").c_str());
    fs::remove_all(folder);
  }

  void install(const std::string& script = "") {
    fs::copy_file(QRV_BG_MASK, folder / "bg_mask", fs::copy_options::overwrite_existing);
    std::ofstream(folder / "bg_mask.script") << "record_args\n" << script;
  }

  Video::VideoAddonController::Environment environment() {
    Video::VideoAddonController::Environment env;
    env.module = [this] { return module; };
    env.setCaptureHandler = [](tb::CaptureHandlerProvider*) {};
    env.videoDelegate = [this]() -> tb::IVideoNotificationsDelegate* { return controller.get(); };
    env.addonFolder = [this] { return folder; };
    env.storedEffectId = [this] {
      std::lock_guard<std::mutex> g(lock);
      return storedId;
    };
    env.hasAccount = [this] { return hasAccount.load(); };
    env.configHasAddon = [this] { return configHasAddon.load(); };
    env.mainBrand = [this] { return mainBrand.load(); };
    env.signedIn = [this] { return signedIn.load(); };
    env.paying = [this] { return paying.load(); };
    env.restrictions = restrictions;
    env.channel = channel;
    env.idlePeriod = std::chrono::hours(1);
    env.readyTimeout = std::chrono::seconds(20);
    env.killGrace = std::chrono::milliseconds(500);
    return env;
  }

  void make(Video::VideoAddonController::Environment env) {
    module = tb::makeVideoProcessing();
    controller = std::make_shared<Video::VideoAddonController>(std::move(env));
    controller->subscribe();
    controller->errorOccurred.connect([this](Video::VbAddonErrorCode code) {
      std::lock_guard<std::mutex> g(lock);
      errors.push_back(static_cast<int>(code));
    });
  }
  void make() { make(environment()); }
  // A handler on the controller's worker may hold it a moment longer.
  void dropController() {
    if (!controller) return;
    controller->terminate();
    std::weak_ptr<Video::VideoAddonController> gone = controller;
    controller.reset();
    EXPECT_TRUE(waitUntil([&] { return gone.expired(); }));
  }

  std::vector<int> errorList() {
    std::lock_guard<std::mutex> g(lock);
    return errors;
  }
  std::vector<std::string> recordedArgs() {
    std::ifstream in(folder / "bg_mask.args");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Sends camera frames until one comes back as `done` says, or 30 s pass.
  template <class P>
  bool framesUntil(CameraFrame& f, P done) {
    return waitUntil([&] {
      f.reset();
      send(f, 1);
      return done(f);
    });
  }

  // A camera frame through the module, as the capture callback hands it.
  void send(CameraFrame& f, int64_t ts) { module->processFrame(f.frame, ts); }

  static inline std::atomic<int> counter{0};
  fs::path folder;
  std::string channel;
  std::shared_ptr<tb::IVideoProcessing> module;
  std::shared_ptr<FixedRestrictions> restrictions = std::make_shared<FixedRestrictions>();
  std::shared_ptr<Video::VideoAddonController> controller;
  std::atomic<bool> hasAccount{true}, configHasAddon{true}, mainBrand{true}, signedIn{true}, paying{true};
  std::mutex lock;
  std::string storedId;
  std::vector<int> errors;
};

}  // namespace addon_test
