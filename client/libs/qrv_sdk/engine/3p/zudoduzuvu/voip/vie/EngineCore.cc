#include "voip/vie/EngineCore.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <mutex>
#include <stdexcept>

#include "api/call/call_factory_interface.h"
#include "api/rtc_event_log/rtc_event_log.h"
#include "api/transport/field_trial_based_config.h"
#include "call/call.h"
#include "call/rtp_transport_controller_send_factory.h"
#include "common/EventLoop.h"
#include "common/Logger.h"
#include "rtc_base/socket_server.h"
#include "rtc_base/thread.h"
#include "voip/src/EngineThreads.h"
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
// the engine has channels (or a task is queued): what a delayed task waits
// for at most past its time. A task posted for now runs at once (LoopWaker).
constexpr auto kPumpPeriod = std::chrono::milliseconds(10);

// The socket server of an engine thread's media-engine thread: the thread
// never waits on it (the loop runs the thread), so a task posted to the
// thread asks the loop, through `wake`, to run the thread's tasks now
// rather than at the pump's next period. A decoded frame's next step, a
// complete frame's decoding and the other steps the media engine posts to
// its worker thread no longer wait up to a pump period each. Wait only
// blocks when a caller asks it to, until a post or the time is up.
class LoopWaker : public rtc::SocketServer {
 public:
  explicit LoopWaker(std::function<void()> wake) : m_wake(std::move(wake)) {}

  rtc::Socket* CreateSocket(int, int) override { return nullptr; }

  bool Wait(webrtc::TimeDelta maxWait, bool) override {
    std::unique_lock<std::mutex> lk(m_lock);
    if (maxWait.IsPlusInfinity())
      m_posted.wait(lk, [this] { return m_woken; });
    else if (maxWait > webrtc::TimeDelta::Zero())
      m_posted.wait_for(lk, std::chrono::microseconds(maxWait.us()), [this] { return m_woken; });
    m_woken = false;
    return true;
  }

  void WakeUp() override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_woken = true;
    }
    m_posted.notify_all();
    m_wake();
  }

 private:
  const std::function<void()> m_wake;
  std::mutex m_lock;
  std::condition_variable m_posted;
  bool m_woken = false;
};

// The media-engine thread an engine thread is wrapped in, with its waker.
struct WrappedThread {
  std::unique_ptr<LoopWaker> waker;
  std::unique_ptr<rtc::Thread> thread;
};
thread_local WrappedThread t_wrapped;

}  // namespace

struct EngineCore::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  Options options;
  ASIO::EventLoop* loop = nullptr;
  boost::asio::io_context* io = nullptr;
  std::unique_ptr<boost::asio::steady_timer> timer;  // the channel timer
  std::unique_ptr<boost::asio::steady_timer> pump;
  std::atomic<bool> timerArmed{false};
  std::atomic<bool> pumpArmed{false};
  // A run of the primary thread's tasks is posted to the loop.
  std::atomic<bool> runQueued{false};
  // Its main lock guards the channel table too.
  std::unique_ptr<EngineThreads> threads;

  uint32_t channelCounter = 0;
  std::map<uint32_t, std::weak_ptr<MediaEngine>> channels;

  // Made by the start-up job on the primary thread, dropped by the stop job.
  std::unique_ptr<webrtc::FieldTrialBasedConfig> trials;
  std::unique_ptr<webrtc::TaskQueueFactory> taskQueues;
  std::unique_ptr<webrtc::CallFactoryInterface> callFactory;
  std::unique_ptr<webrtc::RtpTransportControllerSendFactory> transportFactory;
  std::unique_ptr<webrtc::RtcEventLog> eventLog;

  std::mutex& lock() { return threads->mutex(); }

  // A job posted while the caller waits for it (see EngineThreads::waited).
  template <class R>
  R waited(EngineCore& e, const char* what, R def, std::function<R()> work) {
    return threads->waited<R>(e.shared_from_this(), what, std::move(def), std::move(work));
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
  EngineThreads::Options threads;
  threads.primaryName = "  VIE  ";
  threads.backupName = " VIE#2 ";
  threads.logTag = "[ViE]";
  threads.startupLimit = m->options.startupLimit;
  EngineThreads::Hooks hooks;
  hooks.enterThread = [this] {
    if (rtc::ThreadManager::Instance()->CurrentThread()) return;
    std::weak_ptr<EngineCore> weak = weak_from_this();
    t_wrapped.waker = std::make_unique<LoopWaker>([weak] {
      if (auto self = weak.lock()) self->runTasksSoon();
    });
    t_wrapped.thread = std::make_unique<rtc::Thread>(t_wrapped.waker.get());
    t_wrapped.thread->WrapCurrent();
  };
  hooks.leaveThread = [] {
    if (!t_wrapped.thread) return;
    t_wrapped.thread->UnwrapCurrent();
    t_wrapped.thread.reset();
    t_wrapped.waker.reset();
  };
  hooks.startup = [this] { onPrimaryStarted(); };
  hooks.startupAborted = [this] { m->callFactory.reset(); };
  hooks.stopped = [this] { onStop(); };
  hooks.loopEnded = [this] {
    m->timer->cancel();
    m->pump->cancel();
  };
  m->threads = std::make_unique<EngineThreads>(*m->io, std::move(threads), std::move(hooks));
}

