// The video engine over the packaged media engine: one event loop served by
// a primary thread "  VIE  " (and by a backup thread " VIE#2 " only while
// start-up is slow), the factories from which every channel makes its call
// and its codecs, the table of live channels with their once-a-second pass,
// the camera queries answered on the loop, and the confirmed capture
// settings. The threads are an EngineThreads runner's.
//
// Threads: start and stop on the caller's thread; the camera queries and
// onDevicesChanged are posted to the loop while the caller waits (from an
// engine thread they answer their default at once, logged: they would wait
// for themselves). Calls are made and live on the primary thread, which is
// the media engine's current thread there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "voip/vie/ViEEngine.h"

namespace webrtc {
class Call;
}

namespace gn {
namespace ViE {

struct EngineCoreOptions {
  // How long start waits for the start-up before the backup thread takes
  // the loop over.
  std::chrono::milliseconds startupLimit{10000};
  // Period of the channels' statistics pass.
  std::chrono::milliseconds timerPeriod{1000};
  // Runs first in the start-up job, on the primary thread.
  std::function<void()> startupHook;
  // Makes the channel with a new id (none: the engine makes no channel).
  std::function<std::shared_ptr<MediaEngine>(class EngineCore& engine, uint32_t id)> channelFactory;
};

class EngineCore : public Engine, public std::enable_shared_from_this<EngineCore> {
 public:
  using Options = EngineCoreOptions;

  // The bit-rate bounds of every call (bit/s): the three layers of a 720p
  // picture summed, times 1.1 for the minimum and 1.2 for start and maximum.
  struct CallBitrates {
    uint32_t minimum = 0;
    uint32_t start = 0;
    uint32_t maximum = 0;
  };

  // A new engine, not started.
  static std::shared_ptr<EngineCore> make(Options options = {});
  // Installs the factory through which Engine::create makes this engine
  // (the VoIP service's start), which then starts it.
  static void install(Options options = {});

  ~EngineCore() override;

  void start() override;
  void stop() override;
  bool isStarted() const override;

  std::shared_ptr<MediaEngine> createChannel() override;
  void destroyChannel(uint32_t id) override;
  size_t channelCount() const;
  // A new call owned by the caller; on the primary thread only (throws
  // elsewhere), and destroyed there.
  webrtc::Call* createCall();
  static CallBitrates callBitrates();

  std::vector<Device> getDevices() override;
  std::vector<DevCapability> getDeviceCapabilities(const Device& device) override;
  void onDevicesChanged() override;
  // A new device manager, on the confirmed capture engine when there is one.
  void resetDeviceManager();

  // Posted to the loop once started; ignored before.
  void confirmCaptureSettings(int32_t captureEngine, uint32_t pixelFormat) override;

  // Runs `work` on the engine's loop (a throw is logged).
  void postJob(std::function<void()> work);
  bool onPrimaryThread() const;
  // True on either engine thread.
  bool onEngineThread() const;

 private:
  struct Impl;
  explicit EngineCore(Options options);
  // The engine's own parts of the start-up and stop jobs (on its loop).
  void onPrimaryStarted();
  void onStop();
  // The channel timer runs while there are channels (or work queued for
  // the pump); a new channel wakes it.
  void armTimer();
  void wakeTimer();
  void armPump();
  void wakePump();
  // Runs the primary thread's queued media-engine tasks on the loop soon
  // (any thread; one run queued at a time).
  void runTasksSoon();
  void updateConfirmedCaptureSettings(int32_t captureEngine, uint32_t pixelFormat);

  std::unique_ptr<Impl> m;
};

}  // namespace ViE
}  // namespace gn
