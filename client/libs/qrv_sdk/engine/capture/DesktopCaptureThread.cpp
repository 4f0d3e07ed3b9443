/*
 * Runs the periodic desktop capture on a message thread whose timer ticks while there are
 * listeners; a tick captures for the listeners that want a frame and hands it to them. Adding and
 * removing listeners, wake-ups after configuration changes and timer ticks all run on that one
 * loop, which is why the listener set and the idle count have no lock. Ref objects hold a counted
 * reference to the thread, while the global pointer holds none. The statistics are process-wide,
 * shared by all capture threads and printed by a console command.
 */
#include "capture/DesktopCaptureThread.h"

#include <typeinfo>

#include "capture/GNDesktopCapture.h"
#include "capture/MessageLoop.h"
#include "capture/X11CapturePlatform.h"
#include "common/AppDebug.h"
#include "common/Clock.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "common/StrRef.h"
#include "common/StrBuffer.h"

namespace {

constexpr uint32_t kIdleTicksBeforeReset = 400;
constexpr int64_t kStatsPeriodMs = 30000;

std::mutex g_globalLock;
GNDesktopCaptureThread* g_global = nullptr;  // guarded by g_globalLock; no reference of its own

class X11DesktopCaptureThread final : public GNDesktopCaptureThread, public MessageThread {
 public:
  X11DesktopCaptureThread(Listener* first, uint32_t period, std::shared_ptr<CapturePlatform> platform, Clock clock)
      : GNDesktopCaptureThread(std::move(platform), std::move(clock)), MessageThread("GNDCT"), m_period(period) {
    if (first) m_listeners.insert(first);
    // The cursor's own connection should reach the display that is being captured; a platform of
    // another type gives an empty name.
    const auto* x11 = dynamic_cast<const X11CapturePlatform*>(m_platform.get());
    m_cursor = std::make_unique<CursorCaptureX11>(x11 ? x11->displayName() : std::string());
    // A configuration change captures at once; one pending tick is enough.
    m_engine->setWakeUpHook([this] {
      if (m_tickPosted.exchange(true)) return;
      postCall([this] {
        // Lowered before the tick, so a change that arrives while the tick runs posts another one
        // and is not lost.
        m_tickPosted = false;
        if (m_loopRunning) tick();
      });
    });
  }
  // The hook holds a bare this, so it is removed while the members it uses still exist; the base
  // class releases the engine only afterwards.
  ~X11DesktopCaptureThread() override { m_engine->setWakeUpHook(nullptr); }

  void start() override { MessageThread::start(true); }
  void stop() override {
    // Removed first, so that a configuration change can no longer post a tick to a loop that is
    // ending.
    m_engine->setWakeUpHook(nullptr);
    MessageThread::stop(true);
  }
  void post(std::function<void()> call) override { postCall(std::move(call)); }
  bool isRunning() const override { return m_loopRunning.load(); }
  uint32_t periodMs() const override { return m_period; }

  void getCursorPosition(CursorPosition& out) override {
    m_cursor->getPosition(out);
    // The hidden marker is not a place on the screen; converting it could turn it into a value
    // that callers no longer recognise.
    if (out.x == CursorCaptureX11::kHidden && out.y == CursorCaptureX11::kHidden) return;
    CapturePoint p{out.x, out.y};
    m_engine->toCapturePoint(p);
    out.x = p.x;
    out.y = p.y;
  }

  bool getCursorShape(CursorShape& out) override {
    uint32_t dpi;
    {
      // Held just for reading the DPI, so scaling and encoding the cursor do not keep the engine
      // locked.
      std::lock_guard<std::mutex> guard(m_engine->lock());
      dpi = m_engine->mainConfig().getCursorDpi();
    }
    return m_cursor->getShape(out, dpi);
  }

 protected:
  void retain() override { addRef(); }
  // Qualified because the capture thread class has a static release of its own.
  void drop() override { RefObj::release(); }

  void onStarted() override {
    // Has to come before setTicking, which ignores requests while the loop is not running.
    m_loopRunning = true;
    notifyStarted();
    setTicking(!m_listeners.empty());
  }