EngineCore::~EngineCore() = default;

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

bool EngineCore::onPrimaryThread() const { return m->threads->onPrimaryThread(); }

bool EngineCore::onEngineThread() const { return m->threads->onEngineThread(); }

// ---- start, stop ------------------------------------------------------------

void EngineCore::start() { m->threads->start(shared_from_this()); }

void EngineCore::onPrimaryStarted() {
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
  m->timerArmed = true;
  armTimer();
  m->pumpArmed = true;
  armPump();
  CaptureFactory::initialise();
  resetDeviceManager();
}

void EngineCore::stop() { m->threads->stop(shared_from_this()); }

void EngineCore::onStop() {
  CaptureFactory::shutdown();
  m->callFactory.reset();
}

bool EngineCore::isStarted() const { return m->threads->started(); }

void EngineCore::armTimer() {
  m->timer->expires_after(m->options.timerPeriod);
  auto self = shared_from_this();
  m->timer->async_wait([self](const boost::system::error_code& ec) {
    Impl& m = *self->m;
    if (ec || !m.threads->running()) return;
    // Channels whose last owner lets go during the pass go after the lock.
    std::vector<std::shared_ptr<MediaEngine>> alive;
    {
      std::lock_guard<std::mutex> guard(m.lock());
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
    rtc::Thread* current = rtc::Thread::Current();
    if (current && !current->empty()) self->wakePump();
    // Without channels there is nothing to time: the timer rests until a
    // channel is made, once nothing is left queued for the pump.
    if (alive.empty() && (!current || current->empty())) {
      std::lock_guard<std::mutex> guard(m.lock());
      if (m.channels.empty()) {
        m.timerArmed = false;
        return;
      }
    }
    self->armTimer();
  });
}

void EngineCore::wakeTimer() {
  if (m->timerArmed.exchange(true)) return;
  std::weak_ptr<EngineCore> weak = shared_from_this();
  boost::asio::post(*m->io, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->m->threads->running())
      self->armTimer();
    else
      self->m->timerArmed = false;
  });
}

void EngineCore::armPump() {
  m->pump->expires_after(kPumpPeriod);
  auto self = shared_from_this();
  m->pump->async_wait([self](const boost::system::error_code& ec) {
    Impl& m = *self->m;
    if (ec || !m.threads->running()) return;
    rtc::Thread* current = rtc::Thread::Current();
    if (current && self->onPrimaryThread()) current->ProcessMessages(0);
    bool idle;
    {
      std::lock_guard<std::mutex> guard(m.lock());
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

void EngineCore::runTasksSoon() {
  if (m->runQueued.exchange(true)) return;
  std::weak_ptr<EngineCore> weak = weak_from_this();
  boost::asio::post(*m->io, [weak] {
    auto self = weak.lock();
    if (!self) return;
    Impl& m = *self->m;
    m.runQueued = false;
    rtc::Thread* current = rtc::Thread::Current();
    if (!current || current->IsQuitting() || !m.threads->running() || !self->onPrimaryThread()) return;
    current->ProcessMessages(0);
    // A run ends once a millisecond has passed: what is left runs next.
    if (current->GetDelay() == 0) self->runTasksSoon();
  });
}

void EngineCore::wakePump() {
  if (m->pumpArmed.exchange(true)) return;
  std::weak_ptr<EngineCore> weak = shared_from_this();
  boost::asio::post(*m->io, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->m->threads->running())
      self->armPump();
    else
      self->m->pumpArmed = false;
  });
}

// ---- channels and calls ----------------------------------------------------

std::shared_ptr<MediaEngine> EngineCore::createChannel() {
  std::shared_ptr<MediaEngine> channel;
  std::unique_lock<std::mutex> lk(m->lock());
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
  wakeTimer();
  wakePump();
  return channel;
}

void EngineCore::destroyChannel(uint32_t id) {
  std::lock_guard<std::mutex> guard(m->lock());
  try {
    if (m->channels.erase(id) == 0) LOG_FLT("Channel with ID=%u doesn't exist", id);
  } catch (const std::exception& error) {
    LOG_FLT("Failed to destroy a channel: %s", error.what());
  }
}

size_t EngineCore::channelCount() const {
  std::lock_guard<std::mutex> guard(m->lock());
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
  if (!isStarted()) return;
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
