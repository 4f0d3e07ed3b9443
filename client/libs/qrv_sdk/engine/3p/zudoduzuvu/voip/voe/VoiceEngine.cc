/*
 * Runs the voice engine on its own event loop and owns what its channels share: the WebRTC
 * factories, the device manager and its monitor, the channel registry and the voice-processing
 * settings. EngineThreads drives its life through hooks: start-up builds the media objects and
 * selects device 0 both ways, and a stop drops the devices, codecs and monitor. Device and volume
 * calls from other threads are posted to the loop; getters that need the device manager wait for
 * their handler, setters do not. Two one-shot timers on the loop serve the channels and WebRTC's
 * message queue. Both rest when idle, so whatever brings new work has to wake them.
 */
#include "voe/VoiceEngine.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

#include "api/audio_codecs/audio_decoder_factory_template.h"
#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/g711/audio_decoder_g711.h"
#include "api/audio_codecs/g711/audio_encoder_g711.h"
#include "api/audio_codecs/g722/audio_decoder_g722.h"
#include "api/audio_codecs/g722/audio_encoder_g722.h"
#include "api/audio_codecs/isac/audio_decoder_isac_float.h"
#include "api/audio_codecs/isac/audio_encoder_isac_float.h"
#include "api/audio_codecs/opus/audio_decoder_opus.h"
#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "call/call.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "common/EventLoop.h"
#include "common/Logger.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/physical_socket_server.h"
#include "rtc_base/thread.h"
#include "voe/DeviceManager.h"
#include "voe/DeviceMonitor.h"
#include "voe/EnginePlayer.h"
#include "voe/NoiseCancellation.h"
#include "voe/TaskQueues.h"
#include "voe/Tracer.h"
#include "voe/VQEApply.h"
#include "voe/VoiceChannel.h"
#include "voe/WebRtcGuard.h"
#include "voe/WebRtcSetup.h"
#include "voip/src/EngineThreads.h"
#include "voip/src/VoIPService.h"

namespace gn {
namespace VoE {

namespace {

// Process-wide. While false, no channel is made, posted setters are dropped, waited calls from
// other threads return their default, and a start builds no media objects.
std::atomic<bool> g_activated{true};
// Set by an activated start-up and left set by a stop; createCall passes it on when it configures
// the audio processing.
std::atomic<bool> g_ncReady{false};

// A turn begins 100 ms after the last one ended and gives the queue about 10 ms, so the pump takes
// roughly 10 of every 110 ms of the loop. A message already being handled is not cut short.
constexpr auto kPumpPeriod = std::chrono::milliseconds(100);
constexpr int kPumpBudgetMs = 10;

// `fmt` must take a string and then an integer, in that order. The result is cut at 127
// characters.
std::string format(const char* fmt, const std::string& kind, int32_t index) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, kind.c_str(), index);
  return text;
}

// The engine threads' WebRTC message queue. The engine's loop, not the
// queue, runs these threads, and the pump that hands the queue its turns
// rests while the engine has no channel: whatever WebRTC posts to the queue
// (from any thread) wakes the pump, so it reaches the queue at once.
class WakingSocketServer : public rtc::PhysicalSocketServer {
 public:
  explicit WakingSocketServer(std::function<void()> wake) : m_wake(std::move(wake)) {}
  // The base call ends a wait in progress inside the queue; the wake covers the case where the
  // loop is not in the queue at all. It runs on the posting thread, so it must not block.
  void WakeUp() override {
    rtc::PhysicalSocketServer::WakeUp();
    m_wake();
  }

 private:
  std::function<void()> m_wake;
};

// Per engine thread (the backup thread has one of its own while it runs).
thread_local std::unique_ptr<rtc::Thread> t_webRtcThread;

}  // namespace

// The engine as its device monitor sees it. The device lists are read from
// the engine's current device manager, on the engine's loop.
class MonitorEngine : public DeviceMonitor::Engine {
 public:
  MonitorEngine(VoiceEngine& engine, const std::shared_ptr<DeviceManager>& devices)
      : m_engine(engine), m_devices(devices) {}
  // The engine posts the reload, so this returns before the new device list is in place.
  void onDevicesChanged() override { m_engine.onDevicesChanged(); }
  // Not posted: it runs on the caller's thread. `apply` becomes the engine's `notify`, and with it
  // true the main lock is taken, so the caller must not hold that lock.
  void setDevice(int32_t index, bool apply, bool playout, bool isDefault) override {
    m_engine.setDevice(index, apply, playout, isDefault);
  }
  // There is no manager after a stop; the lists are then empty and the volumes 0.
  std::vector<Device> playoutDevices() override { return m_devices ? m_devices->playoutDevices() : std::vector<Device>(); }
  std::vector<Device> recordDevices() override { return m_devices ? m_devices->recordDevices() : std::vector<Device>(); }
  uint32_t microphoneVolume() override { return m_devices ? m_devices->microphoneVolume() : 0; }
  uint32_t speakerVolume() override { return m_devices ? m_devices->speakerVolume() : 0; }

