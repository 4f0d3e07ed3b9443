/*
 * Delivers analytics events to the registered back-ends, either at once through send() or in
 * passes driven by a timer. post() appends to a queue and arms the timer if it is idle; an expiry
 * runs pass(), which takes a bounded number of entries, groups them by target and hands the groups
 * to the matching providers. The timer is armed again while entries remain and otherwise rests
 * until the next post(). The mutable data sits in State, which the timer's callback reaches
 * through a weak pointer and one mutex guards. init() must have created the timer before post()
 * keeps an event.
 */
#include "analytics/Analytics.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>
#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "analytics/DravelProvider.h"
#include "analytics/GaProvider.h"
#include "analytics/QrvProvider.h"
#include "common/EventLoop.h"
#include "common/Logger.h"

namespace tb::Analytics {

namespace {

// Whole seconds print as seconds, other periods as milliseconds: 60000 gives "60s" and 1500 gives
// "1500ms".
std::string periodText(std::chrono::milliseconds period) {
  if (period.count() % 1000 == 0) return std::to_string(period.count() / 1000) + "s";
  return std::to_string(period.count()) + "ms";
}

}  // namespace

struct Dispatcher::State : std::enable_shared_from_this<Dispatcher::State> {
  struct Entry {
    Handlers handlers;
    Event event;
    int target = 0;
  };

  explicit State(std::chrono::milliseconds period) : period(period) {}

  // Under the lock.
  void startTimer() {
    // A new expiry cancels a wait still pending on the timer; its handler then gets
    // operation_aborted and returns without a pass.
    timer->expires_after(period);
    // The callback holds a weak reference, so a pending wait does not keep the state alive once
    // the dispatcher has gone.
    std::weak_ptr<State> weak = weak_from_this();
    timer->async_wait([weak](const boost::system::error_code& error) {
      if (error == boost::asio::error::operation_aborted) return;
      if (auto self = weak.lock()) self->onTimer();
    });
    timerArmed = true;
    LOG_DBG("[analytics][dispatch] timer will start in %s", periodText(period).c_str());
  }

  void onTimer() {
    std::lock_guard<std::mutex> guard(lock);
    // An expiry that was already due when the timer was cancelled still arrives without an error,
    // so the flag is checked again under the lock.
    if (closed || !timer) return;
    if (!pass()) startTimer();
  }

  // Under the lock; true when the queue is empty afterwards.
  bool pass() {
    LOG_DBG("[analytics][dispatch] all = %d", 0);
    // Groups go out in order of target, not of posting; only within a group is the posting order
    // kept. Entries for AllProviders form a group of their own, separate from those naming a
    // single provider.
    std::map<int, Batch> groups;
    size_t taken = 0;
    while (!queue.empty() && taken < kEventsPerPass) {
      Entry& entry = queue.front();
      Batch& group = groups[entry.target];
      if (group.empty()) group.reserve(std::min(kEventsPerPass, queue.size()));
      group.push_back({std::move(entry.handlers), std::move(entry.event)});
      // entry refers to the front element, so it may be popped only after both members have been
      // moved out.
      queue.pop_front();
      ++taken;
    }
    for (auto& [target, group] : groups)
      for (auto& [kind, provider] : providers) {
        // Entries whose target matches no provider end here: they have left the queue and their
        // handlers are not called.
        if (target != AllProviders && target != kind) continue;
        // A lone entry goes out as a plain event even where batches are supported.
        if (provider->supportsBatch() && group.size() > 1) {
          provider->postBatch(group);
        } else {
          for (const auto& entry : group) provider->postEvent(entry.event, entry.handlers);
        }
      }
    LOG_DBG("[analytics][dispatch] processed events = %d (remain = %d)", static_cast<int>(taken),
            static_cast<int>(queue.size()));
    // The wait that led to this pass is over. onTimer() arms the timer again if entries remain,
    // otherwise post() does so when it finds this flag false.
    timerArmed = false;
    return queue.empty();
  }

  void cancelTimer() {
    if (!timer) return;
    try {
      // A hook replaces the timer's own cancel; if it throws a system_error, that is handled like
      // a failed cancel.
      if (cancelHook) {
        cancelHook();
      } else {
        timer->cancel();
      }
    } catch (const boost::system::system_error& e) {
      // Logged and not passed on, because close() also runs from the destructor, where an escaping
      // exception would end the program.
      LOG_FLT("[analytics][dispatch] cancel: %s", e.what());
    }
    timerArmed = false;
  }

