#include "voip/vie/EngineCore.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "call/call.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "common/EventLoop.h"
#include "common/Logger.h"
#include "rtc_base/thread.h"
#include "voip/src/MediaEngine.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/Profile.h"
#include "voip/vie/ViEChannel.h"
#include "voip/vie/ViETypes.h"
#include "voip/vie/VideoChannel.h"
#include "voip/voe/TaskQueues.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

// How often the media engine's tasks for the primary thread are run while
// the engine has channels (or a task is queued).
constexpr auto kPumpPeriod = std::chrono::milliseconds(10);

// The engine whose thread the caller runs on, if any.
thread_local const void* t_engine = nullptr;

}  // namespace

struct EngineCore::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  Options options;
  ASIO::EventLoop* loop = nullptr;
  boost::asio::io_context* io = nullptr;
  std::unique_ptr<boost::asio::steady_timer> timer;  // the channel timer
  std::unique_ptr<boost::asio::steady_timer> pump;
  std::atomic<bool> pumpArmed{false};

  mutable std::mutex lock;  // the main lock
  std::condition_variable done;  // the completion signal
  uint64_t wakeGeneration = 0;   // raised to release every waiting caller
  std::shared_ptr<std::thread> primary;
  std::shared_ptr<std::thread> backup;
  std::thread::id primaryId;
  std::thread::id backupId;
  bool startupDone = false;
  bool primaryStarted = false;
  std::atomic<bool> running{false};

  std::mutex backupLock;
  std::condition_variable backupSignal;
  bool backupAcked = false;       // the backup thread left the loop
  bool backupStopped = false;     // ... and logged its end
  bool terminateRequested = false;

  uint32_t channelCounter = 0;
  std::map<uint32_t, std::weak_ptr<MediaEngine>> channels;

  // Made by the start-up job on the primary thread, dropped by the stop job.
  std::unique_ptr<webrtc::FieldTrialBasedConfig> trials;
  std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
  std::unique_ptr<webrtc::CallFactoryInterface> callFactory;
  std::unique_ptr<webrtc::RtpTransportControllerSendFactory> transportFactory;
  std::unique_ptr<webrtc::RtcEventLog> eventLog;

  void restartLoop() {
    if (io->stopped()) io->restart();
  }

  void wakeAll() {
    std::lock_guard<std::mutex> guard(lock);
    ++wakeGeneration;
    done.notify_all();
  }

  // A job posted while the caller waits for it; `work` runs on the loop
  // under the main lock. Answers `def` when not started, and at once (with
  // a fault line) on an engine thread, where the wait would never end.
  template <class R>
  R waited(EngineCore& e, const char* what, R def, std::function<R()> work) {
    if (t_engine == &e) {
      LOG_FLT("[ViE] %s waited for on the engine's own thread answers its default", what);
      return def;
    }
    std::unique_lock<std::mutex> lk(lock);
    if (!primaryStarted) return def;
    struct Record {
      R value;
      bool done = false;
    };
    auto record = std::make_shared<Record>(Record{def});
    const uint64_t generation = wakeGeneration;
    auto self = e.shared_from_this();
    boost::asio::post(*io, [self, record, work] {
      Impl& m = *self->m;
      std::lock_guard<std::mutex> guard(m.lock);
      try {
        if (m.primaryStarted) record->value = work();
      } catch (const std::exception& error) {
        LOG_FLT("%s", error.what());
      }
      record->done = true;
      m.done.notify_all();
    });
    done.wait(lk, [&] { return record->done || wakeGeneration != generation; });
    return record->value;
  }
};

std::shared_ptr<EngineCore> EngineCore::make(Options options) {
  return std::shared_ptr<EngineCore>(new EngineCore(std::move(options)));
}

void EngineCore::install(Options options) {
  // The program's engine makes video channels.
  if (!options.channelFactory)
    options.channelFactory = [](EngineCore& engine, uint32_t id) -> std::shared_ptr<MediaEngine> {
      return std::make_shared<VideoChannel>(engine.shared_from_this(), id);
    };
  Engine::setFactory([options](const std::vector<std::string>&) { return EngineCore::make(options); });
}

