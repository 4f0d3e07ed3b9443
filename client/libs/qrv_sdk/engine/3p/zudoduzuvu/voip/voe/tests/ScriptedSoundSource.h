// A sound-sharing source that plays a script: the format it reports, 10 ms of
// a counter (the frame's number modulo 20,000) or a tone per read (or, stepped,
// only the chunks let through), and failures or a changed default output on
// request.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "vie/VoIPException.h"
#include "voe/SoundSharingDeviceLinux.h"

namespace qrv_test {

using gn::VoE::SoundSharingSource;

// What a scripted source does; shared with the test that reads it.
struct Script {
  SoundSharingSource::Format format{48000, 2, false};
  bool tone = false;  // a 1 kHz sine at half scale, else a counter per frame
  std::atomic<int> opens{0};
  std::atomic<bool> failOpen{false};
  std::atomic<bool> failRead{false};
  std::atomic<bool> changeOnce{false};
  std::atomic<uint64_t> handed{0};  // frames handed to the device so far
  // Stepped: a read hands over only the frames let through, in chunks of a
  // quarter of 10 ms, as a sound server does; others hand over nothing.
  std::atomic<bool> stepped{false};
  std::atomic<int> chunksLetThrough{0};
  std::atomic<uint64_t> reads{0};  // reads finished
};

// Hands over 10 ms per read, as a sound server does.
class ScriptedSource : public SoundSharingSource {
 public:
  explicit ScriptedSource(Script& script) : m_script(script) {}
  Format open() override {
    ++m_script.opens;
    if (m_script.failOpen) throw gn::VoIPException("failed to connect to the sound server (Connection refused)");
    return m_script.format;
  }
  void close() override {}
  std::chrono::milliseconds period() const override { return std::chrono::milliseconds(10); }
  bool read(const Sink& sink) override {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_woken.wait_for(lock, period(), [&] { return m_wake; });
      m_wake = false;
    }
    if (m_script.failRead) throw gn::VoIPException("failed to read from audio client (Connection terminated)");
    size_t frames = size_t(m_script.format.rate / 100);
    if (m_script.stepped) frames = frames / 4 * size_t(std::max(0, m_script.chunksLetThrough.exchange(0)));
    const size_t ch = size_t(m_script.format.channels);
    std::vector<float> f(frames * ch);
    std::vector<int16_t> s(frames * ch);
    for (size_t i = 0; i < frames; ++i, ++m_frame) {
      const double v = m_script.tone ? 0.5 * std::sin(2 * M_PI * 1000.0 * double(m_frame) / m_script.format.rate)
                                     : double(m_frame % 20000) / 32767.0;
      for (size_t c = 0; c < ch; ++c) {
        f[i * ch + c] = float(v);
        s[i * ch + c] = int16_t(std::lround(v * 32767));
      }
    }
    if (frames) sink(m_script.format.isFloat ? static_cast<const void*>(f.data()) : s.data(), frames);
    m_script.handed += frames;
    ++m_script.reads;
    return m_script.changeOnce.exchange(false);
  }
  void wake() override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_wake = true;
    m_woken.notify_all();
  }

 private:
  Script& m_script;
  std::mutex m_lock;
  std::condition_variable m_woken;
  bool m_wake = false;
  uint64_t m_frame = 0;
};

inline gn::VoE::SoundSharingDeviceLinux::SourceFactory scripted(Script& script) {
  return [&script] { return std::make_unique<ScriptedSource>(script); };
}

}  // namespace qrv_test