 private:
  VoiceEngine& m_engine;
  const std::shared_ptr<DeviceManager>& m_devices;  // the engine's member, swapped on device changes
};

// The engine's state. Declaration order matters: the timers are built on `io`, which belongs to
// `loop`, so they must come after it and are destroyed before it.
struct VoiceEngine::Impl {
  explicit Impl(Options o) : options(std::move(o)), housekeeping(io), pump(io) {}

  Options options;
  // The engine's loop; media transports of its channels run on it too.
  ASIO::EventLoop loop;
  boost::asio::io_context& io = loop.m_ioService;
  boost::asio::steady_timer housekeeping;
  boost::asio::steady_timer pump;
  // Whether the pump timer is armed or about to be: it rests while the
  // engine has no channel and WebRTC has nothing queued for this thread.
  std::atomic<bool> pumpArmed{false};
  // The same for the housekeeping timer, which rests while there is no
  // channel and nobody listens to the device monitor.
  std::atomic<bool> housekeepingArmed{false};
  // Its main lock guards the channel registry and the settings too.
  std::unique_ptr<EngineThreads> threads;
  // List index of the last selection that succeeded, -1 before the first. Atomic so that it can be
  // read without waiting for the loop.
  std::atomic<int32_t> selectedPlayout{-1};
  std::atomic<int32_t> selectedRecord{-1};

  std::vector<CodecInfo> codecs;
  // Calls get raw pointers to the trials, task queues, transport factory and event log, so these
  // must outlive each call made from them. A stop leaves them in place.
  std::unique_ptr<webrtc::FieldTrialBasedConfig> trials;
  std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
  std::unique_ptr<webrtc::CallFactoryInterface> callFactory;
  std::unique_ptr<webrtc::RtpTransportControllerSendFactory> transportFactory;
  std::unique_ptr<webrtc::RtcEventLog> eventLog;
  rtc::scoped_refptr<webrtc::AudioEncoderFactory> encoders;
  rtc::scoped_refptr<webrtc::AudioDecoderFactory> decoders;
  std::string facadeText;
  // Null before an activated start and after a stop, and replaced whenever the device list
  // changes, so handlers check it each time they run.
  std::shared_ptr<DeviceManager> devices;
  std::unique_ptr<DeviceMonitor::Engine> monitorEngine;  // outlives `monitor`
  std::shared_ptr<DeviceMonitor> monitor;
  // Raised before use, so the first id is 1. A stop does not reset it, which keeps ids from being
  // reused after a restart.
  uint32_t channelCounter = 0;
  // Plain pointers that own nothing: createChannel hands ownership to its caller, so a channel
  // must be taken out with destroyChannel before it is gone.
  std::map<int32_t, Channel*> channels;
  VQEConfig settings;

  std::mutex& lock() const { return threads->mutex(); }

  // A posted call whose caller waits for its own handler; the default while
  // the engine is deactivated.
  template <class R>
  R waited(const VoiceEngine& e, R def, std::function<R()> work) const {
    if (!g_activated && !threads->onEngineThread()) return def;
    // The const getters come through here too, hence the cast: the wait needs a shared pointer to
    // the engine. It cannot be used in the constructor or destructor, where there is none.
    return threads->waited<R>(const_cast<VoiceEngine&>(e).shared_from_this(), "A call", std::move(def),
                              std::move(work));
  }

  // A posted call that changes something; nothing when not started.
  bool postedIfStarted(VoiceEngine& e, std::function<void()> work) {
    // Dropped work is not kept for later: a volume set before the start is lost.
    if (!threads->started() || !g_activated) return false;
    e.post(std::move(work));
    return true;
  }
};

// Shared ownership is a must, since start, post and both timers call shared_from_this().
std::shared_ptr<VoiceEngine> VoiceEngine::make(Options options) {
  return std::shared_ptr<VoiceEngine>(new VoiceEngine(std::move(options)));
}

