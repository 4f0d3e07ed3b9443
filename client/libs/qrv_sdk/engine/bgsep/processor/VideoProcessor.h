// The SDK's entry to background separation: makes the process-wide
// shared-memory client, starts and stops it, passes effect settings on, runs
// each captured frame through the helper and keeps processing statistics.
//
// Threads: processFrame runs on the capture thread; the rest on the SDK's
// threads. The client's own mutex serialises them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bgsep/ipcc/Client.h"
#include "bgsep/processor/EffectParameters.h"

namespace tb::VideoProcessing {

// The processor's part of the module's configuration.
struct ProcessorConfig {
  std::string channel;
  bool external = false;
  ipc::ExchangeTiming timing;
};

template <class Frame>
class VideoProcessor {
 public:
  using Client = ipc::AClient<Frame>;

  VideoProcessor();

  bool configure(const ProcessorConfig& config);
  void setExternal(bool external) { external_ = external; }
  bool isExternal() const { return external_; }
  bool start();
  bool stop();
  bool isConnected() const;
  int state() const;
  bool secondsSinceActivity(uint64_t seconds) const;
  bool setEffect(const EffectParameters& state);
  bool processFrame(Frame& frame, int64_t timestamp);
  void printStats() const;

  bool hasClient() const { return client_ != nullptr; }
  Client* client() const { return client_.get(); }
  uint64_t frames() const { return impl_->frames.load(); }

 private:
  struct Impl {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> masks{0};
    std::chrono::steady_clock::time_point framesTimer = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point masksTimer = framesTimer;
    std::chrono::steady_clock::time_point thirdTimer = framesTimer;
  };

  std::shared_ptr<Impl> impl_;
  std::atomic<bool> external_{false};
  // Made by the first configure, kept for the processor's life.
  std::shared_ptr<Client> client_;
};

}  // namespace tb::VideoProcessing
