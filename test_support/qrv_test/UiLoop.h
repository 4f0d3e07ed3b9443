// Running the UI thread's GLib main context from a test (or a bench) on
// that thread: until a condition holds, or until nothing is left to do.
#pragma once

#include <glib.h>

#include <chrono>
#include <limits>
#include <thread>

namespace qrv_test {

// The context of anything that hands out its GLib context as a void*
// (the application's message window).
template <class Window>
GMainContext* contextOf(Window& window) {
  return static_cast<GMainContext*>(window.context());
}

// Dispatches what the context has ready, and what that makes ready, until
// nothing is left or `most` dispatches have run.
inline void drainLoop(GMainContext* context = nullptr, int most = std::numeric_limits<int>::max()) {
  for (int i = 0; i < most && g_main_context_iteration(context, FALSE); ++i) {
  }
}

// Runs the context until the condition holds; false when it still does not
// after `limit`. It dispatches what is ready, naps for `nap` when nothing
// is, and calls `each` after every turn (a pass of the task list, say).
template <class Condition, class Each>
bool runLoopUntil(GMainContext* context, Condition condition, std::chrono::milliseconds limit, Each each,
                  std::chrono::microseconds nap = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(context, FALSE)) std::this_thread::sleep_for(nap);
    each();
  }
  return true;
}

template <class Condition>
bool runLoopUntil(GMainContext* context, Condition condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return runLoopUntil(context, condition, limit, [] {});
}

// The same, blocking in the context between its events (as the UI thread
// itself does), for waits whose wake-ups come from the loop and for
// benches that time them; a tick every 20 ms lets it see the limit pass
// (and run `each`) when nothing else happens.
template <class Condition, class Each>
bool blockLoopUntil(GMainContext* context, Condition condition, std::chrono::milliseconds limit, Each each) {
  GSource* tick = g_timeout_source_new(20);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context);
  const auto end = std::chrono::steady_clock::now() + limit;
  bool held;
  while (!(held = condition()) && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(context, TRUE);
    each();
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  return held;
}

template <class Condition>
bool blockLoopUntil(GMainContext* context, Condition condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return blockLoopUntil(context, condition, limit, [] {});
}

}  // namespace qrv_test
