#include "capture/MessageLoop.h"

#include <chrono>
#include <system_error>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/Exception.h"
#include "common/Logger.h"

namespace {
constexpr uint32_t kTimerSlotsStep = 16;
}

struct MessageLoop::Timer {
  explicit Timer(boost::asio::io_context& io) : timer(io) {}
  boost::asio::steady_timer timer;
  std::chrono::milliseconds period{0};
  Callable call;
  // Bumped on every kill, so that a wait already completed for a killed
  // timer does not fire its successor.
  uint64_t generation = 0;
};

MessageLoop::MessageLoop() : m_io(std::make_unique<boost::asio::io_context>(1)) {
  m_timers.reserve(kTimerSlotsStep);
  for (uint32_t id = 0; id < kTimerSlotsStep; ++id) {
    m_timers.push_back(std::make_unique<Timer>(*m_io));
    m_freeIds.push_back(id);
  }
}

MessageLoop::~MessageLoop() {
  killAllTimers();
  // Queued calls are dropped unrun; the timers go before the io_context.
  m_posted.clear();
  m_timers.clear();
}

boost::asio::io_context& MessageLoop::ioContext() { return *m_io; }

void MessageLoop::init() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_ready = true;
  // Calls posted before the start run first, in their order.
  if (!m_posted.empty()) scheduleWakeUpLocked();
}

void MessageLoop::scheduleWakeUpLocked() {
  if (m_wakeUpPending) return;
  m_wakeUpPending = true;
  boost::asio::post(*m_io, [this] { runPosted(); });
}

void MessageLoop::postCall(Callable call) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_posted.push_back(std::move(call));
  if (m_ready) scheduleWakeUpLocked();
}

void MessageLoop::runPosted() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_wakeUpPending = false;
  // A wake-up left over after the loop ended: the calls wait for a restart.
  if (!m_ready) return;
  while (!m_posted.empty()) {
    Callable call = std::move(m_posted.front());
    m_posted.pop_front();
    lock.unlock();
    try {
      if (!call) throw std::bad_function_call();
      call();
    } catch (const std::exception& e) {
      LOG_FLT("Exception MessageLoop PostCall handler: %s", e.what());
    }
    lock.lock();
  }
}

bool MessageLoop::syncCall(const Callable& call) {
  auto runIt = [&call] {
    try {
      if (!call) throw std::bad_function_call();
      call();
    } catch (const std::exception& e) {
      LOG_FLT("Exception MessageLoop SyncCall handler: %s", e.what());
    }
  };
  if (std::this_thread::get_id() == m_loopThread) {
    runIt();
    return true;
  }
  struct Done {
    std::mutex lock;
    std::condition_variable cond;
    bool done = false;
    bool ran = false;
  };
  auto state = std::make_shared<Done>();
  // The posted wrapper marks the call done even when the loop drops it
  // unrun (its destructor), so the waiter never hangs on a loop that ended.
  struct Signal {
    std::shared_ptr<Done> state;
    ~Signal() {
      if (!state) return;
      std::lock_guard<std::mutex> guard(state->lock);
      state->done = true;
      state->cond.notify_all();
    }
  };
  {
    // Posted under the lock: the end of run() clears m_ready under it and
    // then runs what is left, so the call cannot be stranded.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ready) return false;
    auto signal = std::make_shared<Signal>();
    signal->state = state;
    boost::asio::post(*m_io, [signal, runIt, state] {
      runIt();
      std::lock_guard<std::mutex> guard(state->lock);
      state->ran = true;
    });
  }
  std::unique_lock<std::mutex> wait(state->lock);
  state->cond.wait(wait, [&] { return state->done; });
  return state->ran;
}

uint32_t MessageLoop::addTimer(uint32_t periodMs, Callable call) {
  if (m_timersInUse == m_timers.size()) {
    const uint32_t first = static_cast<uint32_t>(m_timers.size());
    for (uint32_t id = first; id < first + kTimerSlotsStep; ++id) {
      m_timers.push_back(std::make_unique<Timer>(*m_io));
      m_freeIds.push_back(id);
    }
  }
  const uint32_t id = m_freeIds.back();
  m_freeIds.pop_back();
  ++m_timersInUse;
  Timer& timer = *m_timers[id];
  timer.call = std::move(call);
  timer.period = std::chrono::milliseconds(periodMs);
  armTimer(id);
  return id;
}

void MessageLoop::armTimer(uint32_t id) {
  Timer& timer = *m_timers[id];
  const uint64_t generation = timer.generation;
  timer.timer.expires_after(timer.period);
  timer.timer.async_wait([this, id, generation](const boost::system::error_code& error) {
    if (error || id >= m_timers.size() || m_timers[id]->generation != generation) return;
    armTimer(id);
    onTimer(id);
  });
}

void MessageLoop::onTimer(uint32_t id) {
  Timer* timer = id < m_timers.size() ? m_timers[id].get() : nullptr;
  if (!timer || !timer->call) {
    LOG_PNC("MessageLoop receive WM_TIMER event but timer %u not found", id);
    return;
  }
  try {
    // A copy: the callable may kill its own timer.
    Callable call = timer->call;
    call();
  } catch (const std::exception& e) {
    LOG_FLT("Exception MessageLoop timer handler: %s", e.what());
  }
}

void MessageLoop::killAllTimers() {
  for (uint32_t id = 0; id < m_timers.size(); ++id) {
    Timer& timer = *m_timers[id];
    if (!timer.call) continue;
    ++timer.generation;
    timer.timer.cancel();
    timer.call = nullptr;
    m_freeIds.push_back(id);
    --m_timersInUse;
  }
}