  void setTicking(bool on) override {
    // An unchanged state returns early; otherwise each further listener would add another timer.
    if (on == m_ticking || !m_loopRunning) return;
    m_ticking = on;
    // The loop's only timer.
    if (on)
      addTimer(m_period, [this] { tick(); });
    else
      killAllTimers();
  }
  void onStopped() override {
    m_loopRunning = false;
    notifyStopped();
  }

 private:
  const uint32_t m_period;
  std::unique_ptr<CursorCaptureX11> m_cursor;
  std::atomic<bool> m_tickPosted{false};
  std::atomic<bool> m_loopRunning{false};
  bool m_ticking = false;  // the capture thread's
};

// The console's "gndct_stat".
class GNDCT_DbgPlugin : public Protocols::AppDebug::IPlugin {
 public:
  GNDCT_DbgPlugin() { Protocols::AppDebug::addPlugin(this); }
  ~GNDCT_DbgPlugin() override { Protocols::AppDebug::removePlugin(this); }

  void help(ASIO::IOStream& stream) override {
    Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer("  --- Glintor Capture Thread plugin commands ---\r\n"
                                                                "  gndct_stat - Show Glintor Capture Thread statistic\r\n"));
  }
  bool onCommand(ASIO::IOStream& stream, const Utils::StrRef& command, const Protocols::AppDebug::Args&) override {
    if (!(command == Utils::StrRef("gndct_stat"))) return false;
    Protocols::AppDebug::sendReply(stream, new Utils::StrBuffer(GNDesktopCaptureThread::statisticsText()));
    return true;
  }
};

GNDCT_DbgPlugin* g_plugin = nullptr;

struct Registration {
  Registration() { Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<GNDCT_DbgPlugin>(99, 99, &g_plugin)); }
} g_registration;

}  // namespace

// ---- Listener

GNDesktopCaptureThread::Listener::Listener(SILConfig* config) : m_config(config) {
  if (m_config) m_config->addRef();
}

GNDesktopCaptureThread::Listener::~Listener() {
  if (m_config) m_config->release();
}

void GNDesktopCaptureThread::Listener::setConfig(SILConfig* config) {
  // Setting the same configuration again leaves its reference count alone.
  if (config == m_config) return;
  if (config) config->addRef();
  if (m_config) m_config->release();
  m_config = config;
}

// ---- Ref

GNDesktopCaptureThread::Ref::Ref(const Ref& other) : m_thread(other.m_thread) {
  if (m_thread) m_thread->retain();
}

GNDesktopCaptureThread::Ref::Ref(Ref&& other) noexcept : m_thread(std::exchange(other.m_thread, nullptr)) {}

// The argument is already a separate reference. After the swap it carries the old thread, which is
// dropped when the argument is destroyed, so assigning a Ref to itself works too.
GNDesktopCaptureThread::Ref& GNDesktopCaptureThread::Ref::operator=(Ref other) noexcept {
  std::swap(m_thread, other.m_thread);
  return *this;
}

GNDesktopCaptureThread::Ref::~Ref() { reset(); }

// Takes over a reference the caller has already counted, hence no retain; global() relies on this.
GNDesktopCaptureThread::Ref GNDesktopCaptureThread::Ref::adopt(GNDesktopCaptureThread* thread) {
  Ref ref;
  ref.m_thread = thread;
  return ref;
}

void GNDesktopCaptureThread::Ref::reset() {
  // Emptied before the drop, so a second reset, or the destructor after a reset, drops nothing.
  if (GNDesktopCaptureThread* t = std::exchange(m_thread, nullptr)) t->drop();
}

// ---- Statistics

GNDesktopCaptureThread::Statistics& GNDesktopCaptureThread::statistics() {
  static Statistics stats;
  return stats;
}

