/*
 * Runs one PulseAudio main loop on its own thread and reports through the owner's handlers. run()
 * connects, subscribes, calls ready and then iterates until stop() or a lost connection, after
 * which it calls finished and frees what it made. Server and descriptor callbacks run inside the
 * loop's dispatch; timer callbacks only note their id in `due`, and run() calls fired for it
 * between iterations. m_state is set up and released by run(), so arm(), list() and watch() do
 * nothing outside it.
 */
#include "adm/PulseWatcher.h"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <set>
#include <vector>

#include "common/Logger.h"

namespace gn {
namespace VoE {

struct PulseWatcher::Loop {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::vector<pa_io_event*> ios;
  std::set<int> due;  // timers that fired, run at the top of the loop
  // What each pending timer's callback is given, freed when it fires.
  std::map<int, std::unique_ptr<std::pair<PulseWatcher*, int>>> cookies;
};

namespace {
// Serialises wake-ups of the loop with its freeing.
std::mutex& wakeLock() {
  static std::mutex m;
  return m;
}
}  // namespace

bool PulseWatcher::noServer(Failure failure, int code) {
  return failure == Failure::connect && code == PA_ERR_CONNECTIONREFUSED;
}

PulseWatcher::PulseWatcher(std::string threadName, Handlers handlers)
    : m_threadName(std::move(threadName)), m_handlers(std::move(handlers)) {}

PulseWatcher::~PulseWatcher() { stop(); }

bool PulseWatcher::start() {
  // A thread that ended by itself stays joinable, so stop() has to come before a new start.
  if (running()) return true;
  m_quit = false;
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void PulseWatcher::stop() {
  if (!running()) return;
  // Set before m_loop is read, while run() stores m_loop before it reads m_quit: whichever side
  // comes second sees the other's write, so the wake-up is not lost.
  m_quit = true;
  {
    // Held over both the load and the wake-up, so run() cannot free the loop between the two.
    std::lock_guard<std::mutex> guard(wakeLock());
    if (auto* loop = static_cast<pa_mainloop*>(m_loop.load())) pa_mainloop_wakeup(loop);
  }
  m_thread.join();
}

bool PulseWatcher::arm(int timer, std::chrono::milliseconds delay) {
  // A pending timer keeps its time: armed for 200 ms and again 150 ms later, it still falls due at
  // 200 ms.
  if (!m_state || pending(timer)) return false;
  auto cookie = std::make_unique<std::pair<PulseWatcher*, int>>(this, timer);
  timeval when{};
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(delay.count()) * PA_USEC_PER_MSEC);
  pa_mainloop_api* api = pa_mainloop_get_api(m_state->loop);
  pa_time_event* event = api->time_new(
      api, &when,
      [](pa_mainloop_api* a, pa_time_event* e, const timeval*, void* data) {
        auto* c = static_cast<std::pair<PulseWatcher*, int>*>(data);
        // Both values are copied out first, because erasing the cookie below frees what `c` points
        // to.
        PulseWatcher* self = c->first;
        const int id = c->second;
        // Kill first, so an event during the rescan arms the timer again.
        a->time_free(e);
        self->m_timers.erase(id);
        self->m_state->due.insert(id);
        self->m_state->cookies.erase(id);
      },
      cookie.get());
  m_timers[timer] = event;
  m_state->cookies[timer] = std::move(cookie);
  return true;
}

bool PulseWatcher::list(PulseEndpoints& out) {
  if (!m_state || !m_state->context) return false;
  return listEndpoints(m_state->loop, m_state->context, out);
}

void PulseWatcher::watch(int fd, std::function<void()> readable) {
  if (!m_state) return;
  m_watchers[fd] = std::move(readable);
  pa_mainloop_api* api = pa_mainloop_get_api(m_state->loop);
  // The callback is handed the descriptor and finds its handler by it, so `this` is enough and no
  // cookie is needed as for the timers.
  m_state->ios.push_back(api->io_new(
      api, fd, PA_IO_EVENT_INPUT,
      [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
        auto* self = static_cast<PulseWatcher*>(data);
        auto it = self->m_watchers.find(fd);
        if (it != self->m_watchers.end()) it->second();
      },
      this));
}

void PulseWatcher::run() {
  if (Log::Logger* logger = Log::published()) logger->setThreadName(m_threadName.c_str());
  m_state = std::make_unique<Loop>();
  Loop& s = *m_state;
  s.loop = pa_mainloop_new();
  m_loop = s.loop;
  if (m_quit) pa_mainloop_wakeup(s.loop);
  s.context = pa_context_new(pa_mainloop_get_api(s.loop), "Quorvane devices");

  auto settle = [&]() {
    while (!m_quit) {
      pa_context_state_t state = pa_context_get_state(s.context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      if (pa_mainloop_iterate(s.loop, 1, nullptr) < 0) return false;
    }
    return false;
  };

  // With NOAUTOSPAWN the client library starts no server of its own, so a machine without one
  // shows up as a refused connection, which noServer() recognises.
  bool ok = s.context && pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 && settle();
  // An end brought about by stop() is no failure and is not reported.
  if (!ok && !m_quit) {
    if (m_handlers.failed) m_handlers.failed(Failure::connect, s.context ? pa_context_errno(s.context) : PA_ERR_UNKNOWN);
  }
  if (ok) {
    pa_context_set_subscribe_callback(
        s.context,
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
          auto* self = static_cast<PulseWatcher*>(data);
          // Still inside dispatch, where the loop must not be iterated again: the handler may arm
          // a timer but not call list().
          if (self->m_handlers.changed) self->m_handlers.changed();
        },
        this);
    int subscribed = 0;  // 1 accepted, -1 refused
    pa_operation* op = pa_context_subscribe(
        s.context,
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_SERVER),
        [](pa_context*, int success, void* data) { *static_cast<int*>(data) = success ? 1 : -1; }, &subscribed);
    while (op && subscribed == 0 && !m_quit && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
      if (pa_mainloop_iterate(s.loop, 1, nullptr) < 0) break;
    if (op) pa_operation_unref(op);
    // The value is still 0 when no operation was made or the wait ended without an answer, so only
    // an explicit acceptance counts.
    ok = subscribed == 1;
    if (!ok && !m_quit && m_handlers.failed) m_handlers.failed(Failure::subscribe, pa_context_errno(s.context));
  }
  if (ok) {
    if (m_handlers.ready) m_handlers.ready();
    while (!m_quit) {
      if (pa_mainloop_iterate(s.loop, 1, nullptr) < 0) break;
      // The set is read afresh on each turn, since a handler that calls list() iterates the loop
      // and may let more timers fire. With 3 and 1 due, 1 is handled first.
      while (!s.due.empty() && !m_quit) {
        int timer = *s.due.begin();
        // Removed before the call, so a new firing during the handler is kept for another turn.
        s.due.erase(s.due.begin());
        if (m_handlers.fired) m_handlers.fired(timer);
      }
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(s.context))) {
        LOG_WRN("The sound server closed the device monitor's connection (%s)",
                pa_strerror(pa_context_errno(s.context)));
        break;
      }
    }
  }
  if (m_handlers.finished) m_handlers.finished();

  pa_mainloop_api* api = pa_mainloop_get_api(s.loop);
  // Timer and descriptor events go first, then the context, and last the loop whose API they all
  // use.
  for (auto& [id, event] : m_timers) api->time_free(event);
  m_timers.clear();
  for (pa_io_event* io : s.ios) api->io_free(io);
  m_watchers.clear();
  if (s.context) {
    pa_context_disconnect(s.context);
    pa_context_unref(s.context);
  }
  {
    std::lock_guard<std::mutex> guard(wakeLock());
    m_loop = nullptr;
  }
  pa_mainloop_free(s.loop);
  m_state.reset();
}

}  // namespace VoE
}  // namespace gn
