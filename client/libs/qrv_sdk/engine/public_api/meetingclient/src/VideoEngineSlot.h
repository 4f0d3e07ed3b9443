// Where a session keeps its video engine proxy. The session holds the slot
// for its whole life and lends it to its video feature, so that the calls
// made for every drawn frame reach the proxy through one counter, without
// locking the session object, copying the proxy or taking a lock of their
// own. The meeting client lends its frames through the slot (it is told the
// slot before its proxy goes in) and lets its VoIP client go only inside
// whileClosed, so the frame calls of a visit reach the VoIP client without
// the client's shared lock as well.
//
// Ownership: shared by the session and its video features; the proxy in it
// is the session's (put in with the meeting client, taken out when the
// session drops its client or ends). A feature that outlives the session
// keeps only the empty slot, never the proxy or the client.
//
// Threads: any. `exchange` closes the slot to new visits, waits until the
// visits inside have left, swaps and opens it again; a visit that finds the
// slot closed answers the neutral value, as it would a moment later with the
// proxy gone (or before the new one is in).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tb {

class VideoEngineProxy;

class VideoEngineSlot {
 public:
  // A copy, for calls that may wait on the worker.
  std::shared_ptr<VideoEngineProxy> get() const {
    std::lock_guard guard(m_writer);
    return m_proxy;
  }

  // The proxy that was there; the caller lets it go, outside the slot, so a
  // proxy's teardown never runs while visits are held off. Must not be
  // called from inside a visit.
  std::shared_ptr<VideoEngineProxy> exchange(std::shared_ptr<VideoEngineProxy> proxy) {
    whileClosed([&] { std::swap(m_proxy, proxy); });
    return proxy;
  }

  // Runs f with the slot closed to new visits and none inside: for the
  // owner of something visits reach past the proxy (the meeting client
  // letting its VoIP client go), so that no visit sees it go. The slot
  // opens again also when f throws. Must not be called from inside a visit.
  template <class F>
  void whileClosed(F&& f) {
    std::lock_guard guard(m_writer);
    m_visits.fetch_or(kClosed, std::memory_order_acq_rel);
    struct Reopen {
      std::atomic<uint32_t>& visits;
      ~Reopen() { visits.fetch_and(~kClosed, std::memory_order_release); }
    } reopen{m_visits};
    // Visits are a few hundred nanoseconds and start no call that waits.
    while ((m_visits.load(std::memory_order_acquire) & ~kClosed) != 0) std::this_thread::yield();
    f();
  }

  // f's answer on the proxy; the neutral value while the slot is empty or
  // being exchanged. Only for direct calls: f must neither post to nor wait
  // for the worker.
  template <class R, class F>
  R withProxy(R neutral, F&& f) const {
    Visit visit(*this);
    if (VideoEngineProxy* proxy = visit.proxy()) return f(*proxy);
    return neutral;
  }
  template <class F>
  void withProxy(F&& f) const {
    Visit visit(*this);
    if (VideoEngineProxy* proxy = visit.proxy()) f(*proxy);
  }

 private:
  static constexpr uint32_t kClosed = 0x80000000u;

  // Counted for its whole life, so that exchange waits for it; sees the
  // proxy only when it entered an open slot. A slot already seen closed is
  // not entered at all, so a caller drawing frames in a loop cannot keep an
  // exchange waiting.
  class Visit {
   public:
    explicit Visit(const VideoEngineSlot& slot) : m_slot(slot) {
      if (slot.m_visits.load(std::memory_order_relaxed) & kClosed) return;
      m_counted = true;
      m_open = (slot.m_visits.fetch_add(1, std::memory_order_acquire) & kClosed) == 0;
    }
    ~Visit() {
      if (m_counted) m_slot.m_visits.fetch_sub(1, std::memory_order_release);
    }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;
    VideoEngineProxy* proxy() const { return m_open ? m_slot.m_proxy.get() : nullptr; }

   private:
    const VideoEngineSlot& m_slot;
    bool m_counted = false;
    bool m_open = false;
  };

  // The visits inside (low bits) and kClosed while an exchange runs.
  mutable std::atomic<uint32_t> m_visits{0};
  // Serialises the exchanges and the copies.
  mutable std::mutex m_writer;
  // Written only under m_writer with the slot closed and no visit inside.
  std::shared_ptr<VideoEngineProxy> m_proxy;
};

}  // namespace tb
