// The platform's global shortcut service and the commands it reports to.
//
// Threads: the service's operations run on the UI thread, and it reports a
// pressed combination there.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "shortcuts/Shortcut.h"

namespace Shortcuts {

// What the service asks of the shortcuts controller.
class ShortcutCommands {
 public:
  virtual void executeCommand(uint32_t command) = 0;
  virtual std::shared_ptr<Shortcut> getShortcut(uint32_t command) = 0;
  // The first shortcut, in command order, with this combination.
  virtual std::shared_ptr<Shortcut> findShortcut(uint32_t key, uint32_t modifiers, bool enabled) = 0;
  virtual bool isCommandEnabled(uint32_t command) = 0;
  // Whether the screen controller is busy (then no command runs).
  virtual bool isBusy() = 0;

 protected:
  ~ShortcutCommands() = default;
};

class NativeShortcuts {
 public:
  virtual ~NativeShortcuts() = default;
  virtual bool isValidKey(uint32_t key) { return Shortcuts::isValidKey(key); }
  virtual bool isAllowed(uint32_t key, uint32_t modifiers) { return Shortcuts::isAllowed(key, modifiers); }
  // lowLevel: watch every program's keys; otherwise only our windows'. An
  // empty set removes the watch.
  virtual void install(bool lowLevel, const std::set<uint32_t>& commands) = 0;
  // No warning beep for a combination that does nothing now.
  virtual void setSilent(bool silent) = 0;
  void setConfiguring(bool configuring) { setSilent(configuring); }
  virtual ShortcutMap shortcuts() { return defaultShortcuts(); }
};

}  // namespace Shortcuts