EngineCore::EngineCore(Options options) : m(std::make_unique<Impl>(std::move(options))) {
  useOwnLoopThreads();
  m->loop = engineLoop();
  m->io = &m->loop->m_ioService;
  m->timer = std::make_unique<boost::asio::steady_timer>(*m->io);
  m->pump = std::make_unique<boost::asio::steady_timer>(*m->io);
}

EngineCore::~EngineCore() {
  // Threads hold the engine while they run, so the last reference may go on
  // one of them: a handle still here is never joined from its own thread.
  for (auto* t : {&m->primary, &m->backup})
    if (*t && (*t)->joinable()) (*t)->detach();
}

void EngineCore::postJob(std::function<void()> work) {
  // A job the loop never runs (the engine is not running) must not keep the
  // engine that owns the loop.
  std::weak_ptr<EngineCore> weak = shared_from_this();
  boost::asio::post(*m->io, [weak, work = std::move(work)] {
    auto self = weak.lock();
    if (!self) return;
    try {
      work();
    } catch (const std::exception& error) {
      LOG_FLT("%s", error.what());
    }
  });
}

bool EngineCore::onPrimaryThread() const { return std::this_thread::get_id() == m->primaryId; }

bool EngineCore::onEngineThread() const { return t_engine == this; }

// ---- start, threads, stop --------------------------------------------------

void EngineCore::start() {
  LOG_EVT("[ViE] Starting...");
  std::unique_lock<std::mutex> lk(m->lock);
  if (m->primary) {
    LOG_WRN("[ViE] Already started");
    return;
  }
  m->restartLoop();
  m->startupDone = false;
  m->backupAcked = false;
  m->backupStopped = false;
  m->terminateRequested = false;
  auto self = shared_from_this();
  m->primary = std::make_shared<std::thread>([self] { self->run(true); });
  m->primaryId = m->primary->get_id();
  // Waits for the start-up job itself (a thread merely running its loop has
  // not made the factories yet).
  if (!m->done.wait_for(lk, m->options.startupLimit, [&] { return m->startupDone; })) {
    LOG_WRN("[ViE] Starting timeout");
    m->backup = std::make_shared<std::thread>([self] { self->run(false); });
    m->backupId = m->backup->get_id();
  }
  LOG_EVT("[ViE] Started");
}

void EngineCore::run(bool primary) {
  Impl& m = *this->m;
  Log::Logger::instance()->setThreadName(primary ? "  VIE  " : " VIE#2 ");
  t_engine = this;
  rtc::ThreadManager::Instance()->WrapCurrentThread();
  auto leave = [] {
    rtc::ThreadManager::Instance()->UnwrapCurrentThread();
    t_engine = nullptr;
  };
  {
    std::unique_lock<std::mutex> lk(m.lock);
    m.running = true;
    if (!primary && m.primaryStarted) {
      LOG_EVT("Primary thread is already started, quiting...");
      terminateBackupThread();
      {
        std::lock_guard<std::mutex> bl(m.backupLock);
        m.backupAcked = true;
      }
      m.backupStopped = true;
      m.done.notify_all();
      lk.unlock();
      leave();
      return;
    }
  }
  if (primary)
    postJob([this] { onPrimaryStarted(); });
  else
    LOG_EVT("Started backup thread");

  bool interrupted = false;
  while (m.running) {
    auto guard = boost::asio::make_work_guard(*m.io);
    try {
      m.io->run();
    } catch (const BackupThreadInterruptException&) {
      if (!primary) {
        LOG_EVT("Backup thread is interrupted");
        std::lock_guard<std::mutex> bl(m.backupLock);
        m.restartLoop();
        m.backupAcked = true;
        m.backupSignal.notify_all();
        interrupted = true;
        break;
      }
      LOG_FLT("Primary thread got interrupt request");
      m.restartLoop();
      continue;
    } catch (const std::exception& error) {
      LOG_FLT("%s", error.what());
      m.restartLoop();
      m.wakeAll();
      continue;
    }
    // A normal return: the loop was stopped. Go on only while running.
    if (m.running) m.restartLoop();
  }

  bool started;
  {
    std::lock_guard<std::mutex> guard(m.lock);
    started = m.primaryStarted;
  }
  if (!primary && (interrupted || started)) {
    // The primary thread's terminate step logs first; this thread's end
    // follows it, and the terminate job waits for this line.
    std::unique_lock<std::mutex> lk(m.lock);
    m.done.wait(lk, [&] { return m.terminateRequested || !m.running; });
    LOG_EVT("Backup thread is stopped");
    m.backupStopped = true;
    m.done.notify_all();
    lk.unlock();
    leave();
    return;
  }
  if (!primary) {
    // A start-up still running must not wait for this thread any more.
    std::lock_guard<std::mutex> bl(m.backupLock);
    m.backupAcked = true;
    m.backupSignal.notify_all();
  }
  m.timer->cancel();
  m.pump->cancel();
  m.io->restart();
  try {
    // The cancelled timers' handlers complete; nothing waits any more.
    while (m.io->poll() > 0) {
    }
  } catch (const std::exception& error) {
    LOG_FLT("%s", error.what());
  }
  m.wakeAll();
  leave();
}

