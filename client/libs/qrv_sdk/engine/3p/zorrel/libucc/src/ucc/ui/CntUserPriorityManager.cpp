/*
 * Keeps a score per user from recent calls and messages and tells listeners, after a delay, that
 * scores have changed. Each counted event updates an entry under m_lock and then asks for a
 * notice; a single timer gathers all changes made while it waits. When it fires, notify posts to
 * each listener's client. The timer's state has no lock: addCall moves to the worker by itself,
 * while addMessage runs on its caller's thread and so belongs on the worker.
 */
#include "ucc/ui/CntUserPriorityManager.h"

#include <ctime>

#include "common/Format.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/ui/ClockTimer.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

namespace {

constexpr uint32_t kCutOffSec = 1209600;   // 14 days
constexpr uint32_t kSameMessageSec = 7200;  // messages closer than this count once
constexpr uint32_t kFirstNoticeMs = 5000;
constexpr uint32_t kNoticeMs = 750;

uint32_t calendarNow() { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

struct CntUserPriorityManager::Wait {
  explicit Wait(boost::asio::io_context& io) : timer(io) {}
  ClockTimer timer;
  // True from the start of a wait until its handler runs, also when the wait was cancelled.
  bool waiting = false;
};

PriorityListener::PriorityListener(NetClient* client, uint32_t token) : m_client(client), m_token(token) {}

// Both must hold: the listener is still attached and its client is alive for the token it was made
// with.
bool PriorityListener::attached() const { return m_attached && client()->isClientAlive(m_token); }

CntUserPriorityManager::CntUserPriorityManager(ASIO::Processor& worker)
    : m_notifyTimer(std::make_unique<Wait>(worker.m_ioService)), m_worker(worker), m_calendar(calendarNow) {}

CntUserPriorityManager::~CntUserPriorityManager() {
  // Gives back the references addListener took for listeners that were not removed.
  for (PriorityListener* listener : m_listeners)
    listener->release();
}

bool CntUserPriorityManager::tooOld(uint32_t timestamp) const {
  const uint32_t now = m_calendar();
  // The first test keeps the unsigned difference from wrapping, so a time ahead of the clock is
  // not too old. With now at 2000000, 790400 is exactly the limit and still counts, while 790399
  // does not.
  return timestamp < now && now - timestamp > kCutOffSec;
}

void CntUserPriorityManager::addCall(uint64_t userId, uint32_t timestamp) {
  RefObj::Ptr self(this);
  m_worker.post([self, userId, timestamp] { self.as<CntUserPriorityManager>()->countCall(userId, timestamp); });
}

// Runs on the worker. Calls are not merged as messages are: two calls at the same second add 10.
void CntUserPriorityManager::countCall(uint64_t userId, uint32_t timestamp) {
  if (tooOld(timestamp))
    return;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    PriorityEntry& entry = m_entries[userId];
    entry.priority += 5;
    entry.calls.push_back(timestamp);
  }
  scheduleNotice();
}

void CntUserPriorityManager::addMessage(uint64_t userId, uint32_t timestamp) {
  if (tooOld(timestamp))
    return;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    PriorityEntry& entry = m_entries[userId];
    // Distance is taken in both directions, as messages may come out of order. With 10000 counted,
    // 17200 is 7200 away and ignored, 17201 adds 2. Ignored times are not stored, so a steady flow
    // counts again once it is past the window of the last counted message.
    for (uint32_t counted : entry.messages) {
      const uint32_t distance = counted > timestamp ? counted - timestamp : timestamp - counted;
      if (distance <= kSameMessageSec)
        return;
    }
    entry.messages.push_back(timestamp);
    entry.priority += 2;
  }
  scheduleNotice();
}

void CntUserPriorityManager::scheduleNotice() {
  if (m_stopped || m_notifyTimer->waiting)
    return;
  const uint32_t ms = m_notifiedOnce ? kNoticeMs : kFirstNoticeMs;
  m_notifiedOnce = true;
  m_notifyTimer->waiting = true;
  m_notifyTimer->timer.expires_after(std::chrono::milliseconds(ms));
  RefObj::Ptr self(this);
  m_notifyTimer->timer.async_wait([self](const boost::system::error_code& error) {
    auto* manager = self.as<CntUserPriorityManager>();
    // Cleared before notify, so that a change from here on can start the next wait.
    manager->m_notifyTimer->waiting = false;
    if (!error && !manager->m_stopped)
      manager->notify();
  });
}

void CntUserPriorityManager::notify() {
  // The listeners are copied with references, and the posting is done without the lock, so posting
  // cannot block addListener or removeListener.
  std::vector<RefObj::Ptr> listeners;
  {
    std::lock_guard<std::mutex> guard(m_listenersLock);
    for (PriorityListener* listener : m_listeners)
      listeners.emplace_back(listener);
  }
  for (const RefObj::Ptr& hold : listeners) {
    auto* listener = hold.as<PriorityListener>();
    NetClient* client = listener->client();
    if (!client->isClientAlive(0))
      continue;
    client->post(listener->token(), [hold] {
      auto* l = hold.as<PriorityListener>();
      // Tested again on arrival, because the listener may have been detached after the post.
      if (l->attached())
        l->onPrioritiesChanged();
    });
  }
}

void CntUserPriorityManager::stop() {
  // Set before the cancel: a handler that is already queued without an error then still sees it
  // and does not notify.
  m_stopped = true;
  m_notifyTimer->timer.cancel();
}

void CntUserPriorityManager::addListener(PriorityListener* listener) {
  std::lock_guard<std::mutex> guard(m_listenersLock);
  // The reference is taken only on a real insertion, so adding twice is still matched by one
  // removal.
  if (m_listeners.insert(listener).second)
    listener->addRef();
}

void CntUserPriorityManager::removeListener(PriorityListener* listener) {
  std::lock_guard<std::mutex> guard(m_listenersLock);
  if (m_listeners.erase(listener))
    listener->release();
}

void CntUserPriorityManager::dump(std::string& out) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  for (const auto& [uid, entry] : m_entries)
    Utils::format(out, "Entry %llu priority %llu, calls: %u, messages: %u\r\n", static_cast<unsigned long long>(uid),
                  static_cast<unsigned long long>(entry.priority), static_cast<uint32_t>(entry.calls.size()),
                  static_cast<uint32_t>(entry.messages.size()));
}

size_t CntUserPriorityManager::size() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_entries.size();
}

uint64_t CntUserPriorityManager::priorityOf(uint64_t userId) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  // A lookup with find creates no entry for an unknown user, whose priority is 0.
  auto it = m_entries.find(userId);
  return it == m_entries.end() ? 0 : it->second.priority;
}

}  // namespace UCC::UI