// Nothing starts here: an engine is made and started when the factory is called. The default
// resources are likewise asked for at the time of use, not at installation.
void VoiceEngine::install(Options options) {
  if (!options.resources)
    options.resources = [] { return VoIPService::instance().mediaResources(); };
  Engine::setFactory([options] {
    auto engine = VoiceEngine::make(options);
    engine->start();
    return engine;
  });
  EnginePlayer::install();
}

void VoiceEngine::setProcessActivated(bool activated) {
  if (g_activated == activated) return;
  LOG_EVT("Engine was %s", activated ? "activated" : "deactivated");
  // Must change before the restart below, because start-up reads it to decide whether to build the
  // media objects. Going from true to false, a running engine comes back with its loop and timers
  // but no devices, and getCodecs() returns an empty list.
  g_activated = activated;
  auto instance = std::dynamic_pointer_cast<VoiceEngine>(Engine::instance());
  // The cast gives null when there is no instance or it is another kind of engine. An engine that
  // is not running takes the flag at its next start.
  if (instance && instance->isStarted()) {
    instance->stop();
    instance->start();
  }
}

bool VoiceEngine::activatedInProcess() { return g_activated; }
bool VoiceEngine::isNoiseCancellationReady() { return g_ncReady; }

// Only prepares the hooks; they run once start() has been called.
VoiceEngine::VoiceEngine(Options options) : m(std::make_unique<Impl>(std::move(options))) {
  initWebRtc();
  EngineThreads::Options threads;
  threads.primaryName = "  VOE  ";
  threads.backupName = " VOE#2 ";
  threads.logTag = "[VoE]";
  threads.startupLimit = m->options.startupLimit;
  EngineThreads::Hooks hooks;
  // The engine outlives its threads (each holds it while it runs).
  hooks.enterThread = [this] {
    // A thread that already has a WebRTC thread object keeps it. t_webRtcThread then stays null
    // and leaveThread does nothing.
    if (rtc::Thread::Current()) return;
    t_webRtcThread = std::make_unique<rtc::Thread>(std::make_unique<WakingSocketServer>([this] { wakePump(); }));
    t_webRtcThread->WrapCurrent();
  };
  hooks.leaveThread = [] {
    if (!t_webRtcThread) return;
    // Wrapping made this object the thread's current WebRTC thread, so it is unwrapped, on the
    // same thread, before it is destroyed.
    t_webRtcThread->UnwrapCurrent();
    t_webRtcThread.reset();
  };
  hooks.startup = [this] { onPrimaryStarted(); };
  hooks.startupAborted = [this] { dropMediaObjects(); };
  hooks.stopped = [this] { onStop(); };
  // A pending wait holds a shared pointer to the engine. Cancelling completes it with an error, on
  // which its handler returns without arming again.
  hooks.loopEnded = [this] {
    m->housekeeping.cancel();
    m->pump.cancel();
  };
  m->threads = std::make_unique<EngineThreads>(m->io, std::move(threads), std::move(hooks));
}

VoiceEngine::~VoiceEngine() = default;

// The work runs after this returns, even when called on the loop itself. It keeps the engine alive
// until then, and a standard exception is logged here so that it does not leave the loop's
// handler.
void VoiceEngine::post(std::function<void()> work) {
  auto self = shared_from_this();
  boost::asio::post(m->io, [self, work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      LOG_FLT("%s", e.what());
    }
  });
}

bool VoiceEngine::onPrimaryThread() const { return m->threads->onPrimaryThread(); }

// ---- start, stop ------------------------------------------------------------

void VoiceEngine::start() { m->threads->start(shared_from_this()); }