// Called under the main lock.
void EngineCore::terminateBackupThread() {
  LOG_EVT("Terminating backup thread...");
  m->terminateRequested = true;
  m->done.notify_all();
  auto self = shared_from_this();
  boost::asio::post(*m->io, [self] {
    Impl& m = *self->m;
    std::shared_ptr<std::thread> backup;
    {
      std::unique_lock<std::mutex> lk(m.lock);
      m.done.wait(lk, [&] { return m.backupStopped; });
      LOG_EVT("Backup thread terminated");
      backup.swap(m.backup);
    }
    // It has logged its end and only leaves now.
    if (backup && backup->joinable()) {
      if (backup->get_id() == std::this_thread::get_id())
        backup->detach();
      else
        backup->join();
    }
  });
}

void EngineCore::onPrimaryStarted() {
  try {
    if (m->options.startupHook) m->options.startupHook();
    m->trials = std::make_unique<webrtc::FieldTrialBasedConfig>();
    m->taskQueues = VoE::createTaskQueueFactory(m->trials.get());
    m->callFactory = webrtc::CreateCallFactory();
    m->transportFactory = std::make_unique<webrtc::RtpTransportControllerSendFactory>();
    m->eventLog = std::make_unique<webrtc::RtcEventLogNull>();
    encoderFactory();
    decoderFactory();
    bitrateAllocatorFactory();
    LOG_EVT("Starting");
    storeConfirmedCaptureSettings(-1, 15);
    armTimer();
    m->pumpArmed = true;
    armPump();
    CaptureFactory::initialise();
    resetDeviceManager();

    std::shared_ptr<std::thread> backup;
    {
      std::lock_guard<std::mutex> guard(m->lock);
      backup = m->backup;
    }
    if (backup) {
      std::unique_lock<std::mutex> bl(m->backupLock);
      if (!m->backupAcked) {
        LOG_EVT("Interrupting backup thread...");
        boost::asio::post(*m->io, [] { throw BackupThreadInterruptException(); });
        m->backupSignal.wait(bl, [&] { return m->backupAcked; });
        LOG_EVT("Interrupted backup thread");
      }
    }
    std::lock_guard<std::mutex> guard(m->lock);
    m->primaryStarted = true;
    if (backup) terminateBackupThread();
  } catch (const std::exception& error) {
    LOG_FLT("%s", error.what());
  }
  std::lock_guard<std::mutex> guard(m->lock);
  m->startupDone = true;
  m->done.notify_all();
  // Stopped while the start-up was still running: the backup thread ran the
  // stop job, so this thread ends its loop too.
  if (!m->running) {
    m->primaryStarted = false;
    m->io->stop();
    m->callFactory.reset();
  }
}

void EngineCore::stop() {
  LOG_EVT("[ViE] Stopping...");
  std::shared_ptr<std::thread> primary;
  std::shared_ptr<std::thread> backup;
  {
    std::lock_guard<std::mutex> guard(m->lock);
    primary.swap(m->primary);
    backup.swap(m->backup);
  }
  if (m->running && (primary || backup)) {
    auto self = shared_from_this();
    boost::asio::post(*m->io, [self] { self->onStop(); });
  }
  // Both threads are waited for (a primary thread inside a slow start-up
  // ends once the start-up returns); never the caller's own.
  for (auto* t : {&backup, &primary}) {
    if (!*t || !(*t)->joinable()) continue;
    if ((*t)->get_id() == std::this_thread::get_id())
      (*t)->detach();
    else
      (*t)->join();
  }
  LOG_EVT("[ViE] Stopped");
}