  const std::chrono::milliseconds period;
  ASIO::EventLoop* loop = nullptr;
  std::map<int, std::shared_ptr<ProviderBase>> providers;
  Attributes context;
  std::deque<Entry> queue;
  std::unique_ptr<boost::asio::steady_timer> timer;
  bool timerArmed = false;
  bool closed = false;
  std::function<void()> cancelHook;
  mutable std::mutex lock;
};

Dispatcher::Dispatcher(std::chrono::milliseconds period) : m_state(std::make_shared<State>(period)) {}

Dispatcher::~Dispatcher() {
  bool open;
  {
    // The lock is released before close(), which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> guard(m_state->lock);
    open = !m_state->closed;
  }
  if (open) close();
  // Requests still running are dropped with their back-ends, wherever the
  // state's last holder lets go of it.
  m_state.reset();
}

std::shared_ptr<ProviderBase> Dispatcher::createProvider(int kind) {
  ASIO::EventLoop* loop = m_state->loop;
  switch (kind) {
    case Qrv: return std::make_shared<QrvProvider>(loop);
    case Dravel: return std::make_shared<DravelProvider>(loop);
    case Ga: return std::make_shared<GaProvider>(loop);
    default: return nullptr;
  }
}

// Unknown kinds are skipped, but a provider that refuses its settings ends the setup. Providers
// registered before that stay, so after a failed first call send() can still reach them while
// post() has no timer and drops its events. A null loop is refused only after the providers are in
// place.
bool Dispatcher::init(ASIO::EventLoop* loop, const Settings& settings) {
  State& s = *m_state;
  std::lock_guard<std::mutex> guard(s.lock);
  s.closed = false;
  s.loop = loop;
  for (const auto& [kind, entry] : settings) {
    std::shared_ptr<ProviderBase> provider = createProvider(kind);
    if (!provider) continue;
    if (!provider->init(entry)) return false;
    s.providers[kind] = std::move(provider);
  }
  if (!loop) return false;
  if (s.timer) s.cancelTimer();
  s.timer = std::make_unique<boost::asio::steady_timer>(loop->m_ioService);
  s.startTimer();
  return true;
}

void Dispatcher::post(int target, const Event& event, const Handlers& handlers) {
  State& s = *m_state;
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.timer) {
    LOG_WRN("[analytics][dispatch] no timer: event dropped");
    return;
  }
  s.queue.push_back({handlers, event, target});
  // A post made while a wait is pending joins that wait, so a steady stream of posts does not push
  // the expiry back.
  if (!s.timerArmed && !s.closed) s.startTimer();
}

// Needs no timer and passes the queue by, so an event sent here can overtake events posted
// earlier.
void Dispatcher::send(int target, const Event& event, const Handlers& handlers) {
  State& s = *m_state;
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto& [kind, provider] : s.providers)
    if (target == AllProviders || target == kind) provider->postEvent(event, handlers);
}

void Dispatcher::setContext(const Attributes& context) {
  State& s = *m_state;
  std::lock_guard<std::mutex> guard(s.lock);
  if (&context != &s.context) s.context = context;
  for (auto& [kind, provider] : s.providers) provider->setContext(s.context);
}

std::string Dispatcher::keyName(int kind, int attribute) const {
  State& s = *m_state;
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.providers.find(kind);
  return it == s.providers.end() ? std::string() : it->second->keyName(attribute);
}

// The lock is held throughout, so a pass has either finished before this starts or finds closed
// set and does nothing. init() clears the flag again.
void Dispatcher::close() {
  State& s = *m_state;
  std::lock_guard<std::mutex> guard(s.lock);
  LOG_DBG("[analytics][dispatch] cancel all requests and close");
  s.cancelTimer();
  for (auto& [kind, provider] : s.providers) provider->cancelAll();
  s.closed = true;
}

void Dispatcher::setTimerCancelHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->cancelHook = std::move(hook);
}

size_t Dispatcher::queued() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->queue.size();
}

std::shared_ptr<ProviderBase> Dispatcher::provider(int kind) const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  auto it = m_state->providers.find(kind);
  return it == m_state->providers.end() ? nullptr : it->second;
}

}  // namespace tb::Analytics