void VoiceEngine::onPrimaryStarted() {
  LOG_EVT("Starting");
  if (m->options.startupHook) m->options.startupHook();
  if (g_activated) {
    // Only the variable's presence counts: setting it to 0 turns the trace on as well.
    if (std::getenv("ZV_VOE_WEBRTC_TRACE")) Tracer::setLevel(0);
    g_ncReady = true;
    Tracer::attach(&Tracer::instance());
    // Made first because the task queue factory is created from it.
    m->trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
    m->taskQueues = createTaskQueueFactory(m->trials.get());
    m->callFactory = webrtc::CreateCallFactory();
    m->transportFactory = std::make_unique<webrtc::RtpTransportControllerSendFactory>();
    m->eventLog = std::make_unique<webrtc::RtcEventLogNull>();
    // The package's built-in factories have no Opus: ours name the codecs
    // it builds, in the order the codec list keeps.
    m->encoders =
        webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus, webrtc::AudioEncoderIsacFloat,
                                          webrtc::AudioEncoderG722, webrtc::AudioEncoderG711>();
    m->decoders =
        webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus, webrtc::AudioDecoderIsacFloat,
                                          webrtc::AudioDecoderG722, webrtc::AudioDecoderG711>();
    std::vector<CodecInfo> codecs;
    // Formats that codecFor does not know are left out of the list. ISAC at 16000 and 32000 Hz
    // makes two entries, with payload types 103 and 104.
    for (const auto& spec : m->encoders->GetSupportedEncoders()) {
      CodecInfo c;
      if (codecFor(spec.format.name, spec.format.clockrate_hz,
                   static_cast<int32_t>(spec.format.num_channels), c))
        codecs.push_back(c);
    }
    m->codecs = std::move(codecs);
    // The next three lines depend on each other in this order: the monitor works through
    // `monitorEngine`, which reads `devices`.
    m->devices = std::make_shared<DeviceManager>();
    m->monitorEngine = std::make_unique<MonitorEngine>(*this, m->devices);
    m->monitor = std::make_shared<DeviceMonitor>(*m->monitorEngine);
    KrispAudio::initialize(m->options.resources ? m->options.resources().modelFolder
                                                : std::string());
  }
  // The flags are set before the timers are armed directly, so a wake from another thread at this
  // moment does not arm them a second time. The timers run in a deactivated engine too.
  m->housekeepingArmed = true;
  armHousekeeping();
  m->pumpArmed = true;
  armPump();
  // Playout first, then recording. With no device to select, setDevice logs the failure and the
  // start goes on; without a device manager it returns at once.
  setDevice(0, true, true, true);
  setDevice(0, true, false, true);
  LOG_EVT("Started");
}

// Stopped while the start-up was still running: the start-up's objects go
// (the monitor outside the main lock, which its thread may be waiting for).
void VoiceEngine::dropMediaObjects() {
  std::shared_ptr<DeviceMonitor> doomedMonitor;
  {
    std::lock_guard<std::mutex> guard(m->lock());
    m->devices.reset();
    m->codecs.clear();
    // `monitorEngine` stays, because the monitor refers to it until it is destroyed at the end of
    // this function.
    doomedMonitor = std::move(m->monitor);
  }
  KrispAudio::destroy();
  Tracer::detach(&Tracer::instance());
}

void VoiceEngine::stop() { m->threads->stop(shared_from_this()); }

// The channel registry and the settings are kept. Channels still registered are told of device 0
// when an activated engine starts again.
void VoiceEngine::onStop() {
  m->devices.reset();
  m->codecs.clear();
  if (m->monitor) {
    m->monitor->close();
    m->monitor.reset();
  }
  KrispAudio::destroy();
  LOG_EVT("Engine instance has been destroyed");
  Tracer::detach(&Tracer::instance());
}

bool VoiceEngine::isStarted() const { return m->threads->started(); }

void VoiceEngine::setFacadeText(const std::string& text) {
  // The bool only gives waited() something to return.
  m->waited<bool>(*this, false, [this, text] {
    m->facadeText = text;
    return true;
  });
}

// A one-shot wait that its handler arms again at the end, so the period counts from the end of one
// round to the start of the next.
void VoiceEngine::armHousekeeping() {
  m->housekeeping.expires_after(m->options.housekeepingPeriod);
  auto self = shared_from_this();
  m->housekeeping.async_wait([self](const boost::system::error_code& ec) {
    Impl& m = *self->m;
    // The flag stays set on this way out; the next start sets it anyway and arms the timer itself.
    if (ec || !m.threads->running()) return;
    // Held through the whole round and not recursive: a channel's onTimer must not create or
    // destroy a channel, or it would block on this lock.
    std::lock_guard<std::mutex> guard(m.lock());
    for (auto& [id, channel] : m.channels) {
      try {
        channel->onTimer();
      } catch (const std::exception& e) {
        LOG_FLT("Channel's(id=%d) timer event failure: %s", id, e.what());
      }
    }
    if (m.monitor) m.monitor->pollVolumes();
    // A second chance for messages still queued while the pump rests; no effect when the pump is
    // armed.
    if (rtc::Thread* current = rtc::Thread::Current(); current && !current->empty())
      self->wakePump();
    // An idle engine does not wake once a second for nothing: the next
    // channel starts the timer again.
    if (m.channels.empty() && !(m.monitor && m.monitor->hasListeners())) {
      // Cleared under the main lock, the one createChannel holds while it registers a channel and
      // wakes the timer. So either this round sees the new channel or the wake sees the cleared
      // flag.
      m.housekeepingArmed = false;
      LOG_EVT("Housekeeping rests: no channel");
      return;
    }
    self->armHousekeeping();
  });
}