void EngineCore::onStop() {
  if (!m->running) return;
  m->running = false;
  {
    std::lock_guard<std::mutex> guard(m->lock);
    m->primaryStarted = false;
    m->done.notify_all();
  }
  m->io->stop();
  CaptureFactory::shutdown();
  m->callFactory.reset();
}

bool EngineCore::isStarted() const {
  std::lock_guard<std::mutex> guard(m->lock);
  return m->primaryStarted;
}

void EngineCore::armTimer() {
  m->timer->expires_after(m->options.timerPeriod);
  auto self = shared_from_this();
  m->timer->async_wait([self](const boost::system::error_code& ec) {
    Impl& m = *self->m;
    if (ec || !m.running) return;
    // Channels whose last owner lets go during the pass go after the lock.
    std::vector<std::shared_ptr<MediaEngine>> alive;
    {
      std::lock_guard<std::mutex> guard(m.lock);
      for (auto& [id, weak] : m.channels) {
        auto engine = weak.lock();
        if (!engine) continue;
        alive.push_back(engine);
        try {
          if (auto channel = std::dynamic_pointer_cast<Channel>(engine)) channel->collectStatistics();
        } catch (const std::exception& error) {
          LOG_FLT("Channel's(id=%u) timer event failure: %s", id, error.what());
        }
      }
    }
    if (rtc::Thread* current = rtc::Thread::Current(); current && !current->empty()) self->wakePump();
    self->armTimer();
  });
}

void EngineCore::armPump() {
  m->pump->expires_after(kPumpPeriod);
  auto self = shared_from_this();
  m->pump->async_wait([self](const boost::system::error_code& ec) {
    Impl& m = *self->m;
    if (ec || !m.running) return;
    rtc::Thread* current = rtc::Thread::Current();
    if (current && self->onPrimaryThread()) current->ProcessMessages(0);
    bool idle;
    {
      std::lock_guard<std::mutex> guard(m.lock);
      idle = m.channels.empty();
    }
    // An idle engine rests until a channel is made or the channel timer
    // finds a task queued.
    if (idle && (!current || current->empty())) {
      m.pumpArmed = false;
      return;
    }
    self->armPump();
  });
}

void EngineCore::wakePump() {
  if (m->pumpArmed.exchange(true)) return;
  std::weak_ptr<EngineCore> weak = shared_from_this();
  boost::asio::post(*m->io, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->m->running)
      self->armPump();
    else
      self->m->pumpArmed = false;
  });
}

// ---- channels and calls ----------------------------------------------------

std::shared_ptr<MediaEngine> EngineCore::createChannel() {
  std::shared_ptr<MediaEngine> channel;
  std::unique_lock<std::mutex> lk(m->lock);
  try {
    const uint32_t id = ++m->channelCounter;
    if (!m->options.channelFactory) throw std::runtime_error("No video channel kind");
    channel = m->options.channelFactory(*this, id);
    if (!channel) throw std::runtime_error("No video channel was made");
    m->channels[id] = channel;
  } catch (const std::exception& error) {
    LOG_FLT("Failed to create a channel: %s", error.what());
    // A channel made before the failure goes after the lock is released.
    lk.unlock();
    channel.reset();
    return {};
  }
  lk.unlock();
  wakePump();
  return channel;
}

void EngineCore::destroyChannel(uint32_t id) {
  std::lock_guard<std::mutex> guard(m->lock);
  try {
    if (m->channels.erase(id) == 0) LOG_FLT("Channel with ID=%u doesn't exist", id);
  } catch (const std::exception& error) {
    LOG_FLT("Failed to destroy a channel: %s", error.what());
  }
}

size_t EngineCore::channelCount() const {
  std::lock_guard<std::mutex> guard(m->lock);
  return m->channels.size();
}

