// The media engine's audio device module over PulseAudio.
//
// Device lists, default devices and volumes go through one context on a
// PulseAudio threaded main loop, asked synchronously. Playout and recording
// each run a stream of their own on a thread of their own ("PAPLAY",
// "PAREC"), which opens the stream (a start does not wait for the server)
// and exchanges 10 ms blocks with the registered transport: the blocking
// stream paces the thread, so the transport is called every 10 ms.
//
// Threads: the control operations may come from any thread and are serialised
// by m_lock; the transport pointer is read by the stream threads under the
// lock of the handover they share with the module.
//
// Stopping a direction, or the module, never waits for its device: a
// stream's read can block for as long as the source delivers nothing (a
// suspended source, or a null sink's monitor in its first second), and the
// engine stops the recording and drops its module when a call ends, before
// the next call may start. The stopped run is told to hand nothing more over
// and is left to end on its own: its thread holds the run and the handover,
// and frees its stream once its read or write returns.
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "adm/AudioDeviceFactory.h"
#include "adm/PulseEndpoints.h"
#include "api/make_ref_counted.h"
#include "common/Logger.h"

namespace gn {
namespace VoE {

namespace {

constexpr uint16_t kDefaultIndex = 0xFFFF;
constexpr uint32_t kRate = 48000;            // Hz, both directions
constexpr size_t kFrames10ms = kRate / 100;  // per channel
constexpr std::chrono::milliseconds kStaleRecording{1000};

struct PaDevice {
  std::string name;         // PulseAudio's name: our guid
  std::string description;  // our friendly name
  uint32_t channels = 0;
  pa_volume_t volume = 0;  // the highest channel volume
};

void copyText(char* out, size_t size, const std::string& text) {
  size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// What the module shares with its stream threads, which may outlive it.
struct Handover {
  std::mutex lock;
  webrtc::AudioTransport* transport = nullptr;  // guarded by lock
  std::atomic<uint32_t> playDelayMs{0};
};

// One started stream. Its thread opens the stream, owns it and frees it
// when it ends.
struct StreamRun {
  pa_simple* stream = nullptr;
  size_t channels = 1;
  // Cleared by the stop; read under the handover's lock before each block is
  // handed over, so that nothing is handed over once the stop has returned.
  std::atomic<bool> live{true};
  // Set by the thread when the stream could not be opened.
  std::atomic<bool> failed{false};
  // Asked by dropQueuedPlayout; the playout thread flushes its stream before
  // it asks the transport for the next block.
  std::atomic<bool> dropQueued{false};
};

// One direction's device choice and its current run.
struct Direction {
  std::string device;  // PulseAudio name; empty: the server's default
  bool selected = false;
  bool initialized = false;
  std::atomic<bool> running{false};
  std::shared_ptr<StreamRun> run;
  std::thread thread;
  size_t channels = 1;
};

class PulseAudioDeviceModule : public webrtc::AudioDeviceModule, public DeviceListing, public PlayoutQueue {
 public:
  ~PulseAudioDeviceModule() override { Terminate(); }

  int32_t ActiveAudioLayer(AudioLayer* layer) const override {
    *layer = kLinuxPulseAudio;
    return 0;
  }

  int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override {
    std::lock_guard<std::mutex> guard(m_handover->lock);
    m_handover->transport = transport;
    return 0;
  }

  int32_t Init() override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_initialized) return 0;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return -1;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quorvane");
    if (!m_context) {
      closeContext();
      return -1;
    }
    pa_context_set_state_callback(m_context, &PulseAudioDeviceModule::onContextState, this);
    pa_threaded_mainloop_lock(m_loop);
    bool ok = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              pa_threaded_mainloop_start(m_loop) >= 0;
    while (ok) {
      pa_context_state_t state = pa_context_get_state(m_context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state))
        ok = false;
      else
        pa_threaded_mainloop_wait(m_loop);
    }
    pa_threaded_mainloop_unlock(m_loop);
    if (!ok) {
      LOG_WRN("PulseAudio: cannot connect to the sound server (%s)",
              pa_strerror(pa_context_errno(m_context)));
      closeContext();
      return -1;
    }
    m_initialized = true;
    return 0;
  }

  int32_t Terminate() override {
    StopPlayout();
    StopRecording();
    std::lock_guard<std::mutex> guard(m_lock);
    closeContext();
    m_initialized = false;
    return 0;
  }

  bool Initialized() const override { return m_initialized; }

  int16_t PlayoutDevices() override { return static_cast<int16_t>(sinks().size()); }
  int16_t RecordingDevices() override { return static_cast<int16_t>(sources().size()); }

  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override {
    return deviceName(sinks(), index, defaultNames().first, name, guid);
  }
  int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override {
    return deviceName(sources(), index, defaultNames().second, name, guid);
  }

