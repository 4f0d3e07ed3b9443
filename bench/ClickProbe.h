// Mouth-to-ear clicks: one PulseAudio client that plays short 1 kHz clicks
// into a sink and times each click's onset on that sink's monitor (the
// mouth) and on another sink's monitor (the ear), on the monotonic clock;
// and the GStreamer pipeline the mouth-to-ear benches measure beside the
// program: pulsesrc, Opus in 20 ms frames, RTP over loopback UDP, a 40 ms
// jitter buffer, pulsesink, device buffers of 40 ms. Header-only.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv_bench_clicks {

using ProbeClock = std::chrono::steady_clock;

inline constexpr int kRate = 48000;
inline constexpr double kClickHz = 1000.0;
inline constexpr double kClickAmplitude = 0.5;
inline constexpr int kClickSamples = kRate / 100;  // 10 ms
// Onsets: the first sample above these levels after a quiet spell. The mouth
// sees the click as played; the ear sees it after Opus and the receiver's
// processing.
inline constexpr float kMouthLevel = 0.1f;
inline constexpr float kEarLevel = 0.05f;
inline int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(ProbeClock::now().time_since_epoch()).count();
}

// ---- The probe: one PulseAudio client that plays clicks and times them ----

class Probe {
 public:
  ~Probe() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    stopStreams();
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool connect(std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "mouth-to-ear probe");
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Probe*>(self)->loop_, 0); },
        this);
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_start(loop_);
    bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) ok = false;
      else pa_threaded_mainloop_wait(loop_);
    }
    if (!ok) error = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // Plays a click every `interval` into `mouthSink` and pairs each click's
  // onset on that sink's monitor with the next onset on `earSink`'s monitor
  // within the interval. The first `warmup` pairs are dropped (the path
  // settles); returns the latencies of the next `clicks` pairs in ms.
  std::vector<double> measure(const std::string& mouthSink, const std::string& earSink, int clicks, int warmup,
                              std::chrono::milliseconds interval, std::chrono::milliseconds limit) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      mouth_ = Track{kMouthLevel};
      ear_ = Track{kEarLevel};
      refractory_ = interval.count() * 1000 / 2;
    }
    periodSamples_ = static_cast<int64_t>(interval.count()) * kRate / 1000;
    written_ = 0;
    pa_threaded_mainloop_lock(loop_);
    mouthStream_ = record(mouthSink + ".monitor", &mouth_);
    earStream_ = record(earSink + ".monitor", &ear_);
    player_ = play(mouthSink);
    pa_threaded_mainloop_unlock(loop_);

    std::vector<double> latencies;
    const auto end = ProbeClock::now() + limit;
    while (static_cast<int>(latencies.size()) < clicks && ProbeClock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      latencies = pairs(interval, warmup);
    }
    pa_threaded_mainloop_lock(loop_);
    stopStreams();
    pa_threaded_mainloop_unlock(loop_);
    if (static_cast<int>(latencies.size()) > clicks) latencies.resize(clicks);
    return latencies;
  }

  // Onsets heard on the ear so far (to tell a silent path from a slow one).
  size_t earOnsets() {
    std::lock_guard<std::mutex> guard(lock_);
    return ear_.onsets.size();
  }

 private:
  struct Track {
    float level = 0;
    std::vector<int64_t> onsets;  // monotonic microseconds
    int64_t lastLoud = INT64_MIN / 2;
  };

  std::vector<double> pairs(std::chrono::milliseconds interval, int warmup) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<double> out;
    size_t e = 0;
    int seen = 0;
    for (int64_t m : mouth_.onsets) {
      while (e < ear_.onsets.size() && ear_.onsets[e] <= m) ++e;
      if (e == ear_.onsets.size()) break;
      const int64_t d = ear_.onsets[e] - m;
      if (d >= interval.count() * 1000) continue;  // this click was lost
      if (seen++ >= warmup) out.push_back(d / 1000.0);
    }
    return out;
  }

  pa_stream* record(const std::string& source, Track* track) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_stream* s = pa_stream_new(context_, "probe", &spec, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kRate / 500 * sizeof(float));  // 2 ms
    struct Binding {
      Probe* self;
      Track* track;
    };
    auto* binding = new Binding{this, track};
    bindings_.emplace_back(binding, [](void* p) { delete static_cast<Binding*>(p); });
    pa_stream_set_read_callback(
        s,
        [](pa_stream* stream, size_t, void* data) {
          auto* b = static_cast<Binding*>(data);
          b->self->onRecord(stream, *b->track);
        },
        binding);
    pa_stream_connect_record(s, source.c_str(), &attr,
                             static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE));
    return s;
  }

  // Runs on the main loop's thread. A chunk's first sample was captured at
  // now minus the stream's latency; the others follow at the sample rate.
  void onRecord(pa_stream* stream, Track& track) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      pa_usec_t latency = 0;
      int negative = 0;
      const int64_t now = nowMicros();
      const bool timed = pa_stream_get_latency(stream, &latency, &negative) >= 0;
      if (data && timed) {
        const int64_t first = now - (negative ? -static_cast<int64_t>(latency) : static_cast<int64_t>(latency));
        const auto* samples = static_cast<const float*>(data);
        const size_t n = bytes / sizeof(float);
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = 0; i < n; ++i) {
          if (std::fabs(samples[i]) < track.level) continue;
          const int64_t t = first + static_cast<int64_t>(i) * 1000000 / kRate;
          if (t - track.lastLoud > refractory_) track.onsets.push_back(t);
          track.lastLoud = t;
        }
      }
      pa_stream_drop(stream);
    }
  }

  pa_stream* play(const std::string& sink) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_stream* s = pa_stream_new(context_, "clicks", &spec, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(kRate / 50 * sizeof(float));  // 20 ms
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    pa_stream_set_write_callback(
        s, [](pa_stream* stream, size_t bytes, void* self) { static_cast<Probe*>(self)->onWrite(stream, bytes); },
        this);
    pa_stream_connect_playback(s, sink.c_str(), &attr,
                               static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE),
                               nullptr, nullptr);
    return s;
  }

  void onWrite(pa_stream* stream, size_t bytes) {
    std::vector<float> out(bytes / sizeof(float));
    for (float& v : out) {
      const int64_t pos = written_++ % periodSamples_;
      v = pos < kClickSamples ? static_cast<float>(kClickAmplitude * std::sin(2 * M_PI * kClickHz * pos / kRate)) : 0.f;
    }
    pa_stream_write(stream, out.data(), out.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  }

  void stopStreams() {
    for (pa_stream** s : {&player_, &mouthStream_, &earStream_}) {
      if (!*s) continue;
      pa_stream_set_read_callback(*s, nullptr, nullptr);
      pa_stream_set_write_callback(*s, nullptr, nullptr);
      pa_stream_disconnect(*s);
      pa_stream_unref(*s);
      *s = nullptr;
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* player_ = nullptr;
  pa_stream* mouthStream_ = nullptr;
  pa_stream* earStream_ = nullptr;
  std::vector<std::unique_ptr<void, void (*)(void*)>> bindings_;
  std::mutex lock_;
  Track mouth_;
  Track ear_;
  int64_t refractory_ = 0;
  int64_t periodSamples_ = kRate;
  int64_t written_ = 0;
};

// The yardstick's two ends: the receiver playing into `earSink`, the sender
// recording `mouthSource`; RTP on the loopback UDP port.
inline std::vector<std::string> gstReceiver(const std::string& port, const std::string& earSink) {
  return {"/usr/bin/gst-launch-1.0", "-q", "udpsrc", "port=" + port,
          "caps=application/x-rtp,media=(string)audio,clock-rate=(int)48000,"
          "encoding-name=(string)OPUS,payload=(int)96",
          "!", "rtpjitterbuffer", "latency=40", "!", "rtpopusdepay", "!", "opusdec", "!",
          "audioconvert", "!", "audioresample", "!", "pulsesink", "device=" + earSink, "buffer-time=40000"};
}
inline std::vector<std::string> gstSender(const std::string& port, const std::string& mouthSource) {
  return {"/usr/bin/gst-launch-1.0", "-q", "pulsesrc", "device=" + mouthSource, "buffer-time=40000", "!",
          "audioconvert", "!", "audioresample", "!", "audio/x-raw,rate=48000,channels=1", "!",
          "opusenc", "frame-size=20", "!", "rtpopuspay", "!", "udpsink", "host=127.0.0.1",
          "port=" + port};
}

}  // namespace qrv_bench_clicks