EngineCore::CallBitrates EngineCore::callBitrates() {
  int64_t minimum = 0;
  int64_t maximum = 0;
  // The 720p, 360p and 180p layers of a 1280x720 picture at 30 fps.
  for (int32_t layer = 0; layer < 3; ++layer) {
    const Profile profile(2, 1280, 720, 30, layer, false);
    minimum += profile.minBitrate;
    maximum += profile.maxBitrate;
  }
  CallBitrates out;
  out.minimum = static_cast<uint32_t>(static_cast<double>(minimum) * 1.1 * 1000.0 + 0.5);
  out.start = out.maximum = static_cast<uint32_t>(static_cast<double>(maximum) * 1.2 * 1000.0 + 0.5);
  return out;
}

webrtc::Call* EngineCore::createCall() {
  if (!onPrimaryThread()) throw std::runtime_error("A call is made on the engine's primary thread only");
  if (!m->callFactory) throw std::runtime_error("The engine has no call factory");
  const CallBitrates bitrates = callBitrates();
  webrtc::CallConfig config(m->eventLog.get());
  config.bitrate_config.min_bitrate_bps = bitrates.minimum;
  config.bitrate_config.start_bitrate_bps = bitrates.start;
  config.bitrate_config.max_bitrate_bps = bitrates.maximum;
  config.task_queue_factory = m->taskQueues.get();
  config.trials = m->trials.get();
  config.rtp_transport_controller_send_factory = m->transportFactory.get();
  return m->callFactory->CreateCall(config);
}

// ---- devices and capture settings --------------------------------------------

std::vector<Device> EngineCore::getDevices() {
  return m->waited<std::vector<Device>>(*this, "The device list", {}, [this] {
    std::vector<Device> out;
    try {
      auto devices = deviceManager();
      const uint32_t count = devices->getNumberOfDevices();
      for (uint32_t i = 0; i < count; ++i) {
        Device device;
        if (devices->getDevice(i, device)) out.push_back(device);
      }
    } catch (const std::exception& error) {
      LOG_FLT("Failed to get devices: %s", error.what());
    }
    return out;
  });
}

std::vector<DevCapability> EngineCore::getDeviceCapabilities(const Device& device) {
  if (!device.isValid()) return {};
  return m->waited<std::vector<DevCapability>>(*this, "The capability list", {}, [this, device] {
    std::vector<DevCapability> out;
    try {
      auto devices = deviceManager();
      const uint32_t count = devices->getNumberOfCapabilities(device);
      for (uint32_t i = 0; i < count; ++i) {
        DevCapability capability;
        if (devices->getCapability(i, device, capability)) out.push_back(capability);
      }
    } catch (const std::exception& error) {
      LOG_FLT("Failed to get device(%s) capabilities: %s", device.name.c_str(), error.what());
    }
    return out;
  });
}

void EngineCore::onDevicesChanged() {
  m->waited<bool>(*this, "A device change", false, [this] {
    LOG_EVT("New video devices has been found");
    resetDeviceManager();
    return true;
  });
}

void EngineCore::resetDeviceManager() {
  int32_t engine = -1;
  uint32_t format = 15;
  confirmedCaptureSettings(engine, format);
  if (hasConfirmedCaptureSettings()) CaptureFactory::setCaptureEngine(engine);
  replaceDeviceManager();
}

void EngineCore::confirmCaptureSettings(int32_t captureEngine, uint32_t pixelFormat) {
  {
    std::lock_guard<std::mutex> guard(m->lock);
    if (!m->primaryStarted) return;
  }
  postJob([this, captureEngine, pixelFormat] { updateConfirmedCaptureSettings(captureEngine, pixelFormat); });
}

void EngineCore::updateConfirmedCaptureSettings(int32_t captureEngine, uint32_t pixelFormat) {
  int32_t oldEngine = -1;
  uint32_t oldFormat = 15;
  confirmedCaptureSettings(oldEngine, oldFormat);
  if (oldEngine == captureEngine && oldFormat == pixelFormat) return;
  LOG_EVT("Updating confimed capture settings: (%i,%s) => (%i,%s)", oldEngine, pixelFormatName(static_cast<PixelFormat>(oldFormat)), captureEngine,
          pixelFormatName(static_cast<PixelFormat>(pixelFormat)));
  storeConfirmedCaptureSettings(captureEngine, pixelFormat);
}

}  // namespace ViE
}  // namespace gn