void VoiceEngine::wakeHousekeeping() {
  // exchange returns the old value, so of several callers at once only the one that found it false
  // arms the timer.
  if (m->housekeepingArmed.exchange(true)) return;
  boost::asio::post(m->io, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || !self->m->threads->running()) return;
    LOG_EVT("Housekeeping resumes");
    self->armHousekeeping();
  });
}

void VoiceEngine::armPump() {
  m->pump.expires_after(kPumpPeriod);
  auto self = shared_from_this();
  m->pump.async_wait([self](const boost::system::error_code& ec) {
    Impl& m = *self->m;
    if (ec || !m.threads->running()) return;
    // Messages handled in this turn run under the main lock; a handler that tried to take it would
    // block for good.
    std::lock_guard<std::mutex> guard(m.lock());
    rtc::Thread* current = rtc::Thread::Current();
    if (current) current->ProcessMessages(kPumpBudgetMs);
    // An idle engine does not wake ten times a second for nothing: with no
    // channel and no queued message the pump rests until a channel is made
    // or WebRTC posts a message to this thread (WakingSocketServer).
    if (m.channels.empty() && (!current || current->empty())) {
      // Cleared first, then the queue is looked at again. If a message came in while the flag was
      // still set, its wake did nothing: the second look finds it, exchange returns false and the
      // pump is armed below. If it came after, its wake has set the flag and posted the arming:
      // exchange returns true and this turn leaves, so the pump is not armed twice.
      m.pumpArmed = false;
      // A post between the look and the flag found the pump still armed.
      if (!current || current->empty() || m.pumpArmed.exchange(true)) return;
    }
    self->armPump();
  });
}

void VoiceEngine::wakePump() {
  if (m->pumpArmed.exchange(true)) return;
  // Called from any thread, also while the engine thread's message queue is
  // taken down after the loop ended: a wake that never runs must not keep
  // the engine (which owns the loop and so the wake) alive.
  boost::asio::post(m->io, [weak = weak_from_this()] {
    // On a loop that has stopped running this does nothing; start-up arms the pump itself.
    if (const auto self = weak.lock(); self && self->m->threads->running()) self->armPump();
  });
}

// ---- devices and volumes ---------------------------------------------------

int32_t VoiceEngine::getDefaultPlayoutDeviceIndex() const {
  // Asked on the loop, where the manager is replaced. -1 means a deactivated engine, no manager or
  // a failed query alike.
  return m->waited<int32_t>(*this, -1, [this]() -> int32_t {
    if (!m->devices) return -1;
    try {
      return m->devices->defaultPlayoutDevice();
    } catch (const std::exception& e) {
      LOG_FLT("Failed to get default playout device: %s", e.what());
      return -1;
    }
  });
}

int32_t VoiceEngine::getDefaultRecordDeviceIndex() const {
  return m->waited<int32_t>(*this, -1, [this]() -> int32_t {
    if (!m->devices) return -1;
    try {
      return m->devices->defaultRecordDevice();
    } catch (const std::exception& e) {
      LOG_FLT("Failed to get default record device: %s", e.what());
      return -1;
    }
  });
}

int32_t VoiceEngine::currentPlayoutDevice() const {
  return m->waited<int32_t>(
      *this, -1, [this]() -> int32_t { return m->devices ? m->devices->playoutDevice() : -1; });
}

// Reads the stored index without waiting for the loop, unlike currentPlayoutDevice(), which asks
// the device manager. The value outlives a stop.
int32_t VoiceEngine::selectedPlayoutDevice() const { return m->selectedPlayout.load(); }

int32_t VoiceEngine::selectedRecordDevice() const { return m->selectedRecord.load(); }

int32_t VoiceEngine::currentRecordDevice() const {
  return m->waited<int32_t>(
      *this, -1, [this]() -> int32_t { return m->devices ? m->devices->recordDevice() : -1; });
}

std::vector<Device> VoiceEngine::getPlayoutDevices() const {
  // An empty list can mean that there are no devices, no manager or a failed query; only the last
  // is logged.
  return m->waited<std::vector<Device>>(*this, {}, [this]() -> std::vector<Device> {
    if (!m->devices) return {};
    try {
      return m->devices->playoutDevices();
    } catch (const std::exception& e) {
      LOG_FLT("Failed to get playout devices: %s", e.what());
      return {};
    }
  });
}

