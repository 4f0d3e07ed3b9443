// Sound sharing: what the computer plays, captured from the sound server and
// handed to the custom audio transport as an external capture device, which
// mixes it into the microphone signal. Capture runs on its own thread
// "SNDSHR"; the captured audio is converted to the format the microphone side
// asks for (setFormat) and buffered in a ring until it takes it (getFrame).
// A change of the default output restarts capture on the new one.
//
// The sound server and the microphone run on clocks of their own, at one
// rate: whatever the ring holds once both run stays there as delay. So the
// ring never holds more than a fragment and a microphone block (older audio
// is dropped as new comes), and when some of it stood through every read of
// a window, that surplus goes too, down to a small margin against jitter.
// A block asked for before all of it came goes without the shared sound and
// takes the part that had come with it, so a late delivery leaves only its
// own lateness standing, not a whole block. Drops take the oldest frames
// only: what is left keeps its order.
//
// The sound server is reached through a SoundSharingSource: the PulseAudio
// one records the monitor of the default sink; tests give fakes.
//
// Threads: init, startRecording, stopRecording and destruction on the
// channel's thread; isRecording, setFormat and getFrame on the engine's
// capture thread; the source only on "SNDSHR". The state mutex guards the
// flags and the thread, the ring's mutex the target format, the converter and
// the ring; getFrame takes the state mutex first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "voe/AudioRingBuffer.h"
#include "voe/ExternalCaptureDevice.h"
#include "voe/WebRTCResampler.h"

namespace gn {
namespace VoE {

class SoundSharingSource {
 public:
  struct Format {
    int rate = 0;
    int channels = 0;
    bool isFloat = false;  // 32-bit float samples, else 16-bit
  };
  using Sink = std::function<void(const void* data, size_t frames)>;

  virtual ~SoundSharingSource() = default;
  // Starts capturing the default output; throws gn::VoIPException with the
  // server's error. Answers the format the captured data comes in.
  virtual Format open() = 0;
  virtual void close() = 0;
  // How often captured data is collected.
  virtual std::chrono::milliseconds period() const = 0;
  // Waits up to one period (less when woken), then hands what was captured to
  // `sink`. True when the default output changed since open. Throws on a
  // failure of the server.
  virtual bool read(const Sink& sink) = 0;
  // Ends a read's wait at once; any thread.
  virtual void wake() = 0;
};

class SoundSharingDeviceLinux : public ExternalCaptureDevice {
 public:
  using SourceFactory = std::function<std::unique_ptr<SoundSharingSource>()>;

  // Without a factory: the PulseAudio source.
  explicit SoundSharingDeviceLinux(SourceFactory factory = {});
  ~SoundSharingDeviceLinux() override;

  bool init() override;
  bool startRecording() override;
  void stopRecording() override;
  bool isRecording() override;
  void setFormat(int sampleRate, size_t channels) override;
  webrtc::AudioFrame* getFrame(size_t samplesPerChannel) override;

  // Whether captured data goes through a converter (sample width, rate or
  // channels differ); capture thread's choice, read for tests.
  bool converting() const { return m_converting.load(); }

 private:
  void run();
  void openCapture();
  void closeCapture();
  // Under the ring's mutex.
  void chooseConverter();
  void sizeRing();
  void deliver(const void* data, size_t frames);
  // Under the ring's mutex.
  uint32_t framesFor(uint32_t ms) const;
  void keepWithinBound();
  void dropLateBlock();
  void drainStanding();

  SourceFactory m_factory;
  std::mutex m_stateLock;
  bool m_initialised = false;
  std::atomic<bool> m_capturing{false};
  std::thread m_thread;

  std::unique_ptr<SoundSharingSource> m_source;  // capture thread
  SoundSharingSource::Format m_device;           // capture thread
  int m_targetRate = 16000;                      // ring's mutex
  size_t m_targetChannels = 2;                   // ring's mutex
  std::atomic<bool> m_reformat{false};
  std::atomic<bool> m_converting{false};
  WebRTCResampler m_resampler;
  bool m_resample = false;  // ring's mutex
  std::vector<int16_t> m_converted;

  std::mutex m_startLock;
  std::condition_variable m_startDone;
  bool m_started = false;

  AudioRingBuffer m_ring;
  // Ring's mutex: the microphone's block (frames per channel, 0 before its
  // first read), and the fewest frames left after a read in this window.
  uint32_t m_blockFrames = 0;
  uint32_t m_leastLeft = 0;
  int m_windowReads = 0;
};

}  // namespace VoE
}  // namespace gn
