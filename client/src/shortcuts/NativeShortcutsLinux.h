// The X11 form of the global shortcut service: XInput2 raw key events on the
// root window, read on a thread of its own with its own display connection.
// It only observes, so no key is ever swallowed. Events from an "XTEST"
// device count as injected and are ignored. A key with at least one
// modifier held is mapped onto the Windows key codes and handed to the UI
// thread; there its shortcut's command runs when enabled, or the display
// beeps. Watching "low level" takes the presses of every program; otherwise
// only releases while one of this process's windows has the focus.
//
// Threads: every operation on the UI thread; the watch thread only reads X
// events and posts to the UI thread (a weak reference, so nothing runs once
// the service is gone). The destructor stops and joins the thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "shortcuts/NativeShortcuts.h"

namespace Shortcuts {

// The Windows key code for an X key symbol (group 0, level 0); 0 for none.
uint32_t keyCodeOfKeysym(unsigned long keysym);
// The modifier bit a key symbol holds down (8, 4, 2, 1), or 0.
uint32_t modifierOfKeysym(unsigned long keysym);

class NativeShortcutsLinux : public NativeShortcuts, public std::enable_shared_from_this<NativeShortcutsLinux> {
 public:
  // delegate must outlive the service.
  explicit NativeShortcutsLinux(ShortcutCommands& delegate);
  ~NativeShortcutsLinux() override;

  void install(bool lowLevel, const std::set<uint32_t>& commands) override;
  void setSilent(bool silent) override { silent_ = silent; }

  // A combination seen by the watch (UI thread).
  void onKey(uint32_t key, uint32_t modifiers);

 private:
  bool startWatch(bool lowLevel, std::string& error);
  void stopWatch();
  void watch(bool lowLevel);
  void beep();

  ShortcutCommands& delegate_;
  std::set<uint32_t> enabled_;
  bool silent_ = false;
  bool running_ = false;
  bool lowLevel_ = false;
  std::thread thread_;
  int wake_[2] = {-1, -1};  // written to end the watch
  void* display_ = nullptr;  // the watch thread's connection
  void* bellDisplay_ = nullptr;  // the UI thread's, opened for the first beep
};

}  // namespace Shortcuts