std::vector<Device> VoiceEngine::getRecordDevices() const {
  return m->waited<std::vector<Device>>(*this, {}, [this]() -> std::vector<Device> {
    if (!m->devices) return {};
    try {
      return m->devices->recordDevices();
    } catch (const std::exception& e) {
      LOG_FLT("Failed to get record devices: %s", e.what());
      return {};
    }
  });
}

uint32_t VoiceEngine::getSpeakerVolume() const {
  // 0 is both a real volume and the answer when none could be read.
  return m->waited<uint32_t>(*this, 0, [this]() -> uint32_t {
    if (!m->devices) return 0;
    try {
      return m->devices->speakerVolume();
    } catch (const std::exception& e) {
      LOG_FLT("Failed to get speaker volume: %s", e.what());
      return 0;
    }
  });
}

uint32_t VoiceEngine::getMicVolume() const {
  return m->waited<uint32_t>(*this, 0, [this]() -> uint32_t {
    if (!m->devices) return 0;
    try {
      return m->devices->microphoneVolume();
    } catch (const std::exception& e) {
      LOG_FLT("Failed to get mic volume: %s", e.what());
      return 0;
    }
  });
}

// Returns before the volume is applied; a failure shows only in the log.
void VoiceEngine::setSpeakerVolume(uint32_t volume) {
  m->postedIfStarted(*this, [this, volume] {
    if (!m->devices) return;
    try {
      m->devices->setSpeakerVolume(volume);
      LOG_EVT("Set speaker volume to %u", volume);
    } catch (const std::exception& e) {
      LOG_FLT("Failed to set speaker volume: %s", e.what());
    }
  });
}

void VoiceEngine::setMicVolume(uint32_t volume) {
  m->postedIfStarted(*this, [this, volume] {
    if (!m->devices) return;
    try {
      m->devices->setMicrophoneVolume(volume);
      LOG_EVT("Set mic volume to %u", volume);
    } catch (const std::exception& e) {
      LOG_FLT("Failed to set mic volume: %s", e.what());
    }
  });
}

void VoiceEngine::selectPlayoutDevice(int32_t index, int32_t notify, bool isDefault) {
  // The index is checked later, on the loop, so the caller does not learn that it was out of
  // range.
  m->postedIfStarted(
      *this, [this, index, notify, isDefault] { setDevice(index, notify != 0, true, isDefault); });
}

void VoiceEngine::selectRecordDevice(int32_t index, int32_t notify, bool isDefault) {
  m->postedIfStarted(
      *this, [this, index, notify, isDefault] { setDevice(index, notify != 0, false, isDefault); });
}

// Checks the index, selects the device, reads the selection back, stores it and, with `notify`,
// passes it on. Each failure is thrown to the handler at the end, which only logs, so a failure
// before the store leaves the stored index as it was. Must not be called with the main lock held,
// since notifying takes it.
void VoiceEngine::setDevice(int32_t index, bool notify, bool playout, bool isDefault) {
  if (!m->devices) return;
  const std::string kind = playout ? "playout" : "record";
  try {
    auto list = playout ? m->devices->playoutDevices() : m->devices->recordDevices();
    // With three devices, 0 to 2 pass and 3 is refused.
    if (index < 0 || index >= static_cast<int32_t>(list.size()))
      throw std::runtime_error(format("%s device(id=%d) is out of range", kind, index));
    if (playout)
      m->devices->setPlayoutDevice(index, false);
    else
      m->devices->setRecordDevice(index, false);
    // Named and numbered from the selection itself: listing the devices
    // again would ask the sound server while the call's start waits.
    const int32_t current =
        playout ? m->devices->selectedPlayoutListIndex() : m->devices->selectedRecordListIndex();
    if (current < 0)
      throw std::runtime_error(format("set %s device(id=%d) is out of range", kind, index));
    const Device device = playout ? m->devices->selectedPlayoutDevice() : m->devices->selectedRecordDevice();
    LOG_EVT("Set %s device to [%s]: guid=%s", kind.c_str(), device.name.c_str(),
            device.guid.c_str());
    (playout ? m->selectedPlayout : m->selectedRecord).store(current);
    // Without `notify` the selection changes for the engine, but existing channels are not told.
    // They are given the index read back, not the one asked for.
    if (notify) {
      std::lock_guard<std::mutex> guard(m->lock());
      for (auto& [id, channel] : m->channels) {
        if (playout)
          channel->onPlayoutDeviceChanged(current);
        else
          channel->onRecordDeviceChanged(current);
      }
      // The monitor's flag is the reverse of ours: true for a recording device.
      if (m->monitor) m->monitor->setCurrentDevice(device, !playout, isDefault);
    }
  } catch (const std::exception& e) {
    LOG_FLT("Failed to set %s device: %s", kind.c_str(), e.what());
  }
}