// Keeps the average over the last 100 captures, while min and max cover all captures since the
// first. The ring slot is the capture's number modulo 100: the 101st has before = 100 and lands in
// slot 0, where the oldest time is taken out of the sum before the new one overwrites it. Up to
// 100 captures, the sum is divided by their number.
void GNDesktopCaptureThread::Statistics::recordCapture(uint32_t d) {
  const uint32_t before = count.fetch_add(1);
  const uint32_t i = before % 100;
  const uint32_t n = before + 1;
  sum += d;
  if (n > 100) {
    sum -= ring[i];
    avg = sum / 100;
  } else {
    avg = sum / n;
  }
  ring[i] = d;
  last = d;
  if (n == 1) {
    min = d;
    max = d;
  } else {
    if (d < min) min = d;
    if (d > max) max = d;
  }
}

std::string GNDesktopCaptureThread::statisticsText() {
  Statistics& s = statistics();
  char text[1024];
  std::snprintf(text, sizeof text,
                "Glintor DCT total ticks                        : %i\r\n"
                "Glintor DCT idle  ticks                        : %i\r\n"
                "Glintor DCT snapshots success                  : %i\r\n"
                "Glintor DCT snapshots failed                   : %i\r\n"
                "Glintor DCT balance valued                     : %i\r\n"
                "Glintor DCT snapshot time [min/avg/max | last] : %u/%u/%u | %u\r\n"
                "Glintor DCT snapshot parts (grab, map, clip) us: %u,%u,%u\r\n",
                s.totalTicks.load(), s.idleTickCount.load(), s.successes.load(), s.failures.load(),
                s.running.load(), s.min.load(), s.avg.load(), s.max.load(), s.last.load(), s.grab.load(),
                s.map.load(), s.clip.load());
  return text;
}

// ---- The thread

GNDesktopCaptureThread::GNDesktopCaptureThread(std::shared_ptr<CapturePlatform> platform, Clock clock)
    : m_platform(platform ? std::move(platform) : X11CapturePlatform::installedOrX11()),
      m_engine(new GNDesktopCapture(m_platform)),
      m_clock(clock ? std::move(clock) : Clock([] { return Utils::getUptimeMs(); })) {}

GNDesktopCaptureThread::~GNDesktopCaptureThread() { m_engine->release(); }

void GNDesktopCaptureThread::notifyStarted() {
  for (Listener* l : m_listeners) l->onThreadStarted();
}

void GNDesktopCaptureThread::notifyStopped() {
  for (Listener* l : m_listeners) l->onThreadStopped();
}

// The insertion happens later on the loop, so the listener has to stay alive from this call until
// its onRemoved. Adding it twice calls onAdded once.
void GNDesktopCaptureThread::addListener(Listener* listener) {
  post([this, listener] {
    if (m_listeners.insert(listener).second) listener->onAdded();
    listenersChanged();
  });
}

void GNDesktopCaptureThread::removeListener(Listener* listener) {
  post([this, listener] {
    m_listeners.erase(listener);
    // Called even when the listener was not in the set, so a caller waiting for it gets its answer
    // either way.
    listener->onRemoved();
    listenersChanged();
  });
}

void GNDesktopCaptureThread::listenersChanged() {
  setTicking(!m_listeners.empty());
  if (!m_listeners.empty()) return;
  // What the idle spell would release, now that nobody can want a frame.
  m_engine->releaseMethods();
  // The next listener starts with a full idle spell.
  m_idleTicks = 0;
}