  // The playout stream's queue (up to its 40 ms and the server's own) goes
  // before the next block; nothing happens while playout is stopped.
  void dropQueuedPlayout() override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_play.running && m_play.run) m_play.run->dropQueued = true;
  }

  // Two requests (the list and the defaults) for what the per-index names
  // ask one list and the defaults for each.
  Listing listDevices(bool playout) const override {
    const std::vector<PaDevice> devices = playout ? sinks() : sources();
    const auto defaults = defaultNames();
    const std::string& defaultName = playout ? defaults.first : defaults.second;
    Listing listing;
    for (const PaDevice& d : devices) {
      // Cut as the per-index names are cut to their buffers.
      Named named{d.description.substr(0, webrtc::kAdmMaxDeviceNameSize - 1),
                  d.name.substr(0, webrtc::kAdmMaxGuidSize - 1)};
      // As deviceName finds the default: the last device of that name.
      if (d.name == defaultName) listing.byDefault = named;
      listing.devices.push_back(std::move(named));
    }
    return listing;
  }

  int32_t SetPlayoutDevice(uint16_t index) override { return select(m_play, sinks(), index); }
  int32_t SetPlayoutDevice(WindowsDeviceType) override {
    return select(m_play, sinks(), kDefaultIndex);
  }
  int32_t SetRecordingDevice(uint16_t index) override { return select(m_rec, sources(), index); }
  int32_t SetRecordingDevice(WindowsDeviceType) override {
    return select(m_rec, sources(), kDefaultIndex);
  }

  int32_t PlayoutIsAvailable(bool* available) override {
    *available = m_initialized && !sinks().empty();
    return 0;
  }
  int32_t RecordingIsAvailable(bool* available) override {
    *available = m_initialized && !sources().empty();
    return 0;
  }
  int32_t InitPlayout() override { return initDirection(m_play); }
  int32_t InitRecording() override { return initDirection(m_rec); }
  bool PlayoutIsInitialized() const override { return m_play.initialized; }
  bool RecordingIsInitialized() const override { return m_rec.initialized; }

  int32_t StartPlayout() override {
    return start(m_play, PA_STREAM_PLAYBACK, "PAPLAY", &playoutLoop);
  }
  int32_t StartRecording() override {
    return start(m_rec, PA_STREAM_RECORD, "PAREC", &recordingLoop);
  }
  int32_t StopPlayout() override { return stop(m_play); }
  int32_t StopRecording() override { return stop(m_rec); }
  bool Playing() const override { return isRunning(m_play); }
  bool Recording() const override { return isRunning(m_rec); }

  int32_t InitSpeaker() override { return m_initialized ? 0 : -1; }
  bool SpeakerIsInitialized() const override { return m_initialized; }
  int32_t InitMicrophone() override { return m_initialized ? 0 : -1; }
  bool MicrophoneIsInitialized() const override { return m_initialized; }

  // Volumes are the device's channel volume; the normal volume is the maximum.
  int32_t SpeakerVolumeIsAvailable(bool* available) override {
    *available = m_initialized;
    return 0;
  }
  int32_t SetSpeakerVolume(uint32_t volume) override { return setVolume(true, volume); }
  int32_t SpeakerVolume(uint32_t* volume) const override { return getVolume(true, volume); }
  int32_t MaxSpeakerVolume(uint32_t* v) const override { return maxVolume(v); }
  int32_t MinSpeakerVolume(uint32_t* v) const override { return minVolume(v); }
  int32_t MicrophoneVolumeIsAvailable(bool* available) override {
    *available = m_initialized;
    return 0;
  }
  int32_t SetMicrophoneVolume(uint32_t volume) override { return setVolume(false, volume); }
  int32_t MicrophoneVolume(uint32_t* volume) const override { return getVolume(false, volume); }
  int32_t MaxMicrophoneVolume(uint32_t* v) const override { return maxVolume(v); }
  int32_t MinMicrophoneVolume(uint32_t* v) const override { return minVolume(v); }

  // Mute, stereo choice and built-in processing are not offered.
  int32_t SpeakerMuteIsAvailable(bool* available) override { return unavailable(available); }
  int32_t SetSpeakerMute(bool) override { return -1; }
  int32_t SpeakerMute(bool*) const override { return -1; }
  int32_t MicrophoneMuteIsAvailable(bool* available) override { return unavailable(available); }
  int32_t SetMicrophoneMute(bool) override { return -1; }
  int32_t MicrophoneMute(bool*) const override { return -1; }
  int32_t StereoPlayoutIsAvailable(bool* available) const override { return isAvailable(available); }
  int32_t SetStereoPlayout(bool enable) override { return setStereo(m_play, enable); }
  int32_t StereoPlayout(bool* enabled) const override { return isStereo(m_play, enabled); }
  int32_t StereoRecordingIsAvailable(bool* available) const override { return isAvailable(available); }
  int32_t SetStereoRecording(bool enable) override { return setStereo(m_rec, enable); }
  int32_t StereoRecording(bool* enabled) const override { return isStereo(m_rec, enabled); }
  int32_t PlayoutDelay(uint16_t* delayMS) const override {
    *delayMS = static_cast<uint16_t>(m_handover->playDelayMs.load());
    return 0;
  }
  bool BuiltInAECIsAvailable() const override { return false; }
  bool BuiltInAGCIsAvailable() const override { return false; }
  bool BuiltInNSIsAvailable() const override { return false; }
  int32_t EnableBuiltInAEC(bool) override { return -1; }
  int32_t EnableBuiltInAGC(bool) override { return -1; }
  int32_t EnableBuiltInNS(bool) override { return -1; }

 private:
  static int32_t isAvailable(bool* available) {
    *available = true;
    return 0;
  }
  static int32_t unavailable(bool* available) {
    *available = false;
    return 0;
  }
  // The channel count is chosen before the direction is initialised.
  static int32_t setStereo(Direction& dir, bool enable) {
    if (dir.initialized) return -1;
    dir.channels = enable ? 2 : 1;
    return 0;
  }
  static int32_t isStereo(const Direction& dir, bool* enabled) {
    *enabled = dir.channels == 2;
    return 0;
  }
  static int32_t maxVolume(uint32_t* v) {
    *v = PA_VOLUME_NORM;
    return 0;
  }
  static int32_t minVolume(uint32_t* v) {
    *v = PA_VOLUME_MUTED;
    return 0;
  }

  static void onContextState(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioDeviceModule*>(self)->m_loop, 0);
  }

  void closeContext() {
    if (m_loop) pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    if (m_loop) pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }

  // Runs one introspection request and waits for its last callback. `issue`
  // starts the operation with a callback that fills the result and signals.
  bool query(const std::function<pa_operation*()>& issue) const {
    if (!m_initialized || !m_loop) return false;
    pa_threaded_mainloop_lock(m_loop);
    pa_operation* op = issue();
    bool ok = op != nullptr;
    while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      pa_threaded_mainloop_wait(m_loop);
    if (op) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(m_loop);
    return ok;
  }

  struct ListRequest {
    const PulseAudioDeviceModule* self;
    std::vector<PaDevice>* out;
  };

  // Keeps what the shared listing rule lists.
  template <typename Info>
  static void collect(const Info* info, int eol, void* data) {
    auto* req = static_cast<ListRequest*>(data);
    if (eol || !info) {
      pa_threaded_mainloop_signal(req->self->m_loop, 0);
      return;
    }
    std::optional<PulseEndpoint> e;
    if constexpr (std::is_same_v<Info, pa_source_info>)
      e = listedSource(info);
    else
      e = listedSink(info);
    if (e) req->out->push_back({e->guid, e->name, e->channels, e->volume});
  }

  std::vector<PaDevice> sinks() const {
    std::vector<PaDevice> out;
    ListRequest req{this, &out};
    query([&] {
      return pa_context_get_sink_info_list(
          m_context,
          [](pa_context*, const pa_sink_info* i, int eol, void* d) { collect(i, eol, d); },
          &req);
    });
    return out;
  }

  std::vector<PaDevice> sources() const {
    std::vector<PaDevice> out;
    ListRequest req{this, &out};
    query([&] {
      return pa_context_get_source_info_list(
          m_context,
          [](pa_context*, const pa_source_info* i, int eol, void* d) { collect(i, eol, d); },
          &req);
    });
    return out;
  }

  // The server's default sink and source names.
  std::pair<std::string, std::string> defaultNames() const {
    struct Request {
      const PulseAudioDeviceModule* self;
      std::pair<std::string, std::string> names;
    } req{this, {}};
    query([&] {
      return pa_context_get_server_info(
          m_context,
          [](pa_context*, const pa_server_info* info, void* d) {
            auto* r = static_cast<Request*>(d);
            if (info) {
              r->names.first = info->default_sink_name ? info->default_sink_name : "";
              r->names.second = info->default_source_name ? info->default_source_name : "";
            }
            pa_threaded_mainloop_signal(r->self->m_loop, 0);
          },
          &req);
    });
    return req.names;
  }

  static int32_t deviceName(const std::vector<PaDevice>& devices, uint16_t index,
                            const std::string& defaultName, char* name, char* guid) {
    if (!name) return -1;
    const PaDevice* found = nullptr;
    if (index == kDefaultIndex) {
      for (const PaDevice& d : devices)
        if (d.name == defaultName) found = &d;
    } else if (index < devices.size()) {
      found = &devices[index];
    }
    if (!found) return -1;
    copyText(name, webrtc::kAdmMaxDeviceNameSize, found->description);
    if (guid) copyText(guid, webrtc::kAdmMaxGuidSize, found->name);
    return 0;
  }

  int32_t select(Direction& dir, const std::vector<PaDevice>& devices, uint16_t index) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (dir.initialized) return -1;  // the engine stops a direction before it reselects
    if (index == kDefaultIndex) {
      dir.device.clear();
    } else if (index < devices.size()) {
      dir.device = devices[index].name;
    } else {
      return -1;
    }
    dir.selected = true;
    return 0;
  }

  int32_t initDirection(Direction& dir) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_initialized || dir.running) return -1;
    dir.initialized = true;
    return 0;
  }

  // Started, and its stream not known to have failed to open.
  bool isRunning(const Direction& dir) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return dir.running && !(dir.run && dir.run->failed);
  }

  // The stream is opened on the direction's own thread: opening talks to the
  // server (a connection and a stream of its own, tens of milliseconds on a
  // busy machine), and the channel's start, which starts both directions,
  // need not wait for it. A stream that cannot be opened ends its run with
  // a log line, and the direction no longer counts as playing or recording.
  int32_t start(Direction& dir, pa_stream_direction_t kind, const char* threadName,
                void (*loop)(StreamRun&, Handover&)) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!dir.initialized) return -1;
    if (dir.running) return 0;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, static_cast<uint8_t>(dir.channels)};
    const uint32_t block = static_cast<uint32_t>(kFrames10ms * dir.channels * 2);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = 4 * block;  // 40 ms queued for playout
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = block;
    attr.fragsize = block;  // recording delivers 10 ms fragments
    auto run = std::make_shared<StreamRun>();
    run->channels = dir.channels;
    dir.run = run;
    dir.running = true;
    dir.thread = std::thread([threadName, loop, run, kind, spec, attr, device = dir.device,
                              handover = m_handover] {
      if (Log::Logger* logger = Log::published()) logger->setThreadName(threadName);
      const char* what = kind == PA_STREAM_PLAYBACK ? "playout" : "recording";
      int error = 0;
      run->stream = pa_simple_new(nullptr, "Quorvane", kind, device.empty() ? nullptr : device.c_str(), what,
                                  &spec, nullptr, &attr, &error);
      if (!run->stream) {
        LOG_FLT("PulseAudio: cannot open the %s stream (%s)", what, pa_strerror(error));
        run->failed = true;
        return;
      }
      loop(*run, *handover);
      pa_simple_free(run->stream);
      run->stream = nullptr;
    });
    return 0;
  }

  // Returns at once, without waiting for the run's device (see the top).
  int32_t stop(Direction& dir) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      dir.running = false;
      dir.initialized = false;
      if (!dir.run) return 0;
      dir.run->live = false;
      dir.run.reset();
      if (dir.thread.joinable()) dir.thread.detach();
    }
    // A block being handed over as the run was stopped is through.
    std::lock_guard<std::mutex> handover(m_handover->lock);
    return 0;
  }

  static void playoutLoop(StreamRun& run, Handover& handover) {
    const size_t channels = run.channels;
    std::vector<int16_t> block(kFrames10ms * channels);
    while (run.live) {
      if (run.dropQueued.exchange(false)) {
        int error = 0;
        if (pa_simple_flush(run.stream, &error) < 0)
          LOG_WRN("PulseAudio: the queued playout was not dropped (%s)", pa_strerror(error));
      }
      size_t produced = 0;
      int64_t elapsed = 0, ntp = 0;
      {
        std::lock_guard<std::mutex> guard(handover.lock);
        if (!run.live) break;
        if (handover.transport)
          handover.transport->NeedMorePlayData(kFrames10ms, channels * 2, channels, kRate,
                                               block.data(), produced, &elapsed, &ntp);
      }
      if (produced < kFrames10ms)
        std::fill(block.begin() + static_cast<ptrdiff_t>(produced * channels), block.end(), 0);
      int error = 0;
      if (pa_simple_write(run.stream, block.data(), block.size() * 2, &error) < 0) {
        LOG_FLT("PulseAudio: playout stopped (%s)", pa_strerror(error));
        break;
      }
      pa_usec_t latency = pa_simple_get_latency(run.stream, &error);
      if (latency != static_cast<pa_usec_t>(-1) && run.live)
        handover.playDelayMs = static_cast<uint32_t>(latency / 1000);
    }
  }

  // After the loop stood still for more than kStaleRecording (the whole
  // process stopped: a stalled machine, a debugger, SIGSTOP), what the
  // server recorded meanwhile is dropped once the stream shows it queued:
  // read as it came, the pause's recording, up to its whole length, went
  // through the microphone's processing as fast as that took it, and the
  // microphone's current sound came out only seconds later, behind it. A
  // source that merely delivered nothing for a while (a read that blocked)
  // leaves nothing queued; a large latency of the source's own is kept.
  static void recordingLoop(StreamRun& run, Handover& handover) {
    const size_t channels = run.channels;
    std::vector<int16_t> block(kFrames10ms * channels);
    auto lastRead = std::chrono::steady_clock::now();
    while (run.live) {
      int error = 0;
      if (pa_simple_read(run.stream, block.data(), block.size() * 2, &error) < 0) {
        LOG_FLT("PulseAudio: recording stopped (%s)", pa_strerror(error));
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      const bool stoodStill = now - lastRead > kStaleRecording;
      lastRead = now;
      pa_usec_t latency = pa_simple_get_latency(run.stream, &error);
      if (stoodStill && latency != static_cast<pa_usec_t>(-1) &&
          latency > static_cast<pa_usec_t>(std::chrono::microseconds(kStaleRecording).count())) {
        if (pa_simple_flush(run.stream, &error) < 0) {
          LOG_WRN("PulseAudio: the recording's backlog was not dropped (%s)", pa_strerror(error));
        } else {
          LOG_WRN("PulseAudio: the recording was %llu ms behind, its backlog dropped",
                  static_cast<unsigned long long>(latency / 1000));
          continue;
        }
      }
      uint32_t delayMs = handover.playDelayMs.load();
      if (latency != static_cast<pa_usec_t>(-1)) delayMs += static_cast<uint32_t>(latency / 1000);
      uint32_t newLevel = 0;
      std::lock_guard<std::mutex> guard(handover.lock);
      if (!run.live) break;
      if (handover.transport)
        handover.transport->RecordedDataIsAvailable(block.data(), kFrames10ms, channels * 2,
                                                    channels, kRate, delayMs, 0, 0, false,
                                                    newLevel);
    }
  }

  // The device a direction uses: the selected one, else the server's default.
  std::string volumeDevice(bool speaker) const {
    const Direction& dir = speaker ? m_play : m_rec;
    if (!dir.device.empty()) return dir.device;
    auto names = defaultNames();
    return speaker ? names.first : names.second;
  }

  int32_t getVolume(bool speaker, uint32_t* volume) const {
    std::string device = volumeDevice(speaker);
    for (const PaDevice& d : speaker ? sinks() : sources()) {
      if (d.name == device) {
        *volume = d.volume;
        return 0;
      }
    }
    return -1;
  }

  int32_t setVolume(bool speaker, uint32_t volume) {
    if (volume > PA_VOLUME_NORM) return -1;
    std::string device = volumeDevice(speaker);
    uint32_t channels = 0;
    for (const PaDevice& d : speaker ? sinks() : sources())
      if (d.name == device) channels = d.channels;
    if (channels == 0) return -1;
    pa_cvolume cv;
    pa_cvolume_set(&cv, channels, static_cast<pa_volume_t>(volume));
    struct Request {
      const PulseAudioDeviceModule* self;
      int success;
    } req{this, 0};
    auto done = [](pa_context*, int success, void* d) {
      auto* r = static_cast<Request*>(d);
      r->success = success;
      pa_threaded_mainloop_signal(r->self->m_loop, 0);
    };
    bool issued = query([&] {
      return speaker
                 ? pa_context_set_sink_volume_by_name(m_context, device.c_str(), &cv, done, &req)
                 : pa_context_set_source_volume_by_name(m_context, device.c_str(), &cv, done, &req);
    });
    return issued && req.success ? 0 : -1;
  }

  mutable std::mutex m_lock;
  std::atomic<bool> m_initialized{false};
  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  Direction m_play;
  Direction m_rec;
  std::shared_ptr<Handover> m_handover = std::make_shared<Handover>();
};

}  // namespace

rtc::scoped_refptr<webrtc::AudioDeviceModule> createPulseAudioDeviceModule() {
  return rtc::make_ref_counted<PulseAudioDeviceModule>();
}

}  // namespace VoE
}  // namespace gn
