// The PulseAudio side of sound sharing: a main loop of its own (driven by the
// thread that reads), recording the monitor of the server's default sink as
// 16-bit samples at the sink's rate and channels, collected at half the
// fragment time (every 10 ms when the server names none), and following the
// server's default sink. It connects to the server named by PULSE_SERVER (else
// the user's default) and never spawns one.
//
// Threads: open, read and close on one thread; wake from any.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "voe/SoundSharingDeviceLinux.h"

struct pa_context;
struct pa_mainloop;
struct pa_stream;

namespace gn {
namespace VoE {

class PulseSoundSharingSource : public SoundSharingSource {
 public:
  PulseSoundSharingSource() = default;
  ~PulseSoundSharingSource() override;

  Format open() override;
  void close() override;
  std::chrono::milliseconds period() const override { return m_period; }
  bool read(const Sink& sink) override;
  void wake() override;

 private:
  // Runs the loop until `done` holds; throws with `what` and the server's
  // error when the context or the stream fails first.
  template <class Done>
  void iterateUntil(Done done, const char* what);
  std::string defaultSink(const char* what);
  [[noreturn]] void fail(const char* what);

  pa_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
  std::atomic<pa_mainloop*> m_wakeable{nullptr};
  std::string m_sink;  // the default sink recorded
  size_t m_frameBytes = 0;
  std::chrono::milliseconds m_period{10};
  bool m_serverChanged = false;
};

}  // namespace VoE
}  // namespace gn