// Serves the listeners in turn, capturing anew or passing on the frame just taken. A tick that
// ends without a frame, because nobody wanted one or the last capture failed, counts as idle.
void GNDesktopCaptureThread::tick() {
  Statistics& s = statistics();
  // Lowered again at the end, so it reads as the number of ticks in progress; the reports print it
  // as "balance valued".
  ++s.running;
  ++s.totalTicks;
  CaptureFrame* frame = nullptr;
  SILConfig* lastConfig = nullptr;
  bool attempted = false;
  uint32_t d = 0;
  int64_t t0 = 0;
  // A listener may leave from inside its callback (posted, so the set stays
  // as it is during the tick).
  for (Listener* l : m_listeners) {
    if (!l->isCaptureRequired()) continue;
    m_idleTicks = 0;
    SILConfig* config = l->config();
    // Only the listener served just before is compared: configurations in the order A, A, B, A
    // take three captures. Older frames are not kept, since a method's next capture may overwrite
    // them.
    if (frame && attempted && config == lastConfig) {
      ++s.successes;
    } else {
      // Told to all listeners, also those that want no frame now, ahead of the tick's first
      // capture, and again when the capture before this one failed.
      if (!frame)
        for (Listener* other : m_listeners) other->onBeforeCapture();
      attempted = true;
      // Read after the callbacks, so d holds the capture's time alone.
      t0 = m_clock();
      frame = m_engine->captureFrame(config);
      d = static_cast<uint32_t>(m_clock() - t0);
      if (frame) {
        ++s.successes;
        s.recordCapture(d);
      } else {
        ++s.failures;
      }
    }
    lastConfig = config;
    // After a failed capture the frame is null; for a shared frame, d is the time of the capture
    // that made it.
    l->onFrame(frame, d);
  }
  if (!frame) {
    ++s.idleTickCount;
    // The engine's methods are released on the 401st idle tick in a row; at a period of 100 ms
    // that is after about 40 seconds. A failed capture does not lead there, because the request
    // for it has just set the count to 0.
    if (m_idleTicks < kIdleTicksBeforeReset) {
      ++m_idleTicks;
    } else {
      LOG_DBG("GNDCT reset capture engine by idle ...");
      m_engine->releaseMethods();
      m_idleTicks = 0;
    }
  }
  // Checked only on ticks that tried to capture, so nothing is logged while idle, and the first
  // attempt after a long pause reports at once.
  if (attempted && t0 - s.lastStatsLog.load() >= kStatsPeriodMs) {
    s.lastStatsLog = t0;
    if (frame && frame->frames != 0) {
      // Average since the last report: 3000 microseconds over 60 frames give 50. Zeroing the sums
      // afterwards starts the next period; without a frame the parts show 0 and the sums run on.
      s.grab = static_cast<uint32_t>(frame->grabMicros / frame->frames);
      s.map = static_cast<uint32_t>(frame->mapMicros / frame->frames);
      s.clip = static_cast<uint32_t>(frame->clipMicros / frame->frames);
      frame->grabMicros = frame->mapMicros = frame->clipMicros = 0;
      frame->frames = 0;
    } else {
      s.grab = s.map = s.clip = 0;
    }
    LOG_EVT(
        "GN capture stats: \r\n"
        "    Glintor DCT total ticks                         : %i\r\n"
        "    Glintor DCT idle  ticks                         : %i\r\n"
        "    Glintor DCT snapshots success                   : %i\r\n"
        "    Glintor DCT snapshots failed                    : %i\r\n"
        "    Glintor DCT balance valued                      : %i\r\n"
        "    Glintor DCT snapshot time [min/avg/max, last] ms: %u/%u/%u, %u\r\n"
        "    Glintor DCT snapshot parts (grab, map, clip)  us: %u,%u,%u",
        s.totalTicks.load(), s.idleTickCount.load(), s.successes.load(), s.failures.load(), s.running.load(),
        s.min.load(), s.avg.load(), s.max.load(), s.last.load(), s.grab.load(), s.map.load(), s.clip.load());
  }
  --s.running;
}

GNDesktopCaptureThread* GNDesktopCaptureThread::create(Listener* first, uint32_t periodMs,
                                                       std::shared_ptr<CapturePlatform> platform, Clock clock) {
  return new X11DesktopCaptureThread(first, periodMs, std::move(platform), std::move(clock));
}

void GNDesktopCaptureThread::release(GNDesktopCaptureThread* thread) {
  if (thread) thread->drop();
}

// No reference is taken, so the owner has to set null here before giving up its last reference.
void GNDesktopCaptureThread::setGlobal(GNDesktopCaptureThread* thread) {
  std::lock_guard<std::mutex> guard(g_globalLock);
  g_global = thread;
}

GNDesktopCaptureThread::Ref GNDesktopCaptureThread::global() {
  std::lock_guard<std::mutex> guard(g_globalLock);
  if (!g_global) return Ref();
  // Retained under the lock, so the pointer cannot be replaced between reading it and counting the
  // reference, which the returned Ref then gives back.
  g_global->retain();
  return Ref::adopt(g_global);
}