void MessageLoop::quit() {
  m_running = false;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_ready) boost::asio::post(*m_io, [] {});
}

void MessageLoop::run() {
  m_loopThread = std::this_thread::get_id();
  auto work = boost::asio::make_work_guard(*m_io);
  bool started = false;
  try {
    bool ready;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      ready = m_ready;
    }
    if (!ready) init();
    onStarted();
    started = true;
    onLoopStarted();
  } catch (const std::exception& e) {
    LOG_FLT("Exception when starting MessageLoop: %s", e.what());
  }
  if (started) {
    while (m_running) {
      if (m_io->run_one() == 0) break;
    }
    onStopped();
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ready = false;
    m_wakeUpPending = false;
  }
  killAllTimers();
  work.reset();
  // Run what is left on the context, so that a waiting synchronous call is
  // released; posted calls stay queued for a restart.
  m_io->restart();
  m_io->poll();
  m_loopThread = std::thread::id();
  onFinished();
}

MessageThread::MessageThread(std::string name) : m_name(std::move(name)) {
  QRV_LOG(Log::MA1, "MessageThread::MessageThread(%p, %s)", static_cast<void*>(this),
          m_name.c_str());
}

MessageThread::~MessageThread() {
  QRV_LOG(Log::MA1, "MessageThread::~MessageThread(%p)", static_cast<void*>(this));
  if (m_thread.joinable()) {
    // The thread drops its reference last when the loop ends on its own.
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
}

void MessageThread::start(bool wait) {
  if (m_thread.joinable())
    Exception::raisef("MessageThread[%s]::start() - thread already exists", m_name.c_str());
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loopStarted = false;
  }
  addRef();
  try {
    m_thread = std::thread([this] {
      threadMain();
      release();
    });
  } catch (...) {
    release();
    throw;
  }
  if (!wait) return;
  LOG_DBG("Wait for message thread started ...");
  std::unique_lock<std::mutex> lock(m_lock);
  m_started.wait(lock, [this] { return m_loopStarted || !m_running || m_finished; });
  LOG_DBG("Message thread started.");
}

void MessageThread::init() {
  MessageLoop::init();
  LOG_DBG("Message thread inited!");
  std::lock_guard<std::mutex> guard(m_lock);
  m_started.notify_all();
}

void MessageThread::onLoopStarted() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_loopStarted = true;
  m_started.notify_all();
}

void MessageThread::onFinished() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_finished = true;
  m_started.notify_all();
}

void MessageThread::threadMain() {
  if (Log::Logger* logger = Log::published()) logger->setThreadName(m_name.c_str());
  LOG_DBG("Starting message thread ...");
  run();
  LOG_DBG("Message thread stoped.");
}

void MessageThread::stop(bool join) {
  quit();
  if (!join || !m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "boost thread: trying joining itself");
  m_thread.join();
}

bool fixAspect(int& w, int& h, int aw, int ah, int drive) {
  if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0) return false;
  const int64_t current = static_cast<int64_t>(w) * 256 / h;
  const int64_t wanted = static_cast<int64_t>(aw & 0xFFFFFF) * 256 / ah;
  if (current == wanted) return false;
  const int64_t sw = (static_cast<int64_t>(aw) << 16) / w;
  const int64_t sh = (static_cast<int64_t>(ah) << 16) / h;
  auto heightFromWidth = [&] {
    if (sw > 0) h = static_cast<int>((static_cast<int64_t>(ah) << 16) / sw);
  };
  auto widthFromHeight = [&] {
    if (sh > 0) w = static_cast<int>((static_cast<int64_t>(aw) << 16) / sh);
  };
  if (drive == 2)
    heightFromWidth();
  else if (drive == 3)
    widthFromHeight();
  else if (sh < sw)
    heightFromWidth();
  else
    widthFromHeight();
  return true;
}

bool TopWindowSizing::onSizing(Edge edge, SizingRect& rect) const {
  if (sizingMode == 0 || aspectWidth < 1 || aspectHeight < 1) return false;
  int w = rect.right - rect.left;
  int h = rect.bottom - rect.top;
  int drive = 1;
  if (edge == Left || edge == Right) drive = 2;
  if (edge == Top || edge == Bottom) drive = 3;
  if (sizingMode == 2) {
    w -= frameWidth;
    h -= frameHeight;
  }
  if (!fixAspect(w, h, aspectWidth, aspectHeight, drive)) return true;
  if (sizingMode == 2) {
    w += frameWidth;
    h += frameHeight;
  }
  if (edge == Left || edge == TopLeft || edge == BottomLeft)
    rect.left = rect.right - w;
  else
    rect.right = rect.left + w;
  if (edge == Top || edge == TopLeft || edge == TopRight)
    rect.top = rect.bottom - h;
  else
    rect.bottom = rect.top + h;
  return true;
}

bool TopWindowSizing::onGetMinMaxInfo(MinMaxInfo& info) const {
  if (sizingMode == 0) return false;
  const int fw = sizingMode == 2 ? frameWidth : 0;
  const int fh = sizingMode == 2 ? frameHeight : 0;
  info.minTrackWidth = minWidth + fw;
  info.minTrackHeight = minHeight + fh;
  if (maxWidth < kNoMaximum || maxHeight < kNoMaximum) {
    info.maxTrackWidth = maxWidth < kNoMaximum ? maxWidth + fw : maxWidth;
    info.maxTrackHeight = maxHeight < kNoMaximum ? maxHeight + fh : maxHeight;
  }
  return true;
}
