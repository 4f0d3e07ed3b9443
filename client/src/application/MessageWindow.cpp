#include "application/MessageWindow.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/Logger.h"

namespace Application {

namespace {

// Guards which window is current and every window's queue: posting needs both
// at once, and there is one window at a time.
std::mutex g_mutex;
MessageWindow* g_current = nullptr;  // guarded by g_mutex

struct Entry {
  std::unique_ptr<MessageWindow::Callable> callable;
  std::optional<int> quitCode;
};

}  // namespace

struct MessageWindow::Impl {
  struct Source {
    GSource base;
    Impl* impl;
  };

  GMainContext* context = nullptr;
  Source* source = nullptr;
  std::deque<Entry> queue;          // guarded by g_mutex
  std::atomic<bool> pending{false};  // queue not empty; read without the lock
  std::optional<int> quit;           // UI thread

  void push(Entry entry);
  void drain();

  static gboolean prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<Source*>(s)->impl->pending.load(std::memory_order_acquire);
  }
  static gboolean check(GSource* s) {
    return reinterpret_cast<Source*>(s)->impl->pending.load(std::memory_order_acquire);
  }
  static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(s)->impl->drain();
    return G_SOURCE_CONTINUE;
  }
  static inline GSourceFuncs funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};
};

// Caller holds g_mutex.
void MessageWindow::Impl::push(Entry entry) {
  const bool wasEmpty = queue.empty();
  queue.push_back(std::move(entry));
  if (!wasEmpty) return;  // a wake-up is already on its way, or a drain is due
  pending.store(true, std::memory_order_release);
  g_main_context_wakeup(context);
}

void MessageWindow::Impl::drain() {
  // Only what was queued when the drain began: a steady stream of posts must
  // not keep the loop from its other sources and its task list.
  std::deque<Entry> batch;
  {
    std::lock_guard lock(g_mutex);
    batch.swap(queue);
    pending.store(false, std::memory_order_release);
  }
  while (!batch.empty()) {
    Entry entry = std::move(batch.front());
    batch.pop_front();
    if (entry.quitCode) {
      quit = entry.quitCode;
      // Later posts wait, in order, for a loop that may never come.
      std::lock_guard lock(g_mutex);
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) queue.push_front(std::move(*it));
      pending.store(!queue.empty(), std::memory_order_release);
      return;
    }
    if (!entry.callable) continue;
    // An exception must not unwind through GLib's dispatch, which would leave
    // the context half-dispatched; the callable owns its errors, so this only
    // reports the fault and goes on with the next one.
    try {
      (*entry.callable)();
    } catch (const std::exception& e) {
      LOG_FLT("[app] Posted callable failed: %s", e.what());
    } catch (...) {
      LOG_FLT("[app] Posted callable failed: UNKNOWN");
    }
  }
}

MessageWindow::MessageWindow() : impl_(std::make_unique<Impl>()) {
  impl_->context = g_main_context_default();
  if (!g_main_context_acquire(impl_->context))
    throw std::runtime_error("The UI main context is owned by another thread");
  auto* source = reinterpret_cast<Impl::Source*>(
      g_source_new(&Impl::funcs, sizeof(Impl::Source)));
  source->impl = impl_.get();
  g_source_set_name(&source->base, "MessageWindow");
  g_source_attach(&source->base, impl_->context);
  impl_->source = source;
  std::lock_guard lock(g_mutex);
  g_current = this;
}

MessageWindow::~MessageWindow() {
  {
    std::lock_guard lock(g_mutex);
    if (g_current == this) g_current = nullptr;
  }
  g_source_destroy(&impl_->source->base);
  g_source_unref(&impl_->source->base);
  g_main_context_release(impl_->context);
}

void MessageWindow::post(std::unique_ptr<Callable> callable) {
  std::lock_guard lock(g_mutex);
  impl_->push(Entry{std::move(callable), std::nullopt});
}

void MessageWindow::postQuit(int exitCode) {
  std::lock_guard lock(g_mutex);
  impl_->push(Entry{nullptr, exitCode});
}

std::optional<int> MessageWindow::takeQuit() { return std::exchange(impl_->quit, std::nullopt); }

MessageWindow* MessageWindow::current() {
  std::lock_guard lock(g_mutex);
  return g_current;
}

void* MessageWindow::context() const { return impl_->context; }

void runOnUIThread(MessageWindow::Callable callable) {
  auto heap = std::make_unique<MessageWindow::Callable>(std::move(callable));
  {
    std::lock_guard lock(g_mutex);
    if (g_current) {
      g_current->impl_->push(Entry{std::move(heap), std::nullopt});
      return;
    }
  }
  // Freed outside the lock: its destructor may post again.
  heap.reset();
  LOG_WRN("[app] No message window, a posted callable is dropped");
}

void postQuitMessage(int exitCode) {
  std::lock_guard lock(g_mutex);
  if (g_current) g_current->impl_->push(Entry{nullptr, exitCode});
}

}  // namespace Application
