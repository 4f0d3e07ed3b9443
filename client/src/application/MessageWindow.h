// The UI thread's hand-off point for work from other threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace Application {

// A thread-safe FIFO of heap callables, drained on the UI thread by one GLib
// source on the UI thread's main context; posting wakes that context. Work
// posted from one thread runs on the UI thread once each, in posting order.
// The message loop (runMessageLoop) runs on the same context, and so will GTK.
//
// Thread: made and destroyed on the UI thread, which acquires the default
// GMainContext for its whole life (so that no other thread can run its
// sources). post() and postQuit() may be called from any thread. At most one
// window is current: the newest; runOnUIThread posts to it.
class MessageWindow {
 public:
  using Callable = std::function<void()>;

  // Throws std::runtime_error when another thread owns the main context.
  MessageWindow();
  // Callables not yet run are released without running.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Any thread. Takes ownership; the UI thread runs the callable once and
  // deletes it. A null callable is skipped when its turn comes.
  void post(std::unique_ptr<Callable> callable);

  // Any thread. The message loop returns exitCode once everything posted
  // before the quit has run; what is posted later stays queued.
  void postQuit(int exitCode);

  // UI thread: the exit code of a quit the drain has reached, taken once.
  std::optional<int> takeQuit();

  // The current window, or null. Only the UI thread may use the pointer
  // beyond the call; other threads post through runOnUIThread.
  static MessageWindow* current();

  // UI thread: the GMainContext (as a pointer to keep GLib out of this header).
  void* context() const;

 private:
  friend void runOnUIThread(Callable callable);
  friend void postQuitMessage(int exitCode);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Any thread: copies the callable to the heap and posts it to the current
// message window. Without a window the callable is dropped and logged.
void runOnUIThread(MessageWindow::Callable callable);

// Any thread: asks the current window's message loop to return exitCode.
void postQuitMessage(int exitCode);

}  // namespace Application