void VoiceEngine::onDevicesChanged() {
  m->postedIfStarted(*this, [this] {
    // Built before the old one is let go: if this throws, post() logs it and the old manager
    // stays. MonitorEngine refers to the member, so the monitor sees the new lists in the call
    // below.
    auto fresh = std::make_shared<DeviceManager>();
    m->devices.swap(fresh);
    fresh.reset();
    if (m->monitor) m->monitor->processDeviceListChange();
  });
}

// ---- channels, settings, codecs --------------------------------------------

std::shared_ptr<Channel> VoiceEngine::createChannel() {
  if (!g_activated) return {};
  std::shared_ptr<Channel> channel;
  // Held while the channel is built, so a factory or constructor must not call anything that takes
  // the main lock.
  std::unique_lock<std::mutex> lk(m->lock());
  try {
    int32_t id = static_cast<int32_t>(++m->channelCounter);
    // A factory may return null; nothing is registered then and the caller gets null.
    channel = m->options.channelFactory ? m->options.channelFactory(*this, id)
                                        : std::make_shared<VoiceChannel>(shared_from_this(), id);
    if (channel) {
      m->channels[id] = channel.get();
      wakePump();
      wakeHousekeeping();
    }
  } catch (const std::exception& e) {
    LOG_FLT("Failed to create a channel: %s", e.what());
    // A channel made before the failure goes after the lock is released.
    lk.unlock();
    channel.reset();
    return {};
  }
  lk.unlock();
  return channel;
}

// Only unregisters; the channel itself belongs to its owner. It waits for a timer round or device
// change in progress, and once it returns those no longer reach the channel. For the same reason
// it must not be called from them.
void VoiceEngine::destroyChannel(int32_t id) {
  std::lock_guard<std::mutex> guard(m->lock());
  try {
    if (m->channels.erase(id) == 0) LOG_FLT("Channel with ID=%d doesn't exist", id);
  } catch (const std::exception& e) {
    LOG_FLT("Failed to destroy a channel: %s", e.what());
  }
}

void VoiceEngine::onFileSourceEnded(int32_t channelId, std::shared_ptr<FileSource> source) {
  // The channel is looked up by id when the handler runs. If it has gone meanwhile, the source is
  // simply released.
  post([this, channelId, source] {
    std::lock_guard<std::mutex> guard(m->lock());
    auto it = m->channels.find(channelId);
    if (it != m->channels.end()) it->second->detachFileSource(source);
  });
}

VQEConfig VoiceEngine::getVQEConfig() const {
  return m->waited<VQEConfig>(*this, VQEConfig(), [this] { return m->settings; });
}

void VoiceEngine::setVQEConfig(const VQEConfig& requested) {
  m->waited<bool>(*this, false, [this, requested] {
    VQEConfig effective = requested;
    effective.applyEnvironment();
    if (effective != requested)
      LOG_EVT("Had to change VQE config: %s -> %s", requested.toString().c_str(),
              effective.toString().c_str());
    // Compared after the environment has been applied: a request that differs only in what the
    // environment overrides ends up equal to the current settings and leaves the channels alone.
    if (effective != m->settings) {
      LOG_EVT("Updated VQE config: %s -> %s", m->settings.toString().c_str(),
              effective.toString().c_str());
      // Stored even when there is no channel, since createCall applies it to later calls. A
      // channel that fails below does not undo it or keep the others from being configured.
      m->settings = effective;
      for (auto& [id, channel] : m->channels) {
        if (!channel->hasAudioProcessing()) continue;
        try {
          channel->applyVQEConfig(m->settings);
        } catch (const std::exception& e) {
          LOG_FLT("Channel's(id=%d) VQE configuring error: %s", id, e.what());
        }
      }
    }
    return true;
  });
}

bool VoiceEngine::codecFor(const std::string& name, int32_t clockRate, int32_t channels,
                           CodecInfo& out) {
  // -1 marks "not found" because 0 is a real payload type, that of PCMU. 0, 8 and 9 are the static
  // RTP numbers; 103, 104 and 120 lie in the dynamic range from 96 to 127. Names are
  // case-sensitive, and ISAC also needs a known rate: at 48000 Hz it gives false and `out` stays
  // untouched.
  int32_t pt = -1;
  if (name == "opus")
    pt = 120;
  else if (name == "ISAC" && clockRate == 16000)
    pt = 103;
  else if (name == "ISAC" && clockRate == 32000)
    pt = 104;
  else if (name == "G722")
    pt = 9;
  else if (name == "PCMA")
    pt = 8;
  else if (name == "PCMU")
    pt = 0;
  if (pt < 0) return false;
  out.payloadType = pt;
  out.clockRate = clockRate;
  out.name = name;
  out.channels = channels;
  return true;
}

std::vector<CodecInfo> VoiceEngine::codecInfos() const { return m->codecs; }

ASIO::EventLoop* VoiceEngine::eventLoop() const { return &m->loop; }
MediaResources VoiceEngine::resources() const {
  return m->options.resources ? m->options.resources() : MediaResources();
}
// A reference to the live settings, not a copy. setVQEConfig rewrites them on the loop, so read
// them there.
const VQEConfig& VoiceEngine::loopVQEConfig() const { return m->settings; }
rtc::scoped_refptr<webrtc::AudioEncoderFactory> VoiceEngine::encoderFactory() const { return m->encoders; }
rtc::scoped_refptr<webrtc::AudioDecoderFactory> VoiceEngine::decoderFactory() const { return m->decoders; }

std::vector<AudioCodec> VoiceEngine::getCodecs() const {
  std::vector<AudioCodec> out;
  for (const auto& c : m->codecs)
    out.push_back(AudioCodec{c.payloadType, c.clockRate, c.name, c.channels});
  return out;
}

namespace {

// The first format with the same name and clock rate wins; the channel count is not compared. It
// returns the factory's own format, including parameters that CodecInfo does not hold. No match
// gives an empty name and a rate of 0, which callers have to check for.
template <class Specs>
webrtc::SdpAudioFormat findFormat(const Specs& specs, const CodecInfo& codec) {
  for (const auto& spec : specs)
    if (spec.format.name == codec.name && spec.format.clockrate_hz == codec.clockRate)
      return spec.format;
  return webrtc::SdpAudioFormat("", 0, 0);
}

}  // namespace

webrtc::SdpAudioFormat VoiceEngine::findEncoderFormat(const CodecInfo& codec) const {
  if (!m->encoders) return webrtc::SdpAudioFormat("", 0, 0);
  return findFormat(m->encoders->GetSupportedEncoders(), codec);
}

webrtc::SdpAudioFormat VoiceEngine::findDecoderFormat(const CodecInfo& codec) const {
  if (!m->decoders) return webrtc::SdpAudioFormat("", 0, 0);
  return findFormat(m->decoders->GetSupportedDecoders(), codec);
}

// Throws on any thread but the primary one, and before an activated start has made the factory.
// The call passes to the caller. The main lock must not be held here, since the settings are read
// under it.
webrtc::Call* VoiceEngine::createCall(NcSwitch* channel, webrtc::AudioProcessing* apm,
                                      const rtc::scoped_refptr<webrtc::AudioState>& state) {
  if (!onPrimaryThread())
    throw std::runtime_error("A call is made on the engine's primary thread only");
  if (!m->callFactory) throw std::runtime_error("The engine has no call factory");
  webrtc::CallConfig config(m->eventLog.get());
  // The bandwidth estimate starts at 300 kbit/s and moves between 30 kbit/s and 2 Mbit/s.
  config.bitrate_config.min_bitrate_bps = 30000;
  config.bitrate_config.start_bitrate_bps = 300000;
  config.bitrate_config.max_bitrate_bps = 2000000;
  config.audio_state = state;
  config.audio_processing = apm;
  config.task_queue_factory = m->taskQueues.get();
  config.trials = m->trials.get();
  config.rtp_transport_controller_send_factory = m->transportFactory.get();
  if (apm) {
    // Copied under the lock and applied outside it, so other threads do not wait while the audio
    // processing is configured. This comes before CreateCall, so the call begins with its
    // processing set up.
    VQEConfig settings;
    {
      std::lock_guard<std::mutex> guard(m->lock());
      settings = m->settings;
    }
    applyVQEConfig(settings, g_ncReady, channel, *apm);
  }
  return m->callFactory->CreateCall(config);
}

}  // namespace VoE
}  // namespace gn
